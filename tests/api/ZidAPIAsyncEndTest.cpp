// How an asynchronous transfer ends: what it still holds when its end is announced, and
// what a cancel writes to the log.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ApiTestSupport.h"
#include "support/LogCapture.h"

using namespace zuzezi_zid;
using zid_local::Fault;
using zid_local::FaultKind;

namespace zid_test {
namespace {

const char* const kCheckpointSuffix = ".zidresumabletask";

// Descriptors of this process that lead into the folder or to the folder itself: open
// files, their locks and staged files without a name all live on one.
std::vector<std::string> OpenUnder(const std::string& folder) {
    std::vector<std::string> held;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return {"/proc/self/fd cannot be read"};
    while (dirent* e = ::readdir(dir)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof(target) - 1);
        if (n <= 0) continue;
        const std::string to(target, static_cast<size_t>(n));
        if (to.compare(0, folder.size(), folder) == 0) held.push_back(to);
    }
    ::closedir(dir);
    return held;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Reached through the user data: cancels its transfer once the condition holds, and notes
// what the transfer's folder still had open when the done callback ran.
struct Probe {
    std::string folder;
    std::function<bool()> cancel_when;  // empty: never cancel
    std::mutex mu;
    std::shared_ptr<AsyncContext> ctx;
    int done_calls = 0;
    std::vector<std::string> held_at_done;
    std::vector<std::string> names_at_done;

