// The library against nginx, over plain HTTP and TLS: downloads to a file and a stream, WebDAV
// uploads and deletes, the sliced download with 206 answers, and writes on kept connections
// that nginx ends. nginx checks no signatures; it serves and stores files.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "ClientSettings.h"
#include "ZidAPI.h"
#include "ZidConfig.h"
#include "api/ApiTestSupport.h"
#include "nginx/NginxServer.h"
#include "support/LocalServiceCerts.h"
#include "util/ConnectionPool.h"

using namespace zuzezi_zid;
using zid_test::Pattern;
using zid_test::ReadFile;
using zid_test::WriteFile;

namespace {

// The bucket name takes no part in where nginx keeps a file: Stored() puts a key straight under
// Root().
const char* kBucket = "real";

// True only when the file can be opened for reading; the tests use it to see that a delete removed
// the file nginx stored.
bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// One nginx per test, plain or TLS by the parameter; the library's process-wide settings as the
// test found them.
class NginxTest : public ::testing::TestWithParam<bool> {
protected:
    // Saves each process-wide setting the tests change so TearDown can put it back, and drops idle
    // pooled connections so that none left by an earlier test, to an earlier server, is reused
    // here.
    void SetUp() override {
        m_folder = zid_test::MakeTempFolder("zid-nginx-test-");
        m_saved_domain = ClientSettings::GetDestDomain();
        m_saved_slice = ClientSettings::GetDownSliceSize();
        m_saved_threads = ClientSettings::GetDownThreadPoolSize();
        m_saved_log = ClientSettings::GetLogLevel();
        ClientSettings::SetLogLevel(1);
        ConnectionPool::Instance().CloseIdle();
    }
    // The API goes first and idle connections are closed before nginx stops, so the pool keeps
    // nothing aimed at a server that no longer runs; the test's folder, with its certificates and
    // local copies, is removed last.
    void TearDown() override {
        m_api.reset();
        ConnectionPool::Instance().CloseIdle();
        m_nginx.reset();
        ClientSettings::SetDestDomain(m_saved_domain);
        ClientSettings::SetDownSliceSize(m_saved_slice);
        ClientSettings::SetDownThreadPoolSize(m_saved_threads);
        ClientSettings::SetLogLevel(m_saved_log);
        zid_test::RunQuiet("rm -rf " + zid_test::ShellQuote(m_folder));
    }

    // Starts nginx; false (the test skipped) where it cannot start.
    bool StartNginx(const std::string& keepalive_timeout = "60s") {
        zid_test::NginxServer::Options options;
        options.keepaliveTimeout = keepalive_timeout;
        options.tls = GetParam();
        // Over TLS, a certificate is made for the wildcard name "*.zid.ap-test" plus the primary
        // suffix, the form of the bucket host names the library builds for region ap-test.
        if (options.tls) {
            zid_test::RunQuiet("mkdir -p " + zid_test::ShellQuote(m_folder + "/certs"));
            m_certs = zid_test::MakeTestCertificates(
                m_folder + "/certs",
                {std::string("*.zid.ap-test") + ClientSettings::kPrimaryDomainSuffix});
            options.certFile = m_certs.certFile;
            options.keyFile = m_certs.keyFile;
        }
        // m_nginx is set even when nginx fails to start, so START_NGINX_OR_SKIP can read Why()
        // after a false return.
        m_nginx.reset(new zid_test::NginxServer(options));
        if (!m_nginx->Started()) return false;
        // Only a started server gets the library pointed at its loopback port; the API is made
        // after that, for region ap-test, to match the certificate's name.
        ClientSettings::SetDestDomain(m_nginx->DestDomain());
        m_api.reset(new ZidAPI(ZidConfig(1250000000, "AKID", "SK", "ap-test")));
        return true;
    }

    // The request over TLS, the certificate checked against the test's CA, when the test is.
    template <class Req>
    Req& Over(Req& req) const {
        // Plain runs leave the request as built; the same request is handed back so a call can
        // wrap it in place.
        if (GetParam()) {
            req.SetHttps();
            req.SetCaLocation(m_certs.caFile);
        }
        return req;
    }

