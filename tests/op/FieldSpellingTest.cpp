// The service's answers with every field name in lower or upper case, as a proxy or an HTTP/2
// front writes them, and callers' fields in any spelling: each is read as the field it is.
#include <sstream>

#include <Poco/String.h>

#include "OpTestSupport.h"
#include "util/CodecUtil.h"

using namespace zuzezi_zid;
using zid_local::Fault;
using zid_local::FaultKind;

namespace zid_test {
namespace {

class FieldSpellingTest : public ObjectOpTest {
protected:
    // Every answer from now on writes its field names in `spelling` ("lower" or "upper").
    static void AnswerIn(const std::string& spelling) {
        Fault f;
        f.kind = FaultKind::FieldNameCase;
        f.data = spelling;
        f.times = -1;
        Service().AddFault(f);
    }
    // How many lines named `name` (in any spelling) the last request of `method` carried.
    static int LinesOfLast(const std::string& method, const std::string& name) {
        int lines = -1;
        for (const auto& r : Service().Requests()) {
            if (r.method != method) continue;
            lines = 0;
            for (const auto& h : r.headers) lines += Poco::icompare(h.first, name) == 0;
        }
        return lines;
    }
};

TEST_F(FieldSpellingTest, TransfersReadAnswersWrittenInOneCase) {
    ClientSettings::SetUploadPartSize(4096);
    ClientSettings::SetDownSliceSize(4096);
    const std::string data = RandomBytes(3 * 4096 + 100);
    WriteFile(Local("src"), data);
    for (const char* spelling : {"lower", "upper"}) {
        SCOPED_TRACE(spelling);
        Service().ClearFaults();
        Service().DeleteObject(StoreBucket(), "up");
        AnswerIn(spelling);

        // Each part's ETag is checked against the part's MD5 and joins the completion.
        PutObjectByFileReq put("bkt", "up", Local("src"));
        MultiPutObjectResp put_resp;
        ZidResult r = m_op->MultiUploadObject(put, &put_resp, nullptr, false);
        ASSERT_TRUE(r.IsSucc()) << r.GetHttpStatus() << " " << r.GetErrorCode() << " " << r.GetErrorMsg();
        EXPECT_EQ(Service().GetObject(StoreBucket(), "up").value_or(""), data);

        // The slices' request id reaches the result.
        std::remove(Local("down").c_str());
        GetObjectByFileReq get("bkt", "up", Local("down"));
        GetObjectByFileResp get_resp;
        r = m_op->MultiThreadDownload(get, &get_resp, nullptr, false);
        ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        EXPECT_EQ(ReadFile(Local("down")), data);
        EXPECT_FALSE(r.GetXZidRequestId().empty());

        // An answer without a body names its request only in its fields.
        HeadObjectReq head("bkt", "missing");
        HeadObjectResp head_resp;
        r = m_op->HeadObject(head, &head_resp, false);
        EXPECT_EQ(r.GetHttpStatus(), 404);
        EXPECT_FALSE(r.GetXZidRequestId().empty());
    }
}

// A part the service takes without an ETag cannot join the completion: the failure names the
// part and the field, never an empty code and message.
TEST_F(FieldSpellingTest, APartAnsweredWithoutAnEtagSaysSo) {
    ClientSettings::SetUploadPartSize(4096);
    ClientSettings::SetUploadThreadPoolSize(1);
    WriteFile(Local("src"), RandomBytes(2 * 4096));
    Fault no_etag;
    no_etag.kind = FaultKind::NoETag;
    no_etag.queryParam = "partNumber";
    no_etag.times = -1;
    Service().AddFault(no_etag);
    PutObjectByFileReq put("bkt", "up", Local("src"));
    MultiPutObjectResp put_resp;
    const ZidResult r = m_op->MultiUploadObject(put, &put_resp, nullptr, false);
    EXPECT_FALSE(r.IsSucc());
    EXPECT_EQ(r.GetHttpStatus(), 200);
    EXPECT_NE(r.GetErrorMsg().find("part 1"), std::string::npos) << r.GetErrorMsg();
    EXPECT_NE(r.GetErrorMsg().find("no ETag"), std::string::npos) << r.GetErrorMsg();
    EXPECT_FALSE(Service().GetObject(StoreBucket(), "up").has_value());
}

// A caller's field counts as set in any spelling: the client neither adds its own beside it
// nor sends two of one name.
TEST_F(FieldSpellingTest, ACallersFieldCountsInAnySpelling) {
    // An access control given in a field needs no policy document.
    PutObjectACLReq acl("bkt", "k");
    acl.AddHeader("X-Zid-Acl", "public-read");
    Service().PutObject(StoreBucket(), "k", "data");
    BaseResp acl_resp;
    ZidResult r = m_op->PutObjectACL(acl, &acl_resp, false);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_EQ(LinesOfLast("PUT", "x-zid-acl"), 1);
    EXPECT_EQ(Service().Requests().back().bodySize, 0u);

    // A caller's Content-MD5 is the one sent; a field set twice goes once, as set last.
    const std::string body = "0123456789";
    std::istringstream in(body);
    PutObjectByStreamReq put("bkt", "k", in);
    put.AddHeader("content-md5", CodecUtil::Base64Encode(CodecUtil::Md5Bytes(body)));
    put.AddHeader("Content-Type", "text/plain");
    put.AddHeader("content-type", "application/octet-stream");
    EXPECT_EQ(put.GetHeader("CONTENT-TYPE"), "application/octet-stream");
    PutObjectByStreamResp put_resp;
    r = m_op->PutObject(put, &put_resp);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_EQ(LinesOfLast("PUT", "Content-MD5"), 1);
    EXPECT_EQ(LinesOfLast("PUT", "Content-Type"), 1);
    EXPECT_EQ(Service().Requests().back().Header("content-type"), "application/octet-stream");
    EXPECT_EQ(Service().GetObject(StoreBucket(), "k").value_or(""), body);
}

}  // namespace
}  // namespace zid_test
