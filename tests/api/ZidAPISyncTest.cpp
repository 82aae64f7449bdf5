/*
 * Checks the object API's synchronous calls against a local service: when a failed request on the
 * primary domain is sent once more on the backup domain, how object and presigned URLs are built,
 * and that many metadata fields read back whole. The retry tests use a fixture whose relay and
 * Service() inject failures, strip request ids and record every request. Each case clears the
 * faults and recorded requests, sets the process-wide ClientSettings, makes one call and then
 * compares the request count, the backup count and the final HTTP status. ClientSettings are
 * static, so tests set the values they depend on before making their calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/URI.h>

#include "ApiTestSupport.h"

using namespace zuzezi_zid;
using zid_local::Fault;
using zid_local::FaultKind;

namespace zid_test {
namespace {

// Uses the relayed fixture because these tests need relay_ and Service() to fail chosen requests
// and to count the requests each domain received.
class ZidAPISync : public RelayedApiFixture {};

// One row of the backup-domain rule: the first fields set up the call, passes is how many requests
// the service must see, and final_status is the HTTP status the call must return, -1 when no
// answer came back at all.
struct RetryCase {
    std::string name;
    std::string region;         // "accelerate" takes the default domain out of use
    bool config_dest_domain;    // so does a destination domain in the configuration
    // When true, the primary domain fails with kind and status; Refuse rows leave status at 0
    // because no HTTP answer is given.
    bool primary_fault;
    FaultKind kind;
    int status;
    // In every row here, a failure that carries a request id is not repeated: passes stays 1 and
    // that status is returned.
    bool with_request_id;
    bool retry_setting;
    bool backup_fails;          // the backup domain answers 404 with a request id
    // 2 means one repeat on the backup domain, and the loop then also expects Backup() to be 1.
    int passes;
    int final_status;
};

TEST_F(ZidAPISync, BackupDomainRetryRule) {
    // Object k exists, so a backup pass with no fault of its own answers 200.
    Seed("k", "value");
    // A row traced: "second failure replaces the first" fails the primary with 503 and no request
    // id, so the call is repeated; the backup answers 404 with a request id, and the call returns
    // that 404, not the earlier 503.
    const std::vector<RetryCase> cases = {
        {"5xx without request id", kRegion, false, true, FaultKind::Status, 503, false, true, false, 2, 200},
        {"4xx without request id", kRegion, false, true, FaultKind::Status, 404, false, true, false, 2, 200},
        {"no answer", kRegion, false, true, FaultKind::Refuse, 0, false, true, false, 2, 200},
        {"second failure replaces the first", kRegion, false, true, FaultKind::Status, 503, false, true, true, 2, 404},
        {"5xx with request id", kRegion, false, true, FaultKind::Status, 503, true, true, false, 1, 503},
        {"4xx with request id", kRegion, false, true, FaultKind::Status, 404, true, true, false, 1, 404},
        {"setting off", kRegion, false, true, FaultKind::Status, 503, false, false, false, 1, 503},
        {"setting off, no answer", kRegion, false, true, FaultKind::Refuse, 0, false, false, false, 1, -1},
        {"success", kRegion, false, false, FaultKind::Status, 0, false, true, false, 1, 200},
        {"accelerate endpoint", "accelerate", false, true, FaultKind::Status, 503, false, true, false, 1, 503},
        {"destination domain", kRegion, true, true, FaultKind::Status, 503, false, true, false, 1, 503},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults and recorded requests would otherwise carry over from the previous row and skew
        // both the request count and the backup count.
        Service().ClearFaults();
        Service().ClearRequests();
        // The static destination domain is emptied so that only the config's own domain, in the
        // "destination domain" row, takes the default domain out of use.
        ClientSettings::SetDestDomain("");
        ClientSettings::SetRetryOnBackupDomain(c.retry_setting);
        if (c.primary_fault) Service().AddFault(OnPrimary(c.kind, c.status, c.with_request_id));
        if (c.backup_fails) {
            // Matched by the backup host suffix, so only requests sent to the backup domain get
            // this 404.
            Service().AddFault(OnHost(ClientSettings::kBackupDomainSuffix, FaultKind::Status, 404, true));
        }
        ZidConfig config = LoopbackConfig(c.region);
        // Still reaches the relay, which stands for every host.
        if (c.config_dest_domain) config.SetDestDomain("127.0.0.1:" + std::to_string(Port()));

        ZidAPI api(config);
        HeadObjectReq req(kBucketName, "k");
        HeadObjectResp resp;
        ZidResult r = api.HeadObject(req, &resp);
        // Each pass is one request, so a repeated call shows as two recorded requests.
        EXPECT_EQ(c.passes, static_cast<int>(Service().Requests().size()));
        EXPECT_EQ(c.passes == 2 ? 1 : 0, Backup());
        EXPECT_EQ(c.final_status, r.GetHttpStatus());
        // Success goes with 200 alone, whether it came from the primary or from the backup pass.
        EXPECT_EQ(c.final_status == 200, r.IsSucc());
    }
    // Leaves the process-wide destination domain empty for the tests that follow.
    ClientSettings::SetDestDomain("");
}

// Every single-request method, with the primary domain failing in a way that qualifies.
TEST_F(ZidAPISync, EachMethodRetriesOrNotAsItShould) {
    // On for every row; whether a row should get a backup pass is the bool right after its name.
    ClientSettings::SetRetryOnBackupDomain(true);
    // Each lambda makes one call and returns its result; the string it receives is a scratch
    // folder for methods that read or write local files.
    const std::vector<MethodCase> cases = {
        {"HeadObject", true, [](ZidAPI& api, const std::string&) {
             HeadObjectReq req(kBucketName, "k"); HeadObjectResp resp;
             return api.HeadObject(req, &resp); }},
        {"GetObject to a file", true, [](ZidAPI& api, const std::string& dir) {
             GetObjectByFileReq req(kBucketName, "k", dir + "/f"); GetObjectByFileResp resp;
             return api.GetObject(req, &resp); }},
        {"GetObject to a stream", true, [](ZidAPI& api, const std::string&) {
             std::ostringstream os; GetObjectByStreamReq req(kBucketName, "k", os); GetObjectResp resp;
             return api.GetObject(req, &resp); }},
        {"PutObject from a file", true, [](ZidAPI& api, const std::string& dir) {
             WriteFile(dir + "/p", "put"); PutObjectByFileReq req(kBucketName, "p", dir + "/p");
             PutObjectByFileResp resp; return api.PutObject(req, &resp); }},
        {"PutObject from a stream", true, [](ZidAPI& api, const std::string&) {
             std::istringstream in("put"); PutObjectByStreamReq req(kBucketName, "p", in);
             PutObjectByStreamResp resp; return api.PutObject(req, &resp); }},
        {"DeleteObject", true, [](ZidAPI& api, const std::string&) {
             DeleteObjectReq req(kBucketName, "k"); DeleteObjectResp resp;
             return api.DeleteObject(req, &resp); }},
        {"DeleteObjects", true, [](ZidAPI& api, const std::string&) {
             DeleteObjectsReq req(kBucketName); req.AddObject("k"); DeleteObjectsResp resp;
             return api.DeleteObjects(req, &resp); }},
        {"InitMultiUpload", true, [](ZidAPI& api, const std::string&) {
             InitMultiUploadReq req(kBucketName, "m"); InitMultiUploadResp resp;
             return api.InitMultiUpload(req, &resp); }},
        {"AbortMultiUpload", true, [](ZidAPI& api, const std::string&) {
             AbortMultiUploadReq req(kBucketName, "m", "no-such-upload"); AbortMultiUploadResp resp;
             return api.AbortMultiUpload(req, &resp); }},
        {"ListParts", true, [](ZidAPI& api, const std::string&) {
             ListPartsReq req(kBucketName, "m", "no-such-upload"); ListPartsResp resp;
             return api.ListParts(req, &resp); }},
        {"UploadPartData", true, [](ZidAPI& api, const std::string&) {
             std::istringstream in("part"); UploadPartDataReq req(kBucketName, "m", "no-such-upload", in);
             UploadPartDataResp resp; return api.UploadPartData(req, &resp); }},
        {"GetObjectACL", true, [](ZidAPI& api, const std::string&) {
             GetObjectACLReq req(kBucketName, "k"); GetObjectACLResp resp;
             return api.GetObjectACL(req, &resp); }},
        {"PostObjectRestore", true, [](ZidAPI& api, const std::string&) {
             PostObjectRestoreReq req(kBucketName, "k"); req.SetExpiryDays(1); BaseResp resp;
             return api.PostObjectRestore(req, &resp); }},
        {"ResumableGetObject", true, [](ZidAPI& api, const std::string& dir) {
             GetObjectByFileReq req(kBucketName, "k", dir + "/r"); GetObjectByFileResp resp;
             return api.ResumableGetObject(req, &resp); }},
        {"PutObjectACL", true, [](ZidAPI& api, const std::string&) {
             PutObjectACLReq req(kBucketName, "k"); req.SetXZidAcl("private"); BaseResp resp;
             return api.PutObjectACL(req, &resp); }},
        {"PlainObjectRequest", true, [](ZidAPI& api, const std::string&) {
             HeadObjectReq req(kBucketName, "k"); BaseResp resp;
             return api.PlainObjectRequest(req, &resp); }},
        {"PutObjectCopy", true, [](ZidAPI& api, const std::string&) {
             PutObjectCopyReq req(kBucketName, "copy");
             req.SetXZidCopySource(StoreBucket() + ".zid.ap-test" + ClientSettings::kPrimaryDomainSuffix + "/k");
             PutObjectCopyResp resp; return api.PutObjectCopy(req, &resp); }},
        {"UploadPartCopyData", true, [](ZidAPI& api, const std::string&) {
             UploadPartCopyDataReq req(kBucketName, "m", "no-such-upload", 1);
             req.AddHeader("x-zid-copy-source", StoreBucket() + ".zid.ap-test" + ClientSettings::kPrimaryDomainSuffix + "/k");
             UploadPartCopyDataResp resp; return api.UploadPartCopyData(req, &resp); }},
        {"CompleteMultiUpload", true, [](ZidAPI& api, const std::string&) {
             CompleteMultiUploadReq req(kBucketName, "m", "no-such-upload");
             req.SetPartNumbers({1}); req.SetEtags({"0123456789abcdef0123456789abcdef"});
             CompleteMultiUploadResp resp; return api.CompleteMultiUpload(req, &resp); }},
        {"MoveObject", true, [](ZidAPI& api, const std::string&) {
             MoveObjectReq req(kBucketName, "k", "moved"); return api.MoveObject(req); }},
        {"PutDirectory", true, [](ZidAPI& api, const std::string&) {
             PutDirectoryReq req(kBucketName, "folder/"); PutDirectoryResp resp;
             return api.PutDirectory(req, &resp); }},
        {"PutObjectTagging", false, [](ZidAPI& api, const std::string&) {
             PutObjectTaggingReq req(kBucketName, "k"); Tag tag; tag.SetKey("a"); tag.SetValue("b");
             req.AddTag(tag); BaseResp resp; return api.PutObjectTagging(req, &resp); }},
        {"GetObjectTagging", false, [](ZidAPI& api, const std::string&) {
             GetObjectTaggingReq req(kBucketName, "k"); GetObjectTaggingResp resp;
             return api.GetObjectTagging(req, &resp); }},
        {"DeleteObjectTagging", false, [](ZidAPI& api, const std::string&) {
             DeleteObjectTaggingReq req(kBucketName, "k"); BaseResp resp;
             return api.DeleteObjectTagging(req, &resp); }},
        {"UploadObjectResumableSingleThreadSync", false, [](ZidAPI& api, const std::string& dir) {
             WriteFile(dir + "/rs", "resumable"); PutObjectByFileReq req(kBucketName, "rs", dir + "/rs");
             // The single-thread resumable upload is also expected to stay on the primary domain.
             ResumableUploadResp resp; return api.UploadObjectResumableSingleThreadSync(req, &resp); }, false},
        // These repeat on the backup domain by themselves.
        {"MultiGetObject", true, [](ZidAPI& api, const std::string& dir) {
             GetObjectByFileReq req(kBucketName, "k", dir + "/mg"); GetObjectByFileResp resp;
             return api.MultiGetObject(req, &resp); }},
        {"RetryingPutObjectByStream", true, [](ZidAPI& api, const std::string&) {
             std::istringstream in("put"); PutObjectByStreamReq req(kBucketName, "p", in);
             PutObjectByStreamResp resp; return api.RetryingPutObjectByStream(req, &resp); }},
        // Several requests per pass.
        {"Copy", true, [](ZidAPI& api, const std::string&) {
             CopyReq req(kBucketName, "copy");
             req.SetXZidCopySource(StoreBucket() + ".zid.ap-test" + ClientSettings::kPrimaryDomainSuffix + "/k");
             CopyResp resp; return api.Copy(req, &resp); }, false},
        {"MultiUploadObject", true, [](ZidAPI& api, const std::string& dir) {
             WriteFile(dir + "/mu", "multi"); PutObjectByFileReq req(kBucketName, "mu", dir + "/mu");
             MultiPutObjectResp resp; return api.MultiUploadObject(req, &resp); }, false},
        {"PutObjects", true, [](ZidAPI& api, const std::string& dir) {
             Poco::File(dir + "/tree").createDirectories(); WriteFile(dir + "/tree/a", "a");
             PutObjectsByDirectoryReq req(kBucketName, dir + "/tree"); PutObjectsByDirectoryResp resp;
             return api.PutObjects(req, &resp); }, false},
    };
    ExpectBackupPasses(cases);
}

// Checks that a download repeated on the backup domain leaves the stream as if the body had been
// written once.
TEST_F(ZidAPISync, StreamDownloadIsWrittenOnceFromWhereTheStreamStood) {
    ClientSettings::SetRetryOnBackupDomain(true);
    const std::string data = Pattern(30000, 2);
    Seed("s", data);
    // The primary answer fails its MD5 check after the whole body went into the stream,
    // and carries no request id, so the failure qualifies for the backup domain.
    relay_->StripRequestIds(true);
    // UpperETag alters the ETag the primary returns, so the body's checksum no longer matches
    // after the whole body has already gone into the stream.
    Fault bad_etag = OnPrimary(FaultKind::UpperETag);
    // Restricted to GET so only the download request itself is spoiled.
    bad_etag.method = "GET";
    Service().AddFault(bad_etag);

    ZidAPI api(LoopbackConfig());
    std::ostringstream os;
    // The stream already holds 6 bytes; the backup pass must go back to this point, not to 0, and
    // must not leave the primary's copy of the body in place.
    os << "prefix";
    GetObjectByStreamReq req(kBucketName, "s", os);
    GetObjectResp resp;
    ZidResult r = api.GetObject(req, &resp);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_EQ(1, Backup());
    // The 6-byte prefix followed by exactly one copy of the 30000 bytes shows that the primary's
    // bytes were taken back out.
    EXPECT_EQ("prefix" + data, os.str());
}

TEST_F(ZidAPISync, StreamUploadSendsTheSameBytesOnTheBackupPass) {
    ClientSettings::SetRetryOnBackupDomain(true);
    const std::string data = Pattern(20000, 6);
    // Any qualifying primary failure will do here; the upload then has to be sent again on the
    // backup domain.
    Service().AddFault(OnPrimary());
    ZidAPI api(LoopbackConfig());
    std::istringstream in(data);
    // The stream starts at offset 3, so the object must hold bytes 3 to 19999; the backup pass
    // must reread from offset 3, not from 0 and not from where the first pass stopped.
    in.seekg(3);
    PutObjectByStreamReq req(kBucketName, "up", in);
    PutObjectByStreamResp resp;
    ZidResult r = api.PutObject(req, &resp);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_EQ(1, Backup());
    // value_or gives a marker that cannot equal the expected body, so a missing object fails the
    // comparison instead of throwing.
    EXPECT_EQ(data.substr(3), Service().GetObject(StoreBucket(), "up").value_or("<none>"));
}

// No relay here: none of these tests injects failures.
class ZidAPIUrls : public ApiFixture {};

TEST_F(ZidAPIUrls, ObjectUrlAppendsTheNameAsGiven) {
    ClientSettings::SetDestDomain("");
    ZidAPI api(LoopbackConfig());
    // The virtual host is the bucket name plus the service label; each check adds a region and the
    // primary domain suffix.
    const std::string host = std::string(kBucketName) + "." + ClientSettings::kServiceLabel;
    // A name the caller encoded is not encoded again; one with a blank keeps it.
    struct Case {
        // The name as passed to GetObjectUrl, and path the exact text expected after the host.
        const char* name;
        const char* path;
    } cases[] = {{"a/b c.txt", "/a/b c.txt"},
                 {"a/b%20c.txt", "/a/b%20c.txt"},
                 {"d/\xE4\xB8\xAD", "/d/\xE4\xB8\xAD"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two-argument call gives https and the config's ap-test region; a blank, a %20 and
        // raw non-ASCII bytes all come back exactly as given.
        EXPECT_EQ("https://" + host + ".ap-test" + ClientSettings::kPrimaryDomainSuffix + c.path,
                  api.GetObjectUrl(kBucketName, c.name));
    }
    // false switches to http, and the region argument replaces the config's own.
    EXPECT_EQ("http://" + host + ".eu-x" + ClientSettings::kPrimaryDomainSuffix + "/d/e",
              api.GetObjectUrl(kBucketName, "d/e", false, "eu-x"));

    // With a process-wide destination domain, the URL is that domain plus the name, with no bucket
    // host and no region.
    ClientSettings::SetDestDomain("cdn.example:8080");
    EXPECT_EQ("http://cdn.example:8080/x/y%20z", api.GetObjectUrl(kBucketName, "x/y%20z", false));

    // A destination domain on the config wins over the process-wide one still set above, and the
    // URL keeps the https default.
    ZidConfig own = LoopbackConfig();
    own.SetDestDomain("own.example");
    ZidAPI with_own(own);
    EXPECT_EQ("https://own.example/k", with_own.GetObjectUrl(kBucketName, "k"));
}

TEST_F(ZidAPIUrls, PresignedUrlSignsTheLifetimeAndRefusesAReversedWindow) {
    ZidAPI api(LoopbackConfig());
    // Start 100 and end 400 become the signed time window carried in the query after ?sign=.
    const std::string url = api.GeneratePresignedUrl(kBucketName, "obj", 100, 400);
    ASSERT_NE(std::string::npos, url.find("?sign=")) << url;
    std::string decoded;
    // The key time is percent-encoded inside the query, so the URL is decoded before searching for
    // 100;400.
    Poco::URI::decode(url, decoded);
    EXPECT_NE(std::string::npos, decoded.find("q-sign-time=100;400")) << decoded;

    // An end before its start gives an empty string instead of a URL, with or without the fifth
    // argument.
    EXPECT_EQ("", api.GeneratePresignedUrl(kBucketName, "obj", 400, 100));
    EXPECT_EQ("", api.GeneratePresignedUrl(kBucketName, "obj", 400, 100, 2));
    // An empty object name returns this message text in place of a URL.
    EXPECT_EQ("ObjectName does not support empty, please check!",
              api.GeneratePresignedUrl(kBucketName, "", 100, 400));
}

TEST_F(ZidAPIUrls, ObjectExistsAsksTheService) {
    Seed("here", "1");
    ZidAPI api(LoopbackConfig());
    // Only the seeded name is reported present; the answer comes from a request to the service.
    EXPECT_TRUE(api.ObjectExists(kBucketName, "here"));
    EXPECT_FALSE(api.ObjectExists(kBucketName, "gone"));
}

class ZidAPIObjects : public ApiFixture {};

// Every field the service stored comes back, though the answers carry more than the 100
// fields a head was once allowed.
TEST_F(ZidAPIObjects, NinetyFiveMetadataFieldsReadBack) {
    ZidAPI api(LoopbackConfig());
    std::map<std::string, std::string> metas;
    // 95 fields, m0 to m94 with values v0 to v94; std::map keeps them in string order, the order
    // the comparisons below use.
    for (int i = 0; i < 95; ++i) metas["m" + std::to_string(i)] = "v" + std::to_string(i);
    std::istringstream body("body");
    PutObjectByStreamReq put(kBucketName, "meta", body);
    // Each field goes out as an x-zid-meta- header on the upload.
    for (const auto& m : metas) put.AddHeader("x-zid-meta-" + m.first, m.second);
    PutObjectByStreamResp put_resp;
    ZidResult r = api.PutObject(put, &put_resp);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();

    HeadObjectReq head(kBucketName, "meta");
    HeadObjectResp head_resp;
    r = api.HeadObject(head, &head_resp);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    // The head response gives all 95 back, keyed without the x-zid-meta- prefix.
    EXPECT_EQ(head_resp.GetXZidMetas(), metas);

    std::ostringstream out;
    GetObjectByStreamReq get(kBucketName, "meta", out);
    GetObjectResp get_resp;
    r = api.GetObject(get, &get_resp);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    // A GET carries the same fields as the head, alongside the body.
    EXPECT_EQ(get_resp.GetXZidMetas(), metas);
    EXPECT_EQ(out.str(), "body");
}

}  // namespace
}  // namespace zid_test
