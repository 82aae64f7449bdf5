// What the progress callback of a transfer that moves its bytes on several threads sees.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ApiTestSupport.h"

using namespace zuzezi_zid;
using zid_local::Fault;
using zid_local::FaultKind;

namespace zid_test {
namespace {

struct Values {
    std::mutex mu;
    std::vector<uint64_t> seen;
    uint64_t total = 0;
};

template <typename Req>
void Record(Req& req, Values* values) {
    req.SetUserData(values);
    req.SetTransferProgressCallback([](uint64_t transferred, uint64_t total, void* data) {
        auto* v = static_cast<Values*>(data);
        std::lock_guard<std::mutex> lock(v->mu);
        v->seen.push_back(transferred);
        v->total = total;
    });
}

class ZidAPIProgress : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        upload_threads_ = ClientSettings::GetUploadThreadPoolSize();
    }
    void TearDown() override {
        ClientSettings::SetUploadThreadPoolSize(upload_threads_);
        ApiFixture::TearDown();
    }
    unsigned upload_threads_ = 0;
};

// Parts and slices finish on their threads in any order; the values one transfer reports
// still rise, and only its completion reports the total.
TEST_F(ZidAPIProgress, ValuesOfAMultiThreadedTransferNeverStepBack) {
    ClientSettings::SetUploadPartSize(1024 * 1024);
    ClientSettings::SetUploadThreadPoolSize(2);
    ClientSettings::SetDownSliceSize(256 * 1024);
    ClientSettings::SetDownThreadPoolSize(4);
    const std::string data = Pattern(8 * 1024 * 1024, 31);
    WriteFile(Path("source.bin"), data);
    Seed("obj.bin", data);
    ZidAPI api(LoopbackConfig());
    using Start = std::function<std::shared_ptr<AsyncContext>(Values*)>;
    const std::vector<std::pair<std::string, Start>> kinds = {
        {"AsyncMultiPutObject",
         [&](Values* v) {
             AsyncMultiPutObjectReq req(kBucketName, "up.bin", Path("source.bin"));
             Record(req, v);
             return api.AsyncMultiPutObject(req);
         }},
        {"AsyncMultiGetObject",
         [&](Values* v) {
             AsyncMultiGetObjectReq req(kBucketName, "obj.bin", Path("multi.bin"));
             Record(req, v);
             return api.AsyncMultiGetObject(req);
         }},
        {"AsyncResumableGetObject",
         [&](Values* v) {
             AsyncGetObjectReq req(kBucketName, "obj.bin", Path("resumable.bin"));
             Record(req, v);
             return api.AsyncResumableGetObject(req);
         }},
    };
    for (const auto& kind : kinds) {
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(kind.first + " round " + std::to_string(round));
            ::unlink(Path("resumable.bin.zidresumabletask").c_str());
            Values values;
            auto ctx = kind.second(&values);
            ctx->WaitUntilFinish();
            ASSERT_EQ(COMPLETED, ctx->GetStatus()) << ctx->GetResult().GetErrorMsg();
            std::lock_guard<std::mutex> lock(values.mu);
            ASSERT_FALSE(values.seen.empty());
            for (size_t i = 1; i < values.seen.size(); ++i) {
                ASSERT_LT(values.seen[i - 1], values.seen[i])
                    << values.seen[i] << " after " << values.seen[i - 1];
            }
            EXPECT_EQ(data.size(), values.seen.back());
            EXPECT_EQ(data.size(), values.total);
        }
    }
}

