// Whatever sets a header, the caller, the credentials or the client's own part requests, a
// request whose head would carry a line nobody wrote, or a second framing, never leaves.
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/String.h>

#include "OpTestSupport.h"
#include "request/ObjectReq.h"
#include "support/CannedServer.h"
#include "support/LogCapture.h"
#include "response/ObjectResp.h"

using namespace zuzezi_zid;

namespace zid_test {
namespace {

class HeadInjectionTest : public ObjectOpTest {
protected:
    // Saves the global copy part size, which CopyInParts changes, so that TearDown can put it
    // back.
    void SetUp() override {
        ObjectOpTest::SetUp();
        m_copy_part = ClientSettings::GetUploadCopyPartSize();
    }
    void TearDown() override {
        // Restores the copy part size before the base TearDown, which restores the settings the
        // base saved.
        ClientSettings::SetUploadCopyPartSize(m_copy_part);
        ObjectOpTest::TearDown();
    }

    // A copy the client makes in parts (five of them), with the caller's headers.
    ZidResult CopyInParts(const std::string& name, const std::string& value) {
        // The object's 10 real bytes are reported as 5368709120 bytes (5 × 2^30). With a copy part
        // size of 2^30 (1 GiB), a successful copy is split into 5 part copies, each a PUT with
        // partNumber.
        Service().PutObject(StoreBucket(), "huge", "real bytes");
        Service().SetReportedSize(StoreBucket(), "huge", 5368709120ULL);
        ClientSettings::SetUploadCopyPartSize(1ULL << 30);
        CopyReq req("bkt", "dst");
        req.SetXZidCopySource(ClientSettings::BuildBucketHost(kAppId, "ap-test", "bkt", false) +
                              "/huge");
        // An empty name adds no header, giving the plain copy that other checks compare against.
        if (!name.empty()) req.AddHeader(name, value);
        CopyResp resp;
        return m_op->Copy(req, &resp);
    }

    ZidResult Put10(const std::string& name, const std::string& value) {
        // The stream holds 10 bytes, so a request that goes through must carry Content-Length 10.
        // The test of framing fields checks this.
        std::istringstream in("0123456789");
        PutObjectByStreamReq req("bkt", "k", in);
        req.AddHeader(name, value);
        PutObjectByStreamResp resp;
        return m_op->PutObject(req, &resp);
    }

