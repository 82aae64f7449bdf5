// POSTs, which are never sent twice, against a server that ends kept connections: one that
// closes each right after a whole answer without saying so, and one that drops the POST itself.
#include <sstream>
#include <string>
#include <vector>

#include "OpTestSupport.h"
#include "util/ConnectionPool.h"

using namespace zuzezi_zid;
using zid_local::Fault;
using zid_local::FaultKind;

namespace zid_test {
namespace {

class ClosedConnectionPostTest : public ObjectOpTest {
protected:
    void SetUp() override {
        ObjectOpTest::SetUp();
        ClientSettings::SetUploadPartSize(4096);
        ClientSettings::SetUploadThreadPoolSize(2);
        ConnectionPool::Instance().CloseIdle();
    }
    void TearDown() override {
        ConnectionPool::Instance().CloseIdle();
        ObjectOpTest::TearDown();
    }
    size_t Posts(const std::string& param) const { return CountRequests("POST", param); }
};

// Every answer, keep-alive and all, is followed by the server closing the connection, often
// only once the client has the answer and is making its next request. No initiate, complete or
// multiple delete fails, and none arrives twice.
TEST_F(ClosedConnectionPostTest, MultipartUploadsAndMultiDeletesSucceedWhenEachAnswerEndsItsConnection) {
    Fault close_after;
    close_after.kind = FaultKind::CloseAfterAnswer;
    close_after.times = -1;
    Service().AddFault(close_after);
    const int kUploads = 20;
    for (int i = 0; i < kUploads; ++i) {
        SCOPED_TRACE(i);
        const std::string data = RandomBytes(3 * 4096 + 100, static_cast<unsigned>(i));
        WriteFile(Local("up"), data);
        const std::string key = "up" + std::to_string(i);
        PutObjectByFileReq req("bkt", key, Local("up"));
        MultiPutObjectResp resp;
        ZidResult r = m_op->MultiUploadObject(req, &resp, nullptr, false);
        ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        auto stored = Service().GetObject(StoreBucket(), key);
        ASSERT_TRUE(stored && *stored == data);
    }
    for (int i = 0; i < kUploads; i += 2) {
        SCOPED_TRACE(i);
        DeleteObjectsReq req("bkt");
        req.AddObject("up" + std::to_string(i));
        req.AddObject("up" + std::to_string(i + 1));
        DeleteObjectsResp resp;
        ZidResult r = m_op->DeleteObjects(req, &resp);
        ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        EXPECT_EQ(resp.GetDeletedInfos().size(), 2u);
    }
    EXPECT_TRUE(Service().ListKeys(StoreBucket()).empty());
    EXPECT_EQ(Posts("uploads"), static_cast<size_t>(kUploads));
    EXPECT_EQ(Posts("uploadId"), static_cast<size_t>(kUploads));
    EXPECT_EQ(Posts("delete"), static_cast<size_t>(kUploads / 2));
}

// The server reads a POST and ends the connection without an answer, with a kept connection
// at hand and without: the POST goes once, and the caller learns it may have been carried out.
TEST_F(ClosedConnectionPostTest, APostLeftUnansweredSaysTheServerMayHaveCarriedItOut) {
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "a kept connection at hand" : "none kept");
        ConnectionPool::Instance().CloseIdle();
        Service().ClearRequests();
        Service().PutObject(StoreBucket(), "k", "v");
        if (kept) {
            std::ostringstream out;
            GetObjectByStreamReq get("bkt", "k", out);
            GetObjectResp get_resp;
            ASSERT_TRUE(m_op->GetObject(get, &get_resp).IsSucc());
            ASSERT_EQ(ConnectionPool::Instance().IdleCount(), 1u);
        }
        Fault refuse;
        refuse.kind = FaultKind::Refuse;
        refuse.method = "POST";
        refuse.times = -1;
        Service().AddFault(refuse);
        DeleteObjectsReq req("bkt");
        req.AddObject("k");
        DeleteObjectsResp resp;
        ZidResult r = m_op->DeleteObjects(req, &resp);
        Service().ClearFaults();
        EXPECT_FALSE(r.IsSucc());
        EXPECT_NE(r.GetErrorMsg().find("may or may not have carried it out"), std::string::npos)
            << r.GetErrorMsg();
        EXPECT_EQ(Posts("delete"), 1u);
    }
}

}  // namespace
}  // namespace zid_test