    void Start(const std::shared_ptr<AsyncContext>& started) {
        std::lock_guard<std::mutex> lock(mu);
        ctx = started;
    }
};

template <typename Req>
void Attach(Req& req, Probe* probe) {
    req.SetUserData(probe);
    req.SetTransferProgressCallback([](uint64_t, uint64_t, void* data) {
        auto* p = static_cast<Probe*>(data);
        if (!p->cancel_when || !p->cancel_when()) return;
        std::lock_guard<std::mutex> lock(p->mu);
        if (p->ctx) p->ctx->Cancel();
    });
    req.SetDoneCallback([](const std::shared_ptr<AsyncContext>&, void* data) {
        auto* p = static_cast<Probe*>(data);
        std::lock_guard<std::mutex> lock(p->mu);
        ++p->done_calls;
        p->held_at_done = OpenUnder(p->folder);
        p->names_at_done = NamesIn(p->folder);
    });
}

enum class Kind { Get, MultiGet, ResumableGet, Put, MultiPut };

std::string NameOf(Kind kind) {
    switch (kind) {
        case Kind::Get: return "AsyncGetObject";
        case Kind::MultiGet: return "AsyncMultiGetObject";
        case Kind::ResumableGet: return "AsyncResumableGetObject";
        case Kind::Put: return "AsyncPutObject";
        case Kind::MultiPut: return "AsyncMultiPutObject";
    }
    return "";
}

// A download of "obj.bin" to `local`, or an upload of `source` to "up.bin".
std::shared_ptr<AsyncContext> StartKind(Kind kind, ZidAPI& api, Probe* probe, const std::string& local,
                                        const std::string& source) {
    std::shared_ptr<AsyncContext> ctx;
    if (kind == Kind::Get || kind == Kind::ResumableGet) {
        AsyncGetObjectReq req(kBucketName, "obj.bin", local);
        Attach(req, probe);
        ctx = kind == Kind::Get ? api.AsyncGetObject(req) : api.AsyncResumableGetObject(req);
    } else if (kind == Kind::MultiGet) {
        AsyncMultiGetObjectReq req(kBucketName, "obj.bin", local);
        Attach(req, probe);
        ctx = api.AsyncMultiGetObject(req);
    } else if (kind == Kind::Put) {
        AsyncPutObjectReq req(kBucketName, "up.bin", source);
        Attach(req, probe);
        ctx = api.AsyncPutObject(req);
    } else {
        AsyncMultiPutObjectReq req(kBucketName, "up.bin", source);
        Attach(req, probe);
        ctx = api.AsyncMultiPutObject(req);
    }
    probe->Start(ctx);
    return ctx;
}

class ZidAPIAsyncEnd : public ApiFixture {
protected:
    // Lines at the error level, as "[ERR]" marks them in the log.
    static std::vector<std::string> ErrorLines(const LogCapture& log) {
        std::vector<std::string> errors;
        for (const auto& line : log.All()) {
            if (line.find("[ERR]") != std::string::npos) errors.push_back(line);
        }
        return errors;
    }
};

// The wait returns once the transfer let go of the file: a resumable download started at
// once goes on from the checkpoint instead of finding the file still locked.
TEST_F(ZidAPIAsyncEnd, CancelledResumableDownloadGoesOnFromItsCheckpointRightAfterTheWait) {
    ClientSettings::SetDownSliceSize(64 * 1024);
    const std::string data = Pattern(2 * 1024 * 1024, 21);
    Seed("resume.bin", data);
    ZidAPI api(LoopbackConfig());
    const std::string local = Path("resume.bin");
    const std::string checkpoint = local + kCheckpointSuffix;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ::unlink(local.c_str());
        ::unlink(checkpoint.c_str());
        // Slow enough that the cancel lands before the end; the resumed call runs at full speed.
        StallGets(2, 16 * 1024);
        Probe probe;
        probe.folder = folder_;
        probe.cancel_when = [&checkpoint] { return ::access(checkpoint.c_str(), F_OK) == 0; };
        AsyncGetObjectReq req(kBucketName, "resume.bin", local);
        Attach(req, &probe);
        auto ctx = api.AsyncResumableGetObject(req);
        probe.Start(ctx);
        ctx->WaitUntilFinish();
        ASSERT_EQ(FAILED, ctx->GetStatus());
        ASSERT_EQ("Request canceled by user", ctx->GetResult().GetErrorMsg());

        Service().ClearFaults();
        Service().ClearRequests();
        GetObjectByFileReq again(kBucketName, "resume.bin", local);
        GetObjectByFileResp resp;
        const ZidResult r = api.ResumableGetObject(again, &resp);
        ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        ASSERT_TRUE(data == ReadFile(local)) << "the file is not the object";
        // Resumed: no slice asks for the object's first byte again.
        for (const auto& request : Service().Requests()) {
            if (request.method != "GET") continue;
            ASSERT_NE("bytes=0-", request.Header("Range").substr(0, 8)) << "the download started over";
        }
    }
}

// The same, without luck: the done callback itself resumes the download, so a lock still
// held when the end is announced fails it every time.
TEST_F(ZidAPIAsyncEnd, DoneCallbackOfACancelledResumableDownloadCanResumeIt) {
    ClientSettings::SetDownSliceSize(64 * 1024);
    const std::string data = Pattern(2 * 1024 * 1024, 26);
    Seed("resume.bin", data);
    StallGets(2, 16 * 1024);
    ZidAPI api(LoopbackConfig());
    struct Resume {
        ZidAPI* api;
        std::string local;
        std::string checkpoint;
        std::mutex mu;
        std::shared_ptr<AsyncContext> ctx;
        ZidResult result;
        bool from_start = false;
    } resume{&api, Path("resume.bin"), Path("resume.bin") + kCheckpointSuffix};
    AsyncGetObjectReq req(kBucketName, "resume.bin", resume.local);
    req.SetUserData(&resume);
    req.SetTransferProgressCallback([](uint64_t, uint64_t, void* data) {
        auto* r = static_cast<Resume*>(data);
        if (::access(r->checkpoint.c_str(), F_OK) != 0) return;
        std::lock_guard<std::mutex> lock(r->mu);
        if (r->ctx) r->ctx->Cancel();
    });
    req.SetDoneCallback([](const std::shared_ptr<AsyncContext>&, void* data) {
        auto* r = static_cast<Resume*>(data);
        Service().ClearFaults();
        Service().ClearRequests();
        GetObjectByFileReq again(kBucketName, "resume.bin", r->local);
        GetObjectByFileResp resp;
        r->result = r->api->ResumableGetObject(again, &resp);
        for (const auto& request : Service().Requests()) {
            if (request.Header("Range").compare(0, 8, "bytes=0-") == 0) r->from_start = true;
        }
    });
    auto ctx = api.AsyncResumableGetObject(req);
    {
        std::lock_guard<std::mutex> lock(resume.mu);
        resume.ctx = ctx;
    }
    ctx->WaitUntilFinish();
    ASSERT_EQ("Request canceled by user", ctx->GetResult().GetErrorMsg());
    EXPECT_TRUE(resume.result.IsSucc()) << resume.result.GetErrorMsg();
    EXPECT_FALSE(resume.from_start) << "the download started over";
    EXPECT_TRUE(data == ReadFile(resume.local)) << "the file is not the object";
}

// Whatever the kind, the done callback (and so every waiter) comes after the transfer has
// closed its files, dropped its locks and removed its staged file.
TEST_F(ZidAPIAsyncEnd, EveryKindHasLetGoOfItsFilesWhenItsDoneCallbackRuns) {
    ClientSettings::SetDownSliceSize(64 * 1024);
    ClientSettings::SetUploadPartSize(1024 * 1024);
    const std::string data = Pattern(1024 * 1024 + 4097, 22);
    Seed("obj.bin", data);
    const std::string source = Path("source.bin");
    WriteFile(source, data);
    // Downloads are cancelled mid-way, with a staged file or a lock to give up; uploads
    // complete, with their source still to close.
    const std::vector<std::pair<Kind, bool>> cases = {
        {Kind::Get, true},         {Kind::MultiGet, true}, {Kind::ResumableGet, true},
        {Kind::ResumableGet, false}, {Kind::Put, false},     {Kind::MultiPut, false},
    };
    ZidAPI api(LoopbackConfig());
    for (const auto& c : cases) {
        const bool cancelled = c.second;
        SCOPED_TRACE(NameOf(c.first) + (cancelled ? " cancelled" : " completed"));
        Service().ClearFaults();
        if (cancelled) StallGets(2, 16 * 1024);
        const std::string sub = MakeTempFolder("zid_end_");
        Probe probe;
        const bool upload = c.first == Kind::Put || c.first == Kind::MultiPut;
        probe.folder = upload ? source : sub;
        if (cancelled) probe.cancel_when = [] { return true; };
        auto ctx = StartKind(c.first, api, &probe, sub + "/obj.bin", source);
        ctx->WaitUntilFinish();
        EXPECT_EQ(cancelled ? FAILED : COMPLETED, ctx->GetStatus()) << ctx->GetResult().GetErrorMsg();
        if (upload) {
            EXPECT_TRUE(data == Service().GetObject(StoreBucket(), "up.bin").value_or(""))
                << "the object is not the file";
        }
        std::lock_guard<std::mutex> lock(probe.mu);
        EXPECT_EQ(1, probe.done_calls);
        EXPECT_EQ(std::vector<std::string>{}, probe.held_at_done);
        for (const auto& name : probe.names_at_done) {
            EXPECT_EQ(std::string::npos, name.find(".zidtmp")) << "staged file left: " << name;
        }
        Poco::File(sub).remove(true);
    }
}

// A cancel the caller asked for is no error: at the errors-only level it writes nothing, and
// at the INFO level it is named once, however many slices or parts it stopped.
TEST_F(ZidAPIAsyncEnd, CancelledTransfersWriteNoErrorLineAndNameTheCancelOnce) {
    ClientSettings::SetDownSliceSize(64 * 1024);
    ClientSettings::SetDownThreadPoolSize(4);
    ClientSettings::SetUploadPartSize(1024 * 1024);
    Seed("obj.bin", Pattern(1024 * 1024, 23));
    const std::string source = Path("source.bin");
    WriteFile(source, Pattern(16 * 1024 * 1024, 25));
    ZidAPI api(LoopbackConfig());
    StallGets(2, 16 * 1024);
    for (Kind kind : {Kind::Get, Kind::MultiGet, Kind::ResumableGet, Kind::MultiPut}) {
        for (int level : {1, 3}) {
            SCOPED_TRACE(NameOf(kind) + " at log level " + std::to_string(level));
            Probe probe;
            probe.folder = folder_;
            probe.cancel_when = [] { return true; };
            LogCapture log;
            ClientSettings::SetLogLevel(level);
            auto ctx = StartKind(kind, api, &probe, Path(NameOf(kind) + std::to_string(level)), source);
            ctx->WaitUntilFinish();
            ASSERT_EQ("Request canceled by user", ctx->GetResult().GetErrorMsg());
            EXPECT_EQ(std::vector<std::string>{}, ErrorLines(log));
            if (level == 3) {
                EXPECT_EQ(1u, log.Count({"cancel"})) << ::testing::PrintToString(log.All());
            }
        }
    }
}

// A download that failed before its first whole slice leaves nothing to resume; the next
// call says so once, below the error level, and fetches the object from its first byte.
TEST_F(ZidAPIAsyncEnd, ResumeWithNothingToResumeIsNoError) {
    ClientSettings::SetDownSliceSize(64 * 1024);
    const std::string data = Pattern(256 * 1024, 24);
    Seed("obj.bin", data);
    ZidAPI api(LoopbackConfig());
    const std::string local = Path("obj.bin");
    GetObjectByFileReq req(kBucketName, "obj.bin", local);
    for (int level : {1, 3}) {
        SCOPED_TRACE("log level " + std::to_string(level));
        Fault first_slice;
        first_slice.kind = FaultKind::Reset;
        first_slice.method = "GET";
        first_slice.afterBytes = 1000;
        first_slice.rangeTo = 0;
        first_slice.times = -1;
        Service().AddFault(first_slice);
        GetObjectByFileResp failed;
        ASSERT_FALSE(api.ResumableGetObject(req, &failed).IsSucc());
        Service().ClearFaults();

        LogCapture log;
        ClientSettings::SetLogLevel(level);
        GetObjectByFileResp resp;
        const ZidResult r = api.ResumableGetObject(req, &resp);
        ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        EXPECT_TRUE(data == ReadFile(local)) << "the file is not the object";
        EXPECT_EQ(std::vector<std::string>{}, ErrorLines(log));
        if (level == 3) {
            EXPECT_EQ(1u, log.Count({"nothing to resume"})) << ::testing::PrintToString(log.All());
        }
    }
}

}  // namespace
}  // namespace zid_test