// A slice cut short, or a part the service refuses, is moved again: its bytes count once,
// and the transfer that fails in the end never reports its total.
TEST_F(ZidAPIProgress, UnitMovedAgainCountsItsBytesOnce) {
    const uint64_t kUnit = 64 * 1024;
    ClientSettings::SetDownSliceSize(kUnit);
    ClientSettings::SetDownThreadPoolSize(1);
    ClientSettings::SetUploadPartSize(16 * kUnit);
    ClientSettings::SetUploadThreadPoolSize(1);
    Seed("obj.bin", Pattern(4 * kUnit, 32));
    WriteFile(Path("source.bin"), Pattern(4 * 16 * kUnit, 33));
    struct Case {
        std::string name;
        uint64_t unit;
        Fault fault;
        std::string second;  // how the request for the second unit names it
    };
    Fault cut;  // every answer for the second slice stops half-way
    cut.kind = FaultKind::CloseMidBody;
    cut.method = "GET";
    cut.afterBytes = kUnit / 2;
    cut.rangeFrom = kUnit;
    cut.rangeTo = kUnit;
    cut.times = -1;
    Fault refuse;  // the first part goes through, every later attempt is refused
    refuse.kind = FaultKind::Status;
    refuse.status = 500;
    refuse.method = "PUT";
    refuse.queryParam = "partNumber";
    refuse.skip = 1;
    refuse.times = -1;
    const std::vector<Case> cases = {
        {"AsyncMultiGetObject", kUnit, cut, "bytes=" + std::to_string(kUnit) + "-"},
        {"AsyncMultiPutObject", 16 * kUnit, refuse, "partNumber=2"},
    };
    ZidAPI api(LoopbackConfig());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Service().ClearFaults();
        Service().ClearRequests();
        Service().AddFault(c.fault);
        Values values;
        std::shared_ptr<AsyncContext> ctx;
        if (c.fault.method == "GET") {
            AsyncMultiGetObjectReq req(kBucketName, "obj.bin", Path("obj.bin"));
            Record(req, &values);
            ctx = api.AsyncMultiGetObject(req);
        } else {
            AsyncMultiPutObjectReq req(kBucketName, "up.bin", Path("source.bin"));
            Record(req, &values);
            ctx = api.AsyncMultiPutObject(req);
        }
        ctx->WaitUntilFinish();
        ASSERT_NE(COMPLETED, ctx->GetStatus());
        int second_asked = 0;
        for (const auto& r : Service().Requests()) {
            const std::string named = r.method == "GET" ? r.Header("Range") : r.query;
            if (named.find(c.second) != std::string::npos) ++second_asked;
        }
        ASSERT_GT(second_asked, 1) << "the second unit was not moved again";
        std::lock_guard<std::mutex> lock(values.mu);
        ASSERT_FALSE(values.seen.empty());
        // The first unit and at most the second, each once; the other units never went.
        EXPECT_GE(values.seen.back(), c.unit);
        EXPECT_LE(values.seen.back(), 2 * c.unit);
    }
}

// A multipart upload refused on the default domain runs again on the backup domain, which
// resumes the parts the first pass stored: those parts still count once.
class ZidAPIProgressBackup : public RelayedApiFixture {
protected:
    void SetUp() override {
        RelayedApiFixture::SetUp();
        upload_threads_ = ClientSettings::GetUploadThreadPoolSize();
        ClientSettings::SetRetryOnBackupDomain(true);
    }
    void TearDown() override {
        ClientSettings::SetUploadThreadPoolSize(upload_threads_);
        RelayedApiFixture::TearDown();
    }
    unsigned upload_threads_ = 0;
};

TEST_F(ZidAPIProgressBackup, PartsMovedOnBothDomainsCountOnce) {
    const uint64_t kPart = 1024 * 1024;
    ClientSettings::SetUploadPartSize(kPart);
    ClientSettings::SetUploadThreadPoolSize(1);
    WriteFile(Path("source.bin"), Pattern(6 * kPart, 34));
    Fault refuse;  // parts 1 and 2 are stored, every later part is refused on either domain
    refuse.kind = FaultKind::Status;
    refuse.status = 503;
    refuse.method = "PUT";
    refuse.queryParam = "partNumber";
    refuse.withRequestId = false;  // so that the default domain's refusal calls for the backup
    refuse.skip = 2;
    refuse.times = -1;
    Service().AddFault(refuse);
    ZidAPI api(LoopbackConfig());
    AsyncMultiPutObjectReq req(kBucketName, "up.bin", Path("source.bin"));
    Values values;
    Record(req, &values);
    auto ctx = api.AsyncMultiPutObject(req);
    ctx->WaitUntilFinish();
    ASSERT_EQ(FAILED, ctx->GetStatus());
    ASSERT_GT(Backup(), 0) << "no pass on the backup domain";
    for (const auto& r : Service().Requests()) {
        if (r.method == "PUT" && r.query.find("partNumber=1") != std::string::npos) {
            ASSERT_EQ(std::string::npos, r.host.find(ClientSettings::kBackupDomainSuffix))
                << "the backup pass sent part 1 again instead of resuming";
        }
    }
    std::lock_guard<std::mutex> lock(values.mu);
    ASSERT_FALSE(values.seen.empty());
    // Parts 1 and 2, and at most the one refused part, each once.
    EXPECT_GE(values.seen.back(), 2 * kPart);
    EXPECT_LE(values.seen.back(), 3 * kPart);
}

}  // namespace
}  // namespace zid_test