    std::string Local(const std::string& name) const { return m_folder + "/" + name; }
    std::string Stored(const std::string& key) const { return m_nginx->Root() + "/" + key; }

    ZidResult PutFile(const std::string& key, const std::string& data) {
        // Each upload gets its own local file, up-1, up-2 and so on; the counter is incremented
        // once here, so the next line names the same file.
        WriteFile(Local("up-" + std::to_string(++m_files)), data);
        PutObjectByFileReq req(kBucket, key, Local("up-" + std::to_string(m_files)));
        PutObjectByFileResp resp;
        return m_api->PutObject(Over(req), &resp);
    }
    ZidResult PutStream(const std::string& key, const std::string& data) {
        std::istringstream in(data);
        PutObjectByStreamReq req(kBucket, key, in);
        PutObjectByStreamResp resp;
        return m_api->PutObject(Over(req), &resp);
    }
    ZidResult Delete(const std::string& key) {
        DeleteObjectReq req(kBucket, key);
        DeleteObjectResp resp;
        return m_api->DeleteObject(Over(req), &resp);
    }

    std::string m_folder;
    zid_test::TestCertificates m_certs;
    std::unique_ptr<zid_test::NginxServer> m_nginx;
    std::unique_ptr<ZidAPI> m_api;
    int m_files = 0;

private:
    std::string m_saved_domain;
    unsigned m_saved_slice = 0;
    unsigned m_saved_threads = 0;
    int m_saved_log = 0;
};

// A config nginx refuses is the test's fault, not the machine's.
#define START_NGINX_OR_SKIP(...)                                                         \
    if (!StartNginx(__VA_ARGS__)) {                                                      \
        if (m_nginx->Why().find("nginx.conf:") != std::string::npos) FAIL() << m_nginx->Why(); \
        GTEST_SKIP() << "nginx cannot be started here: " << m_nginx->Why();              \
    }

TEST_P(NginxTest, PutGetAndDeleteRoundTrip) {
    START_NGINX_OR_SKIP();
    const std::string data = Pattern(300000, 1);
    ZidResult put = PutFile("dir/obj", data);
    ASSERT_TRUE(put.IsSucc()) << put.GetHttpStatus() << " " << put.GetErrorMsg();
    // The stored file is read straight from nginx's folder, so this checks what nginx wrote, not
    // what the library reads back.
    EXPECT_TRUE(ReadFile(Stored("dir/obj")) == data);

    GetObjectByFileReq to_file(kBucket, "dir/obj", Local("got"));
    GetObjectByFileResp file_resp;
    ZidResult got = m_api->GetObject(Over(to_file), &file_resp);
    ASSERT_TRUE(got.IsSucc()) << got.GetHttpStatus() << " " << got.GetErrorMsg();
    EXPECT_TRUE(ReadFile(Local("got")) == data);

    const std::string other = Pattern(5000, 2);
    ZidResult put_stream = PutStream("dir/obj", other);  // over the first
    ASSERT_TRUE(put_stream.IsSucc()) << put_stream.GetErrorMsg();
    std::ostringstream out;
    GetObjectByStreamReq to_stream(kBucket, "dir/obj", out);
    GetObjectResp stream_resp;
    got = m_api->GetObject(Over(to_stream), &stream_resp);
    ASSERT_TRUE(got.IsSucc()) << got.GetHttpStatus() << " " << got.GetErrorMsg();
    // The second upload is 5000 bytes over 300000, so equality also shows that nothing of the
    // first remains past its end.
    EXPECT_TRUE(out.str() == other);

    ZidResult deleted = Delete("dir/obj");
    ASSERT_TRUE(deleted.IsSucc()) << deleted.GetErrorMsg();
    EXPECT_FALSE(Exists(Stored("dir/obj")));
    GetObjectByFileReq gone(kBucket, "dir/obj", Local("gone"));
    got = m_api->GetObject(Over(gone), &file_resp);
    // nginx answers a GET of the removed file with 404, and the failed result carries that status.
    EXPECT_EQ(got.GetHttpStatus(), 404);
}

TEST_P(NginxTest, SlicedDownloadTakesRangedAnswers) {
    START_NGINX_OR_SKIP();
    // 1000003 bytes in 65536-byte slices: 15 full slices cover 983040 bytes and a 16th holds the
    // last 16963, so the final slice is short.
    const std::string data = Pattern(1000003, 3);
    // Written straight into nginx's folder, so the object exists without an upload and only the
    // download's requests reach the log.
    WriteFile(Stored("big"), data);
    ClientSettings::SetDownSliceSize(64 * 1024);
    ClientSettings::SetDownThreadPoolSize(4);
    GetObjectByFileReq req(kBucket, "big", Local("big"));
    GetObjectByFileResp resp;
    ZidResult got = m_api->MultiGetObject(Over(req), &resp);
    ASSERT_TRUE(got.IsSucc()) << got.GetHttpStatus() << " " << got.GetErrorMsg();
    EXPECT_TRUE(ReadFile(Local("big")) == data);
    // 16 slices, each a partial answer.
    const std::string log = m_nginx->AccessLog();
    size_t partial = 0;
    // Counts the access-log lines for a GET of /big answered 206; each search starts one character
    // past the last match.
    for (size_t at = log.find("\"GET /big HTTP/1.1\" 206"); at != std::string::npos;
         at = log.find("\"GET /big HTTP/1.1\" 206", at + 1)) {
        ++partial;
    }
    // A slice fetched twice would push the count up, and a download in one whole answer would
    // leave it at zero.
    EXPECT_EQ(partial, 16u);
}

// nginx ends every kept connection that brings a request under closing/, unanswered: each
// write there is sent once more on a new connection and stored.
TEST_P(NginxTest, WritesOnAKeptConnectionNginxEndsAreSentOnceMore) {
    START_NGINX_OR_SKIP();
    WriteFile(Stored("seed"), "seed");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string key = "closing/obj" + std::to_string(round);
        const std::string data = Pattern(100000 + static_cast<size_t>(round), 4);
        // Even rounds upload from a file and the odd one from a stream, so rounds 0 and 2 go by
        // file and round 1 by stream.
        ZidResult put = round % 2 ? PutStream(key, data) : PutFile(key, data);
        EXPECT_TRUE(put.IsSucc()) << put.GetHttpStatus() << " " << put.GetErrorMsg();
        EXPECT_TRUE(ReadFile(Stored(key)) == data);
        // The delete also goes under closing/, so nginx ends it too and it must be sent again.
        ZidResult deleted = Delete(key);
        EXPECT_TRUE(deleted.IsSucc()) << deleted.GetHttpStatus() << " " << deleted.GetErrorMsg();
        EXPECT_FALSE(Exists(Stored(key)));
    }
}

