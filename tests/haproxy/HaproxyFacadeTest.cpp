// The facade through haproxy, TLS on its front and the loopback service behind it. haproxy
// writes every field name of an answer in lower case ("etag", "content-range"), as an HTTP/2
// front does: each transfer must read them so, and judge the bytes by them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "api/ApiTestSupport.h"
#include "api/CorruptDownload.h"
#include "haproxy/HaproxyFixture.h"

using namespace zuzezi_zid;

namespace zid_test {
namespace {

// Long enough that no kept connection ends under a transfer: the field names are the subject.
constexpr const char* kIdle = "30s";

class HaproxyFacade : public HaproxyFixtureOn<ApiFixture> {
protected:
    // Requests of `method` that reached the service carrying the query parameter or header.
    static size_t Count(const std::string& method, const std::string& param,
                        const std::string& header = "") {
        size_t n = 0;
        for (const auto& r : Service().Requests()) {
            if (r.method != method) continue;
            if (!param.empty() && !r.params.count(param)) continue;
            if (!header.empty() && !r.HasHeader(header)) continue;
            ++n;
        }
        return n;
    }
};

using Transfer =
    std::function<ZidResult(ZidAPI& api, const std::string& key, const std::string& file)>;

ZidResult Finished(const std::shared_ptr<AsyncContext>& ctx) {
    if (!WaitFinal(ctx)) ADD_FAILURE() << "the transfer never ended";
    EXPECT_EQ(COMPLETED, ctx->GetStatus());
    return ctx->GetResult();
}

// Each part's answer says "etag": the upload must take it as the part's ETag, once a part.
TEST_F(HaproxyFacade, MultipartUploadsStoreTheWholeFile) {
    START_HAPROXY_OR_SKIP(kIdle);
    ClientSettings::SetUploadPartSize(64 * 1024);  // put back by the settings guard
    const struct {
        const char* name;
        Transfer upload;
    } rows[] = {
        {"MultiUploadObject",
         [this](ZidAPI& api, const std::string& key, const std::string& file) {
             PutObjectByFileReq req(kBucketName, key, file);
             MultiPutObjectResp resp;
             return api.MultiUploadObject(Over(req), &resp);
         }},
        {"AsyncMultiPutObject",
         [this](ZidAPI& api, const std::string& key, const std::string& file) {
             AsyncMultiPutObjectReq req(kBucketName, key, file);
             return Finished(api.AsyncMultiPutObject(Over(req)));
         }},
    };
    ZidAPI api(LoopbackConfig());
    unsigned seed = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string data = Pattern(300000, seed++);
        const std::string key = std::string("up/") + row.name;
        WriteFile(Path(row.name), data);
        Service().ClearRequests();
        const ZidResult r = row.upload(api, key, Path(row.name));
        EXPECT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        EXPECT_TRUE(SameBytes(data, Service().GetObject(StoreBucket(), key).value_or("")));
        EXPECT_EQ(5u, Count("PUT", "partNumber"));
    }
}

// Whole, sliced and resumable downloads read "etag", "content-length" and "content-range".
TEST_F(HaproxyFacade, DownloadsWriteTheWholeObject) {
    START_HAPROXY_OR_SKIP(kIdle);
    ClientSettings::SetDownSliceSize(64 * 1024);  // put back by the settings guard
    const struct {
        const char* name;
        bool sliced;
        Transfer download;
    } rows[] = {
        {"GetObject", false,
         [this](ZidAPI& api, const std::string& key, const std::string& file) {
             GetObjectByFileReq req(kBucketName, key, file);
             GetObjectByFileResp resp;
             return api.GetObject(Over(req), &resp);
         }},
        {"MultiGetObject", true,
         [this](ZidAPI& api, const std::string& key, const std::string& file) {
             GetObjectByFileReq req(kBucketName, key, file);
             GetObjectByFileResp resp;
             return api.MultiGetObject(Over(req), &resp);
         }},
        {"AsyncMultiGetObject", true,
         [this](ZidAPI& api, const std::string& key, const std::string& file) {
             AsyncMultiGetObjectReq req(kBucketName, key, file);
             return Finished(api.AsyncMultiGetObject(Over(req)));
         }},
        {"ResumableGetObject", false,
         [this](ZidAPI& api, const std::string& key, const std::string& file) {
             GetObjectByFileReq req(kBucketName, key, file);
             GetObjectByFileResp resp;
             return api.ResumableGetObject(Over(req), &resp);
         }},
    };
    const std::string data = Pattern(300000, 11);
    Seed("down", data);
    ZidAPI api(LoopbackConfig());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Service().ClearRequests();
        const ZidResult r = row.download(api, "down", Path(row.name));
        EXPECT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        EXPECT_TRUE(SameBytes(data, ReadFile(Path(row.name))));
        if (row.sliced) EXPECT_EQ(5u, Count("GET", "", "Range"));
    }
}

// The metadata comes back as "x-zid-meta-color", found under the name it was given.
TEST_F(HaproxyFacade, PutHeadAndMultiDeleteCarryTheObjectAndItsMetadata) {
    START_HAPROXY_OR_SKIP(kIdle);
    const std::string data = Pattern(150000, 21);
    WriteFile(Path("put"), data);
    ZidAPI api(LoopbackConfig());

    PutObjectByFileReq put(kBucketName, "meta", Path("put"));
    put.AddHeader("x-zid-meta-color", "teal");
    PutObjectByFileResp put_resp;
    ZidResult r = api.PutObject(Over(put), &put_resp);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_TRUE(SameBytes(data, Service().GetObject(StoreBucket(), "meta").value_or("")));

    HeadObjectReq head(kBucketName, "meta");
    HeadObjectResp head_resp;
    r = api.HeadObject(Over(head), &head_resp);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_EQ("teal", head_resp.GetXZidMeta("color"));
    EXPECT_EQ(data.size(), head_resp.GetContentLength());
    EXPECT_EQ(zid_local::LocalService::Md5Hex(data), head_resp.GetEtag());

    Seed("other", "x");
    DeleteObjectsReq del(kBucketName);
    del.AddObject("meta");
    del.AddObject("other");
    DeleteObjectsResp del_resp;
    r = api.DeleteObjects(Over(del), &del_resp);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_EQ(2u, del_resp.GetDeletedInfos().size());
    EXPECT_TRUE(Service().ListKeys(StoreBucket()).empty());
}

// haproxy spells the ETag "etag": a body changed behind it, with no CRC-64, must still fail
// on its MD5.
TEST_F(HaproxyFacade, ChangedBodyFailsOnItsMd5AndKeepsTheUsersFile) {
    START_HAPROXY_OR_SKIP(kIdle);
    Seed("obj", Pattern(100000, 31));
    CorruptEveryGet(Service(), "obj");
    ZidAPI api(LoopbackConfig());
    ExpectEachWholeDownloadFailsOnItsMd5(api, "obj", Path("user"),
                                         [this](BaseReq& req) { Over(req); });
}

}  // namespace
}  // namespace zid_test
