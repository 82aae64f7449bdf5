// The library through haproxy, TLS on its front and the loopback service behind it: haproxy
// ends a client connection idle for a second, and requests that are never sent twice come just
// at that moment.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "haproxy/HaproxyFixture.h"
#include "op/OpTestSupport.h"

using namespace zuzezi_zid;

namespace zid_test {
namespace {

using HaproxyTest = HaproxyFixtureOn<ObjectOpTest>;

// Each POST (initiate, complete, multiple delete) comes after a pause of about the second
// haproxy keeps an idle connection, so that haproxy closes it as the POST goes out, or just
// before. Each is answered, and reaches the service once.
TEST_F(HaproxyTest, PostsAsHaproxyClosesAnIdleConnectionSucceed) {
    START_HAPROXY_OR_SKIP("1s");
    const int pauses_ms[] = {1000, 999, 1000, 1001, 1000, 1000};
    size_t pause = 0;
    const auto paced = [&] {
        // Pacing that brings each POST to haproxy's limit; what is judged is only the answers.
        std::this_thread::sleep_for(std::chrono::milliseconds(pauses_ms[pause++ % std::size(pauses_ms)]));
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::string key = "paced" + std::to_string(round);
        paced();
        InitMultiUploadReq init("bkt", key);
        InitMultiUploadResp init_resp;
        ZidResult r = m_op->InitMultiUpload(Over(init), &init_resp);
        ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();

        const std::string data = RandomBytes(5000, static_cast<unsigned>(round));
        std::istringstream in(data);
        UploadPartDataReq part("bkt", key, init_resp.GetUploadId(), in);
        UploadPartDataResp part_resp;
        r = m_op->UploadPartData(Over(part), &part_resp);
        ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();

        paced();
        CompleteMultiUploadReq complete("bkt", key, init_resp.GetUploadId());
        complete.SetPartNumbers({1});
        complete.SetEtags({part_resp.GetEtag()});
        CompleteMultiUploadResp complete_resp;
        r = m_op->CompleteMultiUpload(Over(complete), &complete_resp);
        ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        auto stored = Service().GetObject(StoreBucket(), key);
        ASSERT_TRUE(stored && *stored == data);

        paced();
        DeleteObjectsReq del("bkt");
        del.AddObject(key);
        DeleteObjectsResp del_resp;
        r = m_op->DeleteObjects(Over(del), &del_resp);
        ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        EXPECT_EQ(del_resp.GetDeletedInfos().size(), 1u);
    }
    EXPECT_TRUE(Service().ListKeys(StoreBucket()).empty());
    EXPECT_EQ(CountRequests("POST", "uploads"), 2u);
    EXPECT_EQ(CountRequests("POST", "uploadId"), 2u);
    EXPECT_EQ(CountRequests("POST", "delete"), 2u);
}

}  // namespace
}  // namespace zid_test