// nginx closes an idle connection after a second; writes come near that moment, before and
// after it. Whichever side of the close each one lands on, it succeeds and reaches nginx.
TEST_P(NginxTest, WritesAsNginxClosesAnIdleConnectionSucceed) {
    START_NGINX_OR_SKIP("1s");
    // Pauses run from 20 ms under to 20 ms over the one-second keepalive_timeout, with 5 ms steps
    // nearest to it.
    const int pauses_ms[] = {980, 995, 1000, 1005, 1020};
    for (int pause : pauses_ms) {
        SCOPED_TRACE(pause);
        const std::string key = "idle" + std::to_string(pause);
        const std::string data = Pattern(20000, static_cast<unsigned>(pause));
        // The pause leaves the pooled connection idle for about nginx's timeout before the upload
        // uses it.
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        ZidResult put = PutFile(key, data);
        EXPECT_TRUE(put.IsSucc()) << put.GetHttpStatus() << " " << put.GetErrorMsg();
        EXPECT_TRUE(ReadFile(Stored(key)) == data);
        // A second pause, so the delete also meets a connection that nginx may be closing.
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        ZidResult deleted = Delete(key);
        EXPECT_TRUE(deleted.IsSucc()) << deleted.GetHttpStatus() << " " << deleted.GetErrorMsg();
        EXPECT_FALSE(Exists(Stored(key)));
    }
}

// Runs every test twice: false gives the name suffix Plain and no TLS, true gives Tls, and
// StartNginx and Over read the value back through GetParam().
INSTANTIATE_TEST_SUITE_P(PlainAndTls, NginxTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tls" : "Plain";
                         });

}  // namespace