    // Whether any request that reached the service carries a line named `name`.
    static bool Arrived(const std::string& name) {
        // Header names are compared without regard to case, so any spelling of the injected name
        // counts as arrived.
        for (const auto& r : Service().Requests()) {
            for (const auto& h : r.headers) {
                if (Poco::icompare(h.first, name) == 0) return true;
            }
        }
        return false;
    }

private:
    // Copy part size saved in SetUp and restored in TearDown.
    uint64_t m_copy_part = 0;
};

TEST_F(HeadInjectionTest, ACopySourceConditionCannotAddALineToThePartCopies) {
    // The value of a copy-source condition ends in CRLF plus a second line. That line would be
    // repeated on each part copy if it were let through.
    ZidResult r = CopyInParts("x-zid-copy-source-If-Match", "\"abc\"\r\nX-Injected-Copy: 1");
    EXPECT_FALSE(r.IsSucc());
    EXPECT_NE(r.GetErrorMsg().find("x-zid-copy-source-If-Match"), std::string::npos)
        << r.GetErrorMsg();
    EXPECT_FALSE(Arrived("X-Injected-Copy"));
    // The refusal must come before any part copy is sent. It must also leave no multipart upload
    // open and no destination object.
    EXPECT_EQ(CountRequests("PUT", "partNumber"), 0u);
    EXPECT_EQ(Service().OpenUploadCount(StoreBucket()), 0u);
    EXPECT_FALSE(Service().GetObject(StoreBucket(), "dst").has_value());

    // Without it the same copy goes through in parts.
    Service().Clear();
    // The same copy without the bad header succeeds with 5 part PUTs. This shows the refusal above
    // was caused only by the header.
    r = CopyInParts("", "");
    EXPECT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_EQ(CountRequests("PUT", "partNumber"), 5u);
}

TEST_F(HeadInjectionTest, CredentialsThatWouldSplitTheHeadAreRefused) {
    struct Case {
        const char* name;
        std::string access_key;
        std::string token;
        const char* message_part;
    } cases[] = {
        {"token", kAccessKey, "tok\r\nX-Injected: 1", "security token"},
        {"access key id", "AKID\r\nX-Injected: 1", "", "access key id"},
        {"NUL in the token", kAccessKey, std::string("tok\0x", 5), "security token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Service().Clear();
        {
            LogCapture log;
            // SetCredentials takes the bad value but logs a message naming the field. Later
            // requests are then refused with a message naming that field.
            m_config->SetCredentials(c.access_key, kSecretKey, c.token);
            EXPECT_TRUE(log.Contains("SetCredentials: the " + std::string(c.message_part)));
        }
        ZidResult put = Put10("x-zid-meta-a", "1");
        EXPECT_FALSE(put.IsSucc());
        EXPECT_NE(put.GetErrorMsg().find(c.message_part), std::string::npos) << put.GetErrorMsg();
        // The copy in parts must also fail under the bad credentials, not just the single PUT.
        ZidResult copy = CopyInParts("", "");
        EXPECT_FALSE(copy.IsSucc());
        EXPECT_FALSE(Arrived("X-Injected"));
        // Neither the PUT nor the copy parts may reach the service at all.
        EXPECT_EQ(CountRequests("PUT"), 0u);
        // Clean credentials serve again.
        m_config->SetCredentials(kAccessKey, kSecretKey, "");
        EXPECT_TRUE(Put10("x-zid-meta-a", "1").IsSucc());
    }
}

// Fields that set the body's framing or the connection are refused before sending. So are names
// with a space and values with control bytes (0x01, 0x7f). A tab inside a value is allowed.
TEST_F(HeadInjectionTest, TheBodysFramingIsTheClients) {
    struct Case {
        const char* name;
        const char* value;
        bool refused;
    } cases[] = {
        {"Transfer-Encoding", "chunked", true},
        {"transfer-encoding", "chunked", true},
        {"Connection", "close", true},
        {"Expect", "100-continue", true},
        {"X Bad", "1", true},
        {"X-Ctl", "a\x01" "b", true},
        {"X-Del", "a\x7f", true},
        {"x-zid-meta-tab", "a\tb", false},
        // The client's own value replaces these; what callers have always had.
        {"content-length", "5", false},
        {"host", "elsewhere.example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Service().Clear();
        ZidResult r = Put10(c.name, c.value);
        if (c.refused) {
            EXPECT_FALSE(r.IsSucc());
            // A status of -1 together with an empty request log means the request was refused
            // locally, not answered by the service.
            EXPECT_EQ(r.GetHttpStatus(), -1);
            EXPECT_NE(r.GetErrorMsg().find(c.name), std::string::npos) << r.GetErrorMsg();
            EXPECT_TRUE(Service().Requests().empty()) << "a request reached the service";
        } else {
            EXPECT_TRUE(r.IsSucc()) << r.GetErrorMsg();
            ASSERT_EQ(Service().Requests().size(), 1u);
            // Even when the caller sent content-length 5, the client's own length of 10 is what
            // goes out, and the full object is stored.
            EXPECT_EQ(Service().Requests()[0].Header("Content-Length"), "10");
            EXPECT_EQ(Service().GetObject(StoreBucket(), "k").value_or(""), "0123456789");
        }
    }
}

// A transfer's own requests (slices, parts, part copies) take the caller's headers too; any
// spelling of a field the client sets is replaced there as on a single request, never sent
// beside it nor a reason to fail the transfer.
TEST_F(HeadInjectionTest, TransfersReplaceTheCallersSpellingOfTheirOwnFields) {
    // With 4096-byte slices and parts, 3 × 4096 + 5 bytes make 4 slices or 4 parts. That is why at
    // least 4 part requests are expected below.
    ClientSettings::SetDownSliceSize(4096);
    ClientSettings::SetUploadPartSize(4096);
    const std::string data = RandomBytes(3 * 4096 + 5);
    Service().PutObject(StoreBucket(), "obj", data);
    WriteFile(Local("src"), data);
    const std::pair<const char*, const char*> fields[] = {
        {"host", "elsewhere.example"}, {"if-match", "\"other\""}, {"authorization", "forged"}};
    struct Transfer {
        const char* name;
        std::function<ZidResult()> run;
        // The copy's key is null because its source really holds only 10 bytes, so the copied
        // content is not compared.
        const char* key;  // the object holding `data` afterwards, where the transfer makes it
    };
    using Download = ZidResult (ObjectOp::*)(const GetObjectByFileReq&, GetObjectByFileResp*,
                                             const std::shared_ptr<TransferHandler>&, bool);
    auto download = [&](Download call) {
        // The member pointer is captured by value and the rest by reference. The fields array and
        // this outlive the transfers loop that calls these lambdas.
        return [&, call] {
            GetObjectByFileReq req("bkt", "obj", Local("down"));
            for (const auto& f : fields) req.AddHeader(f.first, f.second);
            GetObjectByFileResp resp;
            return (m_op.get()->*call)(req, &resp, nullptr, false);
        };
    };
    const Transfer transfers[] = {
        {"multi-threaded download", download(&ObjectOp::MultiThreadDownload), "obj"},
        {"resumable download", download(&ObjectOp::ResumableGetObject), "obj"},
        {"multipart upload", [&] {
             PutObjectByFileReq req("bkt", "up", Local("src"));
             req.AddHeader("host", "elsewhere.example");
             req.AddHeader("authorization", "forged");
             MultiPutObjectResp resp;
             return m_op->MultiUploadObject(req, &resp, nullptr, false);
         }, "up"},
        {"copy in parts", [&] {
             Service().PutObject(StoreBucket(), "huge", "real bytes");
             Service().SetReportedSize(StoreBucket(), "huge", 5368709120ULL);
             ClientSettings::SetUploadCopyPartSize(1ULL << 30);
             CopyReq req("bkt", "copied");
             req.SetXZidCopySource(
                 ClientSettings::BuildBucketHost(kAppId, "ap-test", "bkt", false) + "/huge");
             req.AddHeader("host", "elsewhere.example");
             req.AddHeader("authorization", "forged");
             CopyResp resp;
             return m_op->Copy(req, &resp);
         }, nullptr},
    };
    for (const auto& t : transfers) {
        SCOPED_TRACE(t.name);
        Service().ClearRequests();
        // The download file is removed first, so each download writes a new file instead of
        // finding the previous one's.
        std::remove(Local("down").c_str());
        const ZidResult r = t.run();
        if (!r.IsSucc()) {
            ADD_FAILURE() << r.GetErrorMsg();
            continue;
        }
        if (t.key) EXPECT_EQ(Service().GetObject(StoreBucket(), t.key).value_or(""), data);
        if (t.key && std::string(t.key) == "obj") EXPECT_EQ(ReadFile(Local("down")), data);
        size_t parts = 0;
        for (const auto& rec : Service().Requests()) {
            // Host and Authorization must each appear exactly once on every request: the client's
            // value replaces the caller's, and is not sent beside it.
            for (const char* own : {"Host", "Authorization"}) {
                int lines = 0;
                for (const auto& h : rec.headers) lines += Poco::icompare(h.first, own) == 0;
                EXPECT_EQ(lines, 1) << own << " on " << rec.method << " " << rec.uri;
            }
            EXPECT_NE(rec.Header("Host"), "elsewhere.example") << rec.method << " " << rec.uri;
            // A request counts as a part if it is a download GET or its URI names a partNumber.
            parts += rec.uri.find("partNumber") != std::string::npos || rec.method == "GET";
        }
        EXPECT_GE(parts, 4u) << "the transfer was not made in parts";
    }
}

// A destination domain or intranet address of the configuration becomes, through a proxy, part
// of the request line: one holding a line break never gets there.
TEST_F(HeadInjectionTest, AConfiguredAddressCannotSplitTheRequestLineThroughAProxy) {
    std::mutex lock;
    std::vector<std::string> heads;
    // The canned server records every request head it receives and answers 200 with an empty body.
    // Any head recorded here means the injected address got through.
    CannedServer proxy([&](Poco::Net::StreamSocket& peer, const std::string& head) {
        {
            std::lock_guard<std::mutex> hold(lock);
            heads.push_back(head);
        }
        CannedServer::Send(peer, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    Poco::Net::HTTPClientSession::ProxyConfig via;
    via.host = "127.0.0.1";
    // The first ten characters of the canned server's DestDomain are skipped, and the rest is read
    // as the proxy's port.
    via.port = static_cast<Poco::UInt16>(std::stoi(proxy.DestDomain().substr(10)));
    Poco::Net::HTTPClientSession::setGlobalProxyConfig(via);
    // The global intranet settings are saved here. After the loop they are restored together with
    // the proxy configuration, so later tests do not inherit them.
    const bool use_intranet = ClientSettings::IsUseIntranet();
    const std::string intranet = ClientSettings::GetIntranetAddr();
    const std::string bad = "127.0.0.1\r\nX-Injected:1";
    struct Route {
        const char* name;
        std::function<void(ZidConfig&)> set;
    } routes[] = {
        {"destination domain", [&](ZidConfig& c) { c.SetDestDomain(bad); }},
        {"intranet address",
         [&](ZidConfig& c) {
             c.SetIsUseIntranet(true);
             c.SetIntranetAddr(bad);
         }},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.name);
        // Each route builds its own config and ObjectOp, so the bad address never touches m_config
        // or m_op.
        auto config = std::make_shared<ZidConfig>(kAppId, kAccessKey, kSecretKey, "ap-test");
        route.set(*config);
        ObjectOp op(config);
        std::istringstream in("0123456789");
        PutObjectByStreamReq req("bkt", "k", in);
        PutObjectByStreamResp resp;
        const ZidResult r = op.PutObject(req, &resp);
        EXPECT_FALSE(r.IsSucc());
        // The error message shows the bad address with CR and LF escaped as \x0D\x0A, and with the
        // rest in lower case.
        EXPECT_NE(r.GetErrorMsg().find("127.0.0.1\\x0D\\x0Ax-injected"), std::string::npos)
            << r.GetErrorMsg();
    }
    Poco::Net::HTTPClientSession::setGlobalProxyConfig(Poco::Net::HTTPClientSession::ProxyConfig());
    ClientSettings::SetIsUseIntranet(use_intranet);
    ClientSettings::SetIntranetAddr(intranet);
    // Refusal has to happen before connecting: the proxy must not see even one connection.
    EXPECT_EQ(proxy.Connections(), 0);
    std::lock_guard<std::mutex> hold(lock);
    // Each head the proxy received becomes its own failure, printed in full.
    for (const auto& head : heads) ADD_FAILURE() << "the proxy was sent:\n" << head;
}

// The token a transfer's requests carry is the one read with the keys that signed them, on
// every slice, part and part copy.
TEST_F(HeadInjectionTest, TransfersSendTheTokenOfTheirKeys) {
    ClientSettings::SetDownSliceSize(4096);
    // Three threads each fetch 4096-byte slices. The data is 4 × 4096 + 3 bytes, so a download
    // takes exactly 5 GETs.
    ClientSettings::SetDownThreadPoolSize(3);
    m_config->SetCredentials(kAccessKey, kSecretKey, "tok-1");
    const std::string data = RandomBytes(4 * 4096 + 3);
    Service().PutObject(StoreBucket(), "obj", data);
    struct Download {
        const char* name;
        std::function<ZidResult(const GetObjectByFileReq&, GetObjectByFileResp*)> run;
    } downloads[] = {
        {"multi-threaded", [this](const GetObjectByFileReq& req, GetObjectByFileResp* resp) {
             return m_op->MultiThreadDownload(req, resp, nullptr, false);
         }},
        {"resumable", [this](const GetObjectByFileReq& req, GetObjectByFileResp* resp) {
             return m_op->ResumableGetObject(req, resp, nullptr, false);
         }},
    };
    for (const auto& d : downloads) {
        SCOPED_TRACE(d.name);
        Service().ClearRequests();
        // Each download writes to a file named after its case, so the two downloads do not share a
        // file.
        GetObjectByFileReq req("bkt", "obj", Local(d.name));
        GetObjectByFileResp resp;
        const ZidResult r = d.run(req, &resp);
        ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
        EXPECT_EQ(ReadFile(Local(d.name)), data);
        size_t slices = 0;
        for (const auto& rec : Service().Requests()) {
            // Every request, whether a slice GET or any other request the download makes, must
            // carry the token set together with the signing keys.
            EXPECT_EQ(rec.Header("x-zid-security-token"), "tok-1") << rec.method << " " << rec.uri;
            slices += rec.method == "GET";
        }
        EXPECT_EQ(slices, 5u);
    }
    Service().ClearRequests();
    // The copy in parts reuses the same token. Its 5 part copies and the requests around them must
    // all carry it.
    ASSERT_TRUE(CopyInParts("", "").IsSucc());
    EXPECT_EQ(CountRequests("PUT", "partNumber"), 5u);
    for (const auto& rec : Service().Requests()) {
        EXPECT_EQ(rec.Header("x-zid-security-token"), "tok-1") << rec.method << " " << rec.uri;
    }
}

}  // namespace
}  // namespace zid_test
