/*
 * Drives Copy, the part-copy worker FileCopyTask and MoveObject through m_op against the
 * in-process Service(), then checks both the stored objects and the recorded requests. Copy
 * measures the source with a HEAD. Below 5 GiB it sends one PUT with a copy source. From 5 GiB on
 * it opens a multipart upload, copies ranges as parts with the upload thread pool, and then
 * completes or aborts. LargeCopyTest has the service report a size larger than it holds, so the
 * multipart path runs on a few real bytes. Faults are queued on Service() before each call and
 * matched by method, parameter, skip and times.
 */
#include <Poco/ThreadPool.h>

#include "OpTestSupport.h"
#include "op/FileCopyTask.h"
#include "util/AuthTool.h"

using namespace zuzezi_zid;
using zid_local::Fault;
using zid_local::FaultKind;

namespace zid_test {
namespace {

using CopyMoveTest = ObjectOpTest;

// Host of the source bucket in the given region, built the way the client builds bucket hosts;
// callers append "/key" and maybe a query to form the copy source.
std::string SourceHost(const std::string& region = "ap-test") {
    return ClientSettings::BuildBucketHost(1250000000, region, "bkt", false);
}

// Each region must give one PUT, no multipart initiation and a PutObjectCopy answer; requests are
// cleared per region so the counts cover only that copy.
TEST_F(CopyMoveTest, CopyOfASmallObjectIsOneRequestInAnyRegion) {
    std::string data = RandomBytes(5000);
    Service().PutObject(StoreBucket(), "src", data);
    for (const char* region : {"ap-test", "cn-east", "eu-far"}) {
        SCOPED_TRACE(region);
        Service().ClearRequests();
        CopyReq req("bkt", std::string("dst-") + region);
        req.SetXZidCopySource(SourceHost(region) + "/src");
        CopyResp resp;
        ZidResult r = m_op->Copy(req, &resp);
        ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        EXPECT_EQ(resp.GetRespKind(), "PutObjectCopy");
        EXPECT_EQ(*Service().GetObject(StoreBucket(), std::string("dst-") + region), data);
        EXPECT_EQ(CountRequests("PUT"), 1u);
        EXPECT_EQ(CountRequests("POST", "uploads"), 0u);
    }
}

// A version travels as a parameter of the source's HEAD, never as part of its key.
TEST_F(CopyMoveTest, AVersionedSourceIsMeasuredByItsKeyAndVersion) {
    // Each case pairs a copy source as written, percent-encoded and with a versionId query, with
    // the decoded key the service holds and the version the HEAD must carry: %20 in the key must
    // arrive as a space, %3D in the version as =.
    struct Case {
        const char* source_path;  // after the host, as the caller writes it
        const char* key;          // what the service holds
        const char* version;
    } cases[] = {{"/src?versionId=v1", "src", "v1"},
                 {"/dir/a%20b?versionId=MTg0NDUx%3D", "dir/a b", "MTg0NDUx="}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source_path);
        // Clear drops objects and recorded requests alike, so exactly one HEAD is counted per
        // case.
        Service().Clear();
        Service().PutObject(StoreBucket(), c.key, "versioned bytes");
        CopyReq req("bkt", "dst");
        req.SetXZidCopySource(SourceHost() + c.source_path);
        CopyResp resp;
        ZidResult r = m_op->Copy(req, &resp);
        ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        EXPECT_EQ(*Service().GetObject(StoreBucket(), "dst"), "versioned bytes");
        size_t heads = 0;
        for (const auto& rec : Service().Requests()) {
            if (rec.method != "HEAD") continue;
            ++heads;
            EXPECT_EQ(rec.key, c.key);
            // ASSERT ends this iteration's checks when the parameter is missing, before at() could
            // throw.
            ASSERT_EQ(rec.params.count("versionId"), 1u);
            EXPECT_EQ(rec.params.at("versionId"), c.version);
            // The service must accept the HEAD's signature with the version parameter among the
            // signed ones.
            EXPECT_TRUE(rec.signatureOk);
        }
        EXPECT_EQ(heads, 1u);
    }
}

// Each malformed source is refused with its exact message: no source at all, a source without a
// recognised host, and a host with no key path after it.
TEST_F(CopyMoveTest, CopyRefusesBadSources) {
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {{"", "You must SetXZidCopySource before call Copy."},
                 {"justahost/key", "Check XZidCopySource."},
                 {"bkt-1250000000.zid.ap-test.objstore.example", "Copy fail, please check XZidCopySource."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        CopyReq req("bkt", "dst");
        // An empty case leaves the source unset rather than setting it to an empty string.
        if (*c.source) req.SetXZidCopySource(c.source);
        CopyResp resp;
        ZidResult r = m_op->Copy(req, &resp);
        EXPECT_FALSE(r.IsSucc());
        EXPECT_EQ(r.GetErrorMsg(), c.message);
    }
    // A source bucket that fails the name check is a failed result, not an exception.
    CopyReq bad("bkt", "dst");
    bad.SetXZidCopySource("Bad_Bucket!.zid.ap-test.objstore.example/key");
    CopyResp bad_resp;
    ZidResult bad_result;
    // The result is assigned inside EXPECT_NO_THROW so it can still be inspected when nothing
    // escapes.
    EXPECT_NO_THROW(bad_result = m_op->Copy(bad, &bad_resp));
    EXPECT_FALSE(bad_result.IsSucc());
    EXPECT_NE(bad_result.GetErrorMsg().find("Bad_Bucket!"), std::string::npos) << bad_result.GetErrorMsg();

    // A well-formed source whose object does not exist fails at the measuring HEAD.
    CopyReq missing("bkt", "dst");
    missing.SetXZidCopySource(SourceHost() + "/nothing");
    CopyResp resp;
    ZidResult r = m_op->Copy(missing, &resp);
    EXPECT_FALSE(r.IsSucc());
    EXPECT_EQ(r.GetErrorMsg(), "Copy fail, can't get source object length.");
}

TEST_F(CopyMoveTest, CopyWithoutEtagInTheAnswerFails) {
    Service().PutObject(StoreBucket(), "src", "abc");
    Fault f;
    f.kind = FaultKind::NoETag;
    f.method = "PUT";
    // The copy's PUT answer comes without an ETag; Copy must then report ServerError rather than
    // success.
    Service().AddFault(f);
    CopyReq req("bkt", "dst");
    req.SetXZidCopySource(SourceHost() + "/src");
    CopyResp resp;
    ZidResult r = m_op->Copy(req, &resp);
    EXPECT_FALSE(r.IsSucc());
    EXPECT_EQ(r.GetErrorCode(), "ServerError");
}

// Runs FileCopyTask by hand on one multipart upload, copying two ranges of a 10000-byte source as
// parts 1 and 2 while it meets 500s; the completed object must equal the source.
TEST_F(CopyMoveTest, PartCopyWorkerCopiesARangeAndRetries) {
    std::string data = RandomBytes(10000);
    Service().PutObject(StoreBucket(), "src", data);
    InitMultiUploadReq init("bkt", "dst");
    InitMultiUploadResp init_resp;
    ASSERT_TRUE(m_op->InitMultiUpload(init, &init_resp).IsSucc());
    std::string id = init_resp.GetUploadId();

    std::string host = SourceHost();
    std::string url = m_op->GetRealUrl(host, "/dst", false);
    FileCopyTask task(url, 5000, 5000);
    // The task is reused, so before each run this rebuilds the part number, the range and the
    // signed headers, since the signature covers those parameters and headers.
    auto prepare = [&](uint64_t part, const std::string& range) {
        std::map<std::string, std::string> params{{"uploadId", id}, {"partNumber", std::to_string(part)}};
        std::map<std::string, std::string> headers{{"Host", host},
                                                   {"x-zid-copy-source", host + "/src"},
                                                   {"x-zid-copy-source-range", range},
                                                   {"Content-Length", "0"}};
        // Authorization is added last, once every header it signs is in place.
        headers["Authorization"] = AuthTool::SignFromNow(kAccessKey, kSecretKey, "PUT", "/dst", headers, params);
        task.SetParams(params);
        task.SetHeaders(headers);
    };
    Fault f;
    f.kind = FaultKind::Status;
    f.status = 500;
    f.method = "PUT";
    // The next three PUTs answer 500: part 1 succeeds on its fourth attempt and part 2 at once,
    // which makes five part PUTs.
    f.times = 3;
    Service().AddFault(f);
    std::vector<std::string> etags;
    prepare(1, "bytes=0-5999");
    task.run();
    ASSERT_TRUE(task.IsTaskSuccess()) << task.GetRespBody();
    // The task hands back the ETag without quotation marks, and it goes into the completion list
    // as it is.
    EXPECT_EQ(task.GetEtag().find('"'), std::string::npos);
    etags.push_back(task.GetEtag());
    prepare(2, "bytes=6000-9999");
    task.run();
    ASSERT_TRUE(task.IsTaskSuccess());
    etags.push_back(task.GetEtag());
    EXPECT_EQ(CountRequests("PUT", "partNumber"), 5u);

    CompleteMultiUploadReq comp("bkt", "dst", id);
    comp.SetEtags(etags);
    comp.SetPartNumbers({1, 2});
    CompleteMultiUploadResp comp_resp;
    ASSERT_TRUE(m_op->CompleteMultiUpload(comp, &comp_resp).IsSucc());
    EXPECT_EQ(*Service().GetObject(StoreBucket(), "dst"), data);

    // Four failures end the run with the last status.
    Service().ClearRequests();
    // Four 500s in a row: the task gives up after its fourth attempt, keeps the last status and
    // sends no fifth PUT; it reruns the part 2 headers prepared above.
    f.times = 4;
    Service().AddFault(f);
    task.run();
    EXPECT_FALSE(task.IsTaskSuccess());
    EXPECT_EQ(task.GetHttpStatus(), 500);
    EXPECT_EQ(CountRequests("PUT"), 4u);
}

// Sources the service reports as larger than it holds: the size alone picks the branch.
class LargeCopyTest : public ObjectOpTest {
protected:
    // 5 × 2^30 bytes; the tests show that this size goes multipart and that one byte less is a
    // single copy.
    static constexpr uint64_t kFiveGiB = 5368709120ULL;
    void SetUp() override {
        ObjectOpTest::SetUp();
        // Saved so TearDown can restore the copy part size that the tests change.
        m_copy_part = ClientSettings::GetUploadCopyPartSize();
        // The stored bytes stay small; only the size the HEAD reports is made large, by CopyHuge.
        Service().PutObject(StoreBucket(), "huge", "real bytes");
    }
    void TearDown() override {
        ClientSettings::SetUploadCopyPartSize(m_copy_part);
        ObjectOpTest::TearDown();
    }
    // Reports the given size for huge and copies it to dst, so the branch Copy takes depends on
    // reported alone.
    ZidResult CopyHuge(uint64_t reported, CopyResp* resp) {
        Service().SetReportedSize(StoreBucket(), "huge", reported);
        CopyReq req("bkt", "dst");
        req.SetXZidCopySource(SourceHost() + "/huge");
        return m_op->Copy(req, resp);
    }
    // What the service stores for a multipart copy of a reported-size source: its ranges.
    static std::string Ranges(uint64_t length, uint64_t part_size) {
        std::string out;
        for (uint64_t offset = 0; offset < length;) {
            // end is inclusive and part_size bytes past offset, so each range has part_size + 1
            // bytes and the last is cut at length - 1; length 10 with part_size 4 gives 0-4 and
            // 5-9.
            uint64_t end = std::min(offset + part_size, length - 1);
            out += std::to_string(offset) + "-" + std::to_string(end) + "\n";
            offset = end + 1;
        }
        return out;
    }
    // Part copies are the PUTs that carry partNumber; the initiation and completion are POSTs and
    // are not counted.
    size_t PartCopies() const { return CountRequests("PUT", "partNumber"); }

private:
    uint64_t m_copy_part = 0;
};

TEST_F(LargeCopyTest, SizeChoosesSingleOrMultipartCopy) {
    ClientSettings::SetUploadThreadPoolSize(5);
    CopyResp resp;
    // One byte under 5 GiB: a single PUT-copy, so dst holds the real bytes and no part is copied.
    ZidResult r = CopyHuge(kFiveGiB - 1, &resp);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_EQ(resp.GetRespKind(), "PutObjectCopy");
    EXPECT_EQ(*Service().GetObject(StoreBucket(), "dst"), "real bytes");
    EXPECT_EQ(CountRequests("POST", "uploads"), 0u);
    EXPECT_EQ(PartCopies(), 0u);

    // 5 GiB with the default part size: 255 parts of part size + 1 bytes, a shorter last one.
    Service().ClearRequests();
    CopyResp big_resp;
    r = CopyHuge(kFiveGiB, &big_resp);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_EQ(big_resp.GetRespKind(), "Complete");
    EXPECT_FALSE(static_cast<const BaseResp&>(big_resp).GetEtag().empty());
    const uint64_t part = ClientSettings::GetUploadCopyPartSize();
    // 20971520 is 20 MiB; the range numbers below depend on it.
    ASSERT_EQ(part, 20971520u);
    std::string ranges = Ranges(kFiveGiB, part);
    EXPECT_EQ(*Service().GetObject(StoreBucket(), "dst"), ranges);
    // 255 ranges of 20971521 bytes cover offsets up to 5347737854, so the 256th range runs from
    // 5347737855 to 5368709119, which is 20971265 bytes.
    EXPECT_NE(ranges.find("\n5347737855-5368709119\n"), std::string::npos);
    EXPECT_EQ(CountRequests("POST", "uploads"), 1u);
    // One PUT per range, one initiation and one completion; an OpenUploadCount of 0 shows the
    // upload was closed.
    EXPECT_EQ(PartCopies(), 256u);
    EXPECT_EQ(CountRequests("POST", "uploadId"), 1u);
    EXPECT_EQ(Service().OpenUploadCount(StoreBucket()), 0u);
    // The completion lists every part, in order.
    for (const auto& rec : Service().Requests()) {
        // Only the completion POST carries uploadId.
        if (rec.method != "POST" || !rec.params.count("uploadId")) continue;
        EXPECT_NE(rec.body.find("<PartNumber>256</PartNumber>"), std::string::npos);
        EXPECT_EQ(rec.body.find("<PartNumber>257</PartNumber>"), std::string::npos);
        EXPECT_LT(rec.body.find("<PartNumber>1</PartNumber>"), rec.body.find("<PartNumber>2</PartNumber>"));
    }

    // Part size x 10000 is too large: refused after the HEAD alone.
    Service().Clear();
    Service().PutObject(StoreBucket(), "huge", "real bytes");
    // With 1 MiB parts, an object of 10000 parts' worth is already refused, before any initiation
    // is sent.
    ClientSettings::SetUploadCopyPartSize(1 << 20);
    CopyResp refused;
    r = CopyHuge((1ULL << 20) * 10000, &refused);
    EXPECT_FALSE(r.IsSucc());
    EXPECT_EQ(r.GetErrorMsg(),
              "Could not copy object, because of object size is too large or part size is too small.");
    ASSERT_EQ(Service().Requests().size(), 1u);
    EXPECT_EQ(Service().Requests()[0].method, "HEAD");
}

TEST_F(LargeCopyTest, AFailedPartCopyAbortsTheUpload) {
    // 1 GiB parts split 5 GiB into four ranges of 2^30 + 1 bytes and a shorter fifth.
    ClientSettings::SetUploadCopyPartSize(1ULL << 30);  // five parts
    ClientSettings::SetUploadThreadPoolSize(2);
    Fault part;
    part.kind = FaultKind::Status;
    part.status = 500;
    part.errorCode = "InternalError";
    part.method = "PUT";
    part.queryParam = "partNumber";
    // skip 2 lets the first two part PUTs through; with times -1 every later one answers 500
    // InternalError.
    part.skip = 2;  // the second batch fails
    part.times = -1;
    Fault abort_fails;
    abort_fails.kind = FaultKind::Status;
    abort_fails.status = 503;
    // Queued only in the second case, so the abort's DELETE answers 503.
    abort_fails.method = "DELETE";
    struct Case {
        const char* name;
        bool abort_fails;
        int status;
    } cases[] = {{"abort succeeds", false, 500}, {"abort fails too", true, 503}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Service().Clear();
        Service().PutObject(StoreBucket(), "huge", "real bytes");
        Service().AddFault(part);
        if (c.abort_fails) Service().AddFault(abort_fails);
        CopyResp resp;
        ZidResult r = CopyHuge(kFiveGiB, &resp);
        EXPECT_FALSE(r.IsSucc());
        EXPECT_EQ(r.GetHttpStatus(), c.status);
        // Two parts pass, the second batch's two parts are each tried four times, and the fifth
        // part is never sent.
        EXPECT_EQ(PartCopies(), 2u + 2u * 4u);  // no third batch
        EXPECT_EQ(CountRequests("DELETE", "uploadId"), 1u);
        EXPECT_EQ(CountRequests("POST", "uploadId"), 0u);
        // A failed abort leaves the upload open on the service; no completion is sent in either
        // case, so dst never appears.
        EXPECT_EQ(Service().OpenUploadCount(StoreBucket()), c.abort_fails ? 1u : 0u);
        EXPECT_FALSE(Service().GetObject(StoreBucket(), "dst").has_value());
    }
    // The failed part's answer becomes the result.
    Service().Clear();
    Service().PutObject(StoreBucket(), "huge", "real bytes");
    Service().AddFault(part);
    CopyResp resp;
    ZidResult r = CopyHuge(kFiveGiB, &resp);
    // Without the abort fault, the error code and the request id are those of the failed part's
    // answer.
    EXPECT_EQ(r.GetErrorCode(), "InternalError");
    EXPECT_FALSE(r.GetXZidRequestId().empty());
}

// A move copies to the new key and then deletes the source; a key with a space and a plus must
// name the same object in both requests.
TEST_F(CopyMoveTest, MoveCopiesThenDeletesAndRefusesItself) {
    std::string data = "moving data";
    Service().PutObject(StoreBucket(), "dir/a b+c.txt", data);
    MoveObjectReq req("bkt", "dir/a b+c.txt", "new/place.txt");
    ZidResult r = m_op->MoveObject(req);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_EQ(*Service().GetObject(StoreBucket(), "new/place.txt"), data);
    EXPECT_FALSE(Service().GetObject(StoreBucket(), "dir/a b+c.txt").has_value());

    // A leading slash on the destination still names the source, so the move is refused and the
    // object stays.
    MoveObjectReq self("bkt", "new/place.txt", "/new/place.txt");
    r = m_op->MoveObject(self);
    EXPECT_FALSE(r.IsSucc());
    EXPECT_EQ(*Service().GetObject(StoreBucket(), "new/place.txt"), data);

    // A leading "/" of the source names one object for the copy and the delete.
    Service().PutObject(StoreBucket(), "lead", data);
    MoveObjectReq slash("bkt", "/lead", "led");
    ASSERT_TRUE(m_op->MoveObject(slash).IsSucc());
    EXPECT_FALSE(Service().GetObject(StoreBucket(), "lead").has_value());
    EXPECT_EQ(*Service().GetObject(StoreBucket(), "led"), data);

    // A failed copy deletes nothing.
    Service().ClearRequests();
    // A missing source fails the copy, and no DELETE follows.
    MoveObjectReq missing("bkt", "absent", "elsewhere");
    EXPECT_FALSE(m_op->MoveObject(missing).IsSucc());
    EXPECT_EQ(CountRequests("DELETE"), 0u);
}

// A removal refused, in an error answer or inside a 2xx one, leaves both objects: the move
// fails with the removal's code and status and says where each object stands.
TEST_F(CopyMoveTest, MoveWhoseRemovalFailsSaysTheCopyIsInPlaceAndTheSourceStays) {
    // Each case makes the DELETE refuse with AccessDenied, once inside a 200 body and once as a
    // 403; the result must carry that status and code, the removal's own message and both object
    // names.
    struct Case {
        const char* name;
        FaultKind kind;
        int status;
        const char* why;  // the removal's own message
    };
    const Case cases[] = {
        {"refusal in a 200", FaultKind::ErrorBody200, 200,
         "We encountered an internal error. Please try again."},
        {"refusal in a 403", FaultKind::Status, 403, "Scripted fault"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Service().Clear();
        Service().PutObject(StoreBucket(), "old", "data");
        Fault refusal;
        refusal.kind = c.kind;
        refusal.status = c.status;
        refusal.errorCode = "AccessDenied";
        refusal.method = "DELETE";
        Service().AddFault(refusal);
        ZidResult r = m_op->MoveObject(MoveObjectReq("bkt", "old", "new"));
        EXPECT_FALSE(r.IsSucc());
        EXPECT_EQ(r.GetHttpStatus(), c.status);
        EXPECT_EQ(r.GetErrorCode(), "AccessDenied");
        const std::string& message = r.GetErrorMsg();
        EXPECT_NE(message.find("the copy new is in place"), std::string::npos) << message;
        EXPECT_NE(message.find("the source old stays"), std::string::npos) << message;
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
        EXPECT_EQ(Service().PendingFaults(), 0u) << "the removal was answered by the fault";
        // value_or puts a readable marker in the failure output when an object is missing.
        EXPECT_EQ(Service().GetObject(StoreBucket(), "old").value_or("<gone>"), "data");
        EXPECT_EQ(Service().GetObject(StoreBucket(), "new").value_or("<none>"), "data");
    }
}

}  // namespace
}  // namespace zid_test
