/*
 * Tests for BaseOp in two parts. The first part covers how URLs, hosts and Host headers are built
 * from a configuration and from the process-wide ClientSettings, which a setting on the
 * configuration can override. The second part runs real exchanges against a loopback service,
 * against CannedServer instances that send fixed raw HTTP replies, and against an HTTPS variant of
 * the fixture. SettingsGuard snapshots the process-wide settings when it is built and restores
 * them on destruction, so each test that changes them constructs one before anything else. Neutral
 * clears those settings between table cases so each case starts from nothing.
 */
#include <gtest/gtest.h>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

#include "ClientSettings.h"
#include "support/CannedServer.h"
#include "support/LocalServiceFixture.h"
#include "ZidConfig.h"
#include "op/BaseOp.h"
#include "op/BucketOp.h"
#include "op/ServiceOp.h"
#include "request/BucketReq.h"
#include "request/ObjectReq.h"
#include "response/ObjectResp.h"

using namespace zuzezi_zid;
using zid_test::CannedServer;

namespace {

// Puts back every process-wide setting these tests change.
class SettingsGuard {
public:
    // Snapshots the five process-wide settings these tests change; the destructor writes them back
    // even when an ASSERT ends the test early.
    SettingsGuard()
        : m_dest(ClientSettings::GetDestDomain()),
          m_intranet(ClientSettings::IsUseIntranet()),
          m_intranet_addr(ClientSettings::GetIntranetAddr()),
          m_same_to_host(ClientSettings::IsDomainSameToHost()),
          m_dns(ClientSettings::IsUseDnsCache()) {}
    ~SettingsGuard() {
        ClientSettings::SetDestDomain(m_dest);
        ClientSettings::SetIsUseIntranet(m_intranet);
        ClientSettings::SetIntranetAddr(m_intranet_addr);
        ClientSettings::SetIsDomainSameToHost(m_same_to_host);
        ClientSettings::SetUseDnsCache(m_dns);
    }
    // Resets every guarded setting to empty or false so the next case depends only on what it sets
    // itself.
    static void Neutral() {
        ClientSettings::SetDestDomain("");
        ClientSettings::SetIsUseIntranet(false);
        ClientSettings::SetIntranetAddr("");
        ClientSettings::SetIsDomainSameToHost(false);
        ClientSettings::SetUseDnsCache(false);
    }

private:
    std::string m_dest;
    bool m_intranet;
    std::string m_intranet_addr;
    bool m_same_to_host;
    bool m_dns;
};

// Builds a configuration from defaults; an empty key, secret or region makes IsConfigValid false,
// as the sharing test checks.
std::shared_ptr<ZidConfig> MakeConfig(const std::string& region = "ap-x",
                                      const std::string& ak = "AKID",
                                      const std::string& sk = "SK") {
    return std::make_shared<ZidConfig>(0, ak, sk, region);
}

// Returns 1 or 0 instead of bool so callers can add up matches; strings of different lengths never
// match, and each char is cast to unsigned char before tolower.
int EqualsIgnoreCaseForTest(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return 0;
        }
    }
    return 1;
}

std::string UrlHost(const std::string& url) {
    const size_t start = url.find("://") + 3;
    return url.substr(start, url.find('/', start) - start);
}

// Builds a raw HTTP/1.1 reply with a matching Content-Length, a fixed "canned-id" request id and
// Connection: close. Any extra_headers must each end in CRLF. For example, Reply("200 OK", "ab")
// starts with "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n".
std::string Reply(const std::string& status_line, const std::string& body,
                  const std::string& extra_headers = "") {
    return "HTTP/1.1 " + status_line + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nx-zid-request-id: canned-id\r\n" + extra_headers + "Connection: close\r\n\r\n" + body;
}

}  // namespace

// ---- domains, hosts and URLs -------------------------------------------------

TEST(BaseOpDomainTest, UrlHostForEveryReplacement) {
    SettingsGuard guard;
    struct Case {
        const char* name;
        bool cfg_intranet;
        bool proc_intranet;
        bool cfg_dest;
        bool proc_dest;
        bool presigned;
        const char* url_host;
    };
    // Read across the table: an intranet address replaces the host only for non-presigned URLs,
    // and the configuration's address wins over the process's. A destination domain applies to
    // presigned URLs too, but loses to intranet on ordinary ones. The configuration's destination
    // domain beats the process-wide one.
    const Case cases[] = {
        {"nothing set", false, false, false, false, false, "b.host"},
        {"nothing set, presigned", false, false, false, false, true, "b.host"},
        {"config intranet", true, false, false, false, false, "10.0.0.1"},
        {"config intranet, presigned", true, false, false, false, true, "b.host"},
        {"process intranet", false, true, false, false, false, "10.0.0.2"},
        {"process intranet, presigned", false, true, false, false, true, "b.host"},
        {"config dest", false, false, true, false, false, "cfg.dest:81"},
        {"config dest, presigned", false, false, true, false, true, "cfg.dest:81"},
        {"process dest", false, false, false, true, false, "proc.dest:82"},
        {"process dest, presigned", false, false, false, true, true, "proc.dest:82"},
        {"intranet beats dest", true, true, true, true, false, "10.0.0.1"},
        {"dest for presigned with intranet", true, true, true, true, true, "cfg.dest:81"},
        {"config dest beats process dest", false, false, true, true, false, "cfg.dest:81"},
    };
    for (const auto& c : cases) {
        SettingsGuard::Neutral();
        auto config = MakeConfig();
        if (c.cfg_intranet) {
            config->SetIsUseIntranet(true);
            config->SetIntranetAddr("10.0.0.1");
        }
        if (c.cfg_dest) {
            config->SetDestDomain("cfg.dest:81");
        }
        // The configuration's setters also write the process-wide values; put those as the case says.
        ClientSettings::SetIsUseIntranet(c.proc_intranet);
        ClientSettings::SetIntranetAddr(c.proc_intranet ? "10.0.0.2" : "");
        ClientSettings::SetDestDomain(c.proc_dest ? "proc.dest:82" : "");
        BaseOp op(config);
        const std::string url = op.GetRealUrl("b.host", "/k", false, c.presigned);
        EXPECT_EQ(UrlHost(url), c.url_host) << c.name;
        EXPECT_EQ(url.substr(0, 7), "http://") << c.name;
    }
}

// With the DNS cache on, a plain-HTTP host name becomes its resolved address, as an IPv4 or
// bracketed IPv6 literal. Presigned and HTTPS URLs keep the name, and a destination domain
// replaces it in any case.
TEST(BaseOpDomainTest, DnsCacheReplacesThePlainHttpHost) {
    SettingsGuard guard;
    SettingsGuard::Neutral();
    ClientSettings::SetUseDnsCache(true);
    BaseOp op(MakeConfig());
    const std::string host = UrlHost(op.GetRealUrl("localhost", "/k", false));
    EXPECT_TRUE(host == "127.0.0.1" || host == "[::1]") << host;
    EXPECT_EQ(UrlHost(op.GetRealUrl("localhost", "/k", false, true)), "localhost");
    // An address in an HTTPS URL would have its certificate checked against the address.
    EXPECT_EQ(UrlHost(op.GetRealUrl("localhost", "/k", true)), "localhost");
    ClientSettings::SetDestDomain("dest:1");
    EXPECT_EQ(UrlHost(op.GetRealUrl("localhost", "/k", false)), "dest:1");
}

TEST(BaseOpDomainTest, PathIsNormalisedAndEncoded) {
    SettingsGuard guard;
    SettingsGuard::Neutral();
    BaseOp op(MakeConfig());
    struct Case {
        const char* path;
        const char* url;
    };
    // Paths are normalised and encoded. An empty path becomes "/" and a missing leading slash is
    // added. Space, '%', '+' and non-ASCII bytes are percent-encoded in upper-case hex, while '/'
    // stays as it is, including a doubled leading slash.
    const Case cases[] = {
        {"", "https://h/"},
        {"a", "https://h/a"},
        {"/a b", "https://h/a%20b"},
        {"/100%", "https://h/100%25"},
        {"/a+b", "https://h/a%2Bb"},
        {"/\xC3\xA9/x", "https://h/%C3%A9/x"},
        {"//lead", "https://h//lead"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(op.GetRealUrl("h", c.path, true), c.url) << c.path;
    }
}

TEST(BaseOpDomainTest, DefaultDomainInUse) {
    SettingsGuard guard;
    struct Case {
        const char* name;
        const char* region;
        bool cfg_intranet;
        bool proc_intranet;
        bool cfg_dest;
        bool proc_dest;
        bool expected;
    };
    // The default domain counts as in use only when the region is not "accelerate" and no intranet
    // address or destination domain is set, either on the configuration or process-wide.
    const Case cases[] = {
        {"plain", "ap-x", false, false, false, false, true},
        {"accelerate", "accelerate", false, false, false, false, false},
        {"config intranet", "ap-x", true, false, false, false, false},
        {"process intranet", "ap-x", false, true, false, false, false},
        {"config dest", "ap-x", false, false, true, false, false},
        {"process dest", "ap-x", false, false, false, true, false},
    };
    for (const auto& c : cases) {
        SettingsGuard::Neutral();
        auto config = MakeConfig(c.region);
        if (c.cfg_intranet) {
            config->SetIsUseIntranet(true);
            config->SetIntranetAddr("10.0.0.1");
        }
        if (c.cfg_dest) {
            config->SetDestDomain("cfg.dest");
        }
        ClientSettings::SetIsUseIntranet(c.proc_intranet);
        ClientSettings::SetIntranetAddr(c.proc_intranet ? "10.0.0.2" : "");
        ClientSettings::SetDestDomain(c.proc_dest ? "proc.dest" : "");
        EXPECT_EQ(BaseOp(config).IsDefaultDomainInUse(), c.expected) << c.name;
    }
}

TEST(BaseOpDomainTest, DefaultHostAndBackupSuffix) {
    BaseOp op(MakeConfig());
    const std::string primary = ClientSettings::BuildBucketHost(0, "ap-x", "b", false);
    const std::string backup = ClientSettings::BuildBucketHost(0, "ap-x", "b", true);
    // suffix is the part of the primary host after ".zid.ap-x", so cases can swap in other bucket
    // and region parts in front of it.
    const size_t suffix_at = primary.find(".zid.ap-x") + std::string(".zid.ap-x").size();
    const std::string suffix = primary.substr(suffix_at);
    struct Case {
        std::string host;
        bool is_default;
    };
    // A host is default only with a hyphenated region and the exact suffix at the end. The backup
    // form counts only when it coincides with the primary one.
    const Case cases[] = {
        {primary, true},
        {"b-7.zid.cn-south-2" + suffix, true},
        {"b.zid.apx" + suffix, false},            // a region without "-"
        {primary + ".evil", false},               // text after the suffix
        {"b.zid.ap-x" + backup.substr(suffix_at), primary == backup},
        {"nodot", false},
        {"b.other.ap-x" + suffix, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(op.IsDefaultHost(c.host), c.is_default) << c.host;
    }
    // ChangeHostSuffix turns a primary host into its backup form and leaves a host it does not
    // recognise unchanged.
    EXPECT_EQ(op.ChangeHostSuffix(primary), backup);
    EXPECT_EQ(op.ChangeHostSuffix("plain.host"), "plain.host");
}

TEST(BaseOpDomainTest, HostHeaderFollowsDomainSameToHost) {
    SettingsGuard guard;
    struct Case {
        const char* name;
        int cfg_same;  // -1 not set on the configuration
        bool proc_same;
        const char* dest;
        const char* host_header;
    };
    // The Host header becomes the destination domain when domain-same-to-host is on. A value set
    // on the configuration wins over the process-wide one, and with no destination domain the
    // bucket host stays.
    const Case cases[] = {
        {"off", -1, false, "d:1", "b.host"},
        {"process on", -1, true, "d:1", "d:1"},
        {"config off beats process on", 0, true, "d:1", "b.host"},
        {"config on", 1, false, "d:1", "d:1"},
        {"on without a destination domain", 1, true, "", "b.host"},
    };
    for (const auto& c : cases) {
        SettingsGuard::Neutral();
        auto config = MakeConfig();
        if (c.cfg_same >= 0) {
            config->SetIsDomainSameToHost(c.cfg_same == 1);
        }
        ClientSettings::SetIsDomainSameToHost(c.proc_same);
        ClientSettings::SetDestDomain(c.dest);
        EXPECT_EQ(BaseOp(config).GetHostHeader("b.host"), c.host_header) << c.name;
    }
}

TEST(BaseOpDomainTest, ConfigurationIsSharedNotCopied) {
    auto config = MakeConfig();
    {
        BaseOp first(config);
        BucketOp bucket(config);
        ServiceOp service(config);
        // Four owners: the test's pointer and one in each operation; all of them see the same
        // credentials after the change, and the count drops back to 1 once the operations go out
        // of scope.
        EXPECT_EQ(config.use_count(), 4);
        config->SetCredentials("NEWAK", "NEWSK", "token");
        EXPECT_EQ(first.GetAccessKey(), "NEWAK");
        EXPECT_EQ(bucket.GetSecretKey(), "NEWSK");
        EXPECT_EQ(service.GetSecurityToken(), "token");
    }
    EXPECT_EQ(config.use_count(), 1);
    EXPECT_TRUE(BaseOp(MakeConfig()).IsConfigValid());
    EXPECT_FALSE(BaseOp(MakeConfig("ap-x", "", "SK")).IsConfigValid());
    EXPECT_FALSE(BaseOp(MakeConfig("ap-x", "AKID", "")).IsConfigValid());
    EXPECT_FALSE(BaseOp(MakeConfig("")).IsConfigValid());
}

// ---- exchanges with the loopback service ------------------------------------

namespace {

// Fixture for exchanges with the loopback service. m_guard restores the process-wide settings
// after each test, and SetUp computes the bucket host that requests are addressed to.
class BaseOpActionTest : public zid_test::LocalServiceFixture {
protected:
    void SetUp() override {
        LocalServiceFixture::SetUp();
        m_bucket_host = ClientSettings::BuildBucketHost(0, "ap-x", "bkt", false);
    }

    // Each call builds a fresh BaseOp; with no argument it uses a new default configuration.
    BaseOp Op(const std::shared_ptr<ZidConfig>& config = MakeConfig()) const { return BaseOp(config); }

    ZidResult Put(const std::string& key, const std::string& data) {
        PutObjectReq req("bkt", key);
        BaseResp resp;
        // Sends data as an ordinary PUT of key in bucket "bkt", with the body check off.
        return Op().NormalAction(m_bucket_host, req.GetPath(), req, data, false, &resp);
    }

    // Bucket() gives the name under which the loopback service stores "bkt", which is what
    // Service().GetObject expects.
    std::string StoredBucket() const { return Bucket("bkt"); }

    SettingsGuard m_guard;
    std::string m_bucket_host;
};

// Feeds a stream that claims more bytes than it holds, as a file shrinking under the upload would.
class ShrinkingBuf : public std::streambuf {
public:
    // Measuring the stream reports the claimed length, not the real one. After seeking to the end,
    // tellg returns m_claimed; seeking back to a real position clears that. With "only-ten-b" and
    // 20, the size reads as 20 but only 10 bytes can be read.
    explicit ShrinkingBuf(std::string data, std::streamoff claimed)
        : m_data(std::move(data)), m_claimed(claimed) {
        // The get area points into m_data, which this object owns, so it stays valid for the
        // buffer's lifetime.
        setg(&m_data[0], &m_data[0], &m_data[0] + m_data.size());
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        if (dir == std::ios_base::end) {
            m_at_claimed_end = true;
            return pos_type(m_claimed + off);
        }
        if (dir == std::ios_base::cur && off == 0) {
            return m_at_claimed_end ? pos_type(m_claimed) : pos_type(gptr() - eback());
        }
        // Every other kind of seek fails, as an unseekable stream would.
        return pos_type(off_type(-1));
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        // A position beyond the real data fails; anything else moves the read pointer and forgets
        // the claimed end.
        if (pos > static_cast<pos_type>(m_data.size())) return pos_type(off_type(-1));
        m_at_claimed_end = false;
        setg(eback(), eback() + static_cast<off_type>(pos), egptr());
        return pos;
    }

private:
    std::string m_data;
    std::streamoff m_claimed;
    bool m_at_claimed_end = false;
};

}  // namespace

TEST_F(BaseOpActionTest, PutAndGetRoundTripIsSignedAndAddressed) {
    ZidResult put = Put("dir/a.txt", "hello");
    ASSERT_TRUE(put.IsSucc()) << put.GetErrorMsg();
    EXPECT_EQ(put.GetHttpStatus(), 200);
    EXPECT_FALSE(put.GetXZidRequestId().empty());
    EXPECT_EQ(Service().GetObject(StoredBucket(), "dir/a.txt").value_or("<none>"), "hello");

    GetObjectReq req("bkt", "dir/a.txt");
    GetObjectResp resp;
    std::ostringstream out;
    ZidResult got = Op().DownloadAction(m_bucket_host, req.GetPath(), req, &resp, out);
    ASSERT_TRUE(got.IsSucc()) << got.GetErrorMsg();
    EXPECT_EQ(out.str(), "hello");
    EXPECT_EQ(resp.GetContentLength(), 5u);
    EXPECT_EQ(got.GetXZidRequestId(), resp.GetXZidRequestId());

    // Both requests must carry valid signatures and be addressed to the bucket host.
    const auto requests = Service().Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_TRUE(r.signatureOk) << r.method;
        EXPECT_EQ(r.host, m_bucket_host);
    }
    EXPECT_EQ(requests[0].Header("Content-Length"), "5");
    // The GET carries either no Content-Length or a zero one.
    EXPECT_FALSE(requests[1].HasHeader("Content-Length") && requests[1].Header("Content-Length") != "0");
}

TEST_F(BaseOpActionTest, KeysTravelEncodedAndArriveIntact) {
    // Keys containing a space, '%', '+', multi-byte UTF-8, '?' and '#' each round-trip unchanged;
    // the last arrives whole, so neither '?' nor '#' is read as the start of a query or fragment.
    const char* keys[] = {"a b.txt", "100%", "a+b", "\xC3\xA9t\xC3\xA9/\xE4\xB8\xAD", "q?x=1#f"};
    for (const char* key : keys) {
        ZidResult r = Put(key, key);
        EXPECT_TRUE(r.IsSucc()) << key << ": " << r.GetErrorMsg();
        EXPECT_EQ(Service().GetObject(StoredBucket(), key).value_or("<none>"), key);
    }
    // Two leading slashes: one is dropped from the key, the other stays part of it.
    ZidResult r = Put("//lead", "x");
    EXPECT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_EQ(Service().Requests().back().path, "//lead");
}

TEST_F(BaseOpActionTest, PathWithoutLeadingSlashIsSignedAsSent) {
    PutObjectReq req("bkt", "a");
    BaseResp resp;
    // A path given as "a" goes out as "/a", and the signature still checks, so the client signs
    // the path it actually sends.
    ZidResult r = Op().NormalAction(m_bucket_host, "a", req, "x", false, &resp);
    EXPECT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    ASSERT_FALSE(Service().Requests().empty());
    EXPECT_TRUE(Service().Requests().back().signatureOk);
    EXPECT_EQ(Service().Requests().back().path, "/a");
}

TEST_F(BaseOpActionTest, ClientHeadersReplaceCallerSpellings) {
    PutObjectReq req("bkt", "k");
    // Caller spellings of Host and Content-Length are replaced by the client's own values. The
    // request's Content-MD5 wins over the one passed in the extra header map.
    req.AddHeader("host", "evil.example");
    req.AddHeader("CONTENT-LENGTH", "999");
    req.AddHeader("Content-MD5", "own");
    BaseResp resp;
    ZidResult r = Op().NormalAction(m_bucket_host, req.GetPath(), req, {{"Content-MD5", "extra"}},
                                    {}, "abc", false, &resp);
    // The caller's Content-MD5 is wrong on purpose: the service checks it and refuses.
    const auto recorded = Service().Requests();
    ASSERT_EQ(recorded.size(), 1u);
    int hosts = 0;
    int lengths = 0;
    // Headers are counted without regard to case, so any surviving caller spelling would raise a
    // count above 1.
    for (const auto& h : recorded[0].headers) {
        hosts += EqualsIgnoreCaseForTest(h.first, "Host");
        lengths += EqualsIgnoreCaseForTest(h.first, "Content-Length");
    }
    EXPECT_EQ(hosts, 1);
    EXPECT_EQ(lengths, 1);
    EXPECT_EQ(recorded[0].host, m_bucket_host);
    EXPECT_EQ(recorded[0].Header("Content-Length"), "3");
    EXPECT_EQ(recorded[0].Header("Content-MD5"), "own");
    (void)r;
}

TEST_F(BaseOpActionTest, SecurityTokenHeaderByKindOfRequest) {
    auto config = MakeConfig();
    config->SetCredentials("AKID", "SK", "tok-1");
    BaseOp op(config);
    PutObjectReq req("bkt", "k");
    req.AddHeader("x-zid-security-token", "caller");
    BaseResp resp;
    op.NormalAction(m_bucket_host, req.GetPath(), req, "x", false, &resp);
    // The trailing true moves the configured token into x-ci-security-token and leaves the
    // caller's x-zid-security-token in place; without that flag, the configured token overwrites
    // the caller's value.
    op.NormalAction(m_bucket_host, req.GetPath(), req, "x", false, &resp, true);
    const auto recorded = Service().Requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].Header("x-zid-security-token"), "tok-1");
    EXPECT_EQ(recorded[1].Header("x-ci-security-token"), "tok-1");
    EXPECT_EQ(recorded[1].Header("x-zid-security-token"), "caller");

    PutObjectReq plain("bkt", "k");
    plain.AddHeader("x-zid-security-token", "caller");
    // A configuration without a token leaves the caller's header as it was.
    Op().NormalAction(m_bucket_host, plain.GetPath(), plain, "x", false, &resp);
    EXPECT_EQ(Service().Requests().back().Header("x-zid-security-token"), "caller");
}

TEST_F(BaseOpActionTest, RefusedBeforeSending) {
    struct Case {
        const char* name;
        std::shared_ptr<ZidConfig> config;
        const char* header_name;
        const char* header_value;
        const char* message_part;
    };
    // An incomplete configuration, or CR, LF or NUL in a header, is refused locally with status
    // -1. The LF in the name is shown escaped as "\x0A" in the message.
    const Case cases[] = {
        {"no secret key", MakeConfig("ap-x", "AKID", ""), "x-zid-meta-a", "1",
         "Invalid access_key secret_key or region, please check your configuration"},
        {"no region", MakeConfig(""), "x-zid-meta-a", "1",
         "Invalid access_key secret_key or region, please check your configuration"},
        {"CR LF in a value", MakeConfig(), "x-zid-meta-a", "1\r\nx-zid-acl: public", "x-zid-meta-a"},
        {"LF in a name", MakeConfig(), "x-zid-meta-a\nb", "1",
         "Invalid header name (CR, LF or NUL in the name): x-zid-meta-a\\x0Ab"},
    };
    for (const auto& c : cases) {
        BaseOp op(c.config);
        PutObjectReq req("bkt", "k");
        req.AddHeader(c.header_name, c.header_value);
        BaseResp resp;
        std::istringstream in("abc");
        std::ostringstream out;
        // The same refusal must come from all three entry points, and nothing may reach the
        // service.
        const ZidResult results[] = {
            op.NormalAction(m_bucket_host, req.GetPath(), req, "abc", false, &resp),
            op.UploadAction(m_bucket_host, req.GetPath(), req, {}, {}, in, &resp),
            op.DownloadAction(m_bucket_host, req.GetPath(), req, &resp, out),
        };
        for (const auto& r : results) {
            EXPECT_FALSE(r.IsSucc()) << c.name;
            EXPECT_EQ(r.GetHttpStatus(), -1) << c.name;
            EXPECT_NE(r.GetErrorMsg().find(c.message_part), std::string::npos)
                << c.name << ": " << r.GetErrorMsg();
        }
    }
    EXPECT_TRUE(Service().Requests().empty());
}

// A request line without a method (" / HTTP/1.1") would come back as a 400 with no code or
// message, which tells the caller nothing.
TEST_F(BaseOpActionTest, RequestWithoutMethodIsRefusedBeforeSending) {
    // bare has no method of its own, and cleared has its method set to empty; both must be refused
    // by all three actions.
    BucketReq bare("bkt");
    ObjectReq cleared("bkt", "k");
    cleared.SetMethod("");
    const BaseReq* requests[] = {&bare, &cleared};
    for (const BaseReq* req : requests) {
        BaseResp resp;
        std::istringstream in("abc");
        std::ostringstream out;
        const ZidResult results[] = {
            Op().NormalAction(m_bucket_host, "/", *req, "", false, &resp),
            Op().UploadAction(m_bucket_host, "/k", *req, {}, {}, in, &resp),
            Op().DownloadAction(m_bucket_host, "/k", *req, &resp, out),
        };
        for (const auto& r : results) {
            EXPECT_FALSE(r.IsSucc());
            EXPECT_EQ(r.GetHttpStatus(), -1);
            EXPECT_NE(r.GetErrorMsg().find("no HTTP method"), std::string::npos) << r.GetErrorMsg();
        }
    }
    EXPECT_TRUE(Service().Requests().empty());
}

TEST_F(BaseOpActionTest, ServiceErrorDocumentFillsTheResult) {
    GetObjectReq req("bkt", "missing");
    std::ostringstream out;
    GetObjectResp resp;
    // A missing object gives 404 with the service's request id, and nothing is written to the
    // output stream.
    ZidResult r = Op().DownloadAction(m_bucket_host, req.GetPath(), req, &resp, out);
    EXPECT_FALSE(r.IsSucc());
    EXPECT_EQ(r.GetHttpStatus(), 404);
    EXPECT_FALSE(r.GetXZidRequestId().empty());
    EXPECT_EQ(out.str(), "");

    zid_local::Fault fault;
    fault.kind = zid_local::FaultKind::Status;
    fault.status = 503;
    fault.errorCode = "SlowDown";
    // A 503 sent without a request id must leave the result's id empty instead of carrying one
    // from an earlier answer.
    fault.withRequestId = false;
    Service().AddFault(fault);
    BaseResp put_resp;
    PutObjectReq put("bkt", "k");
    r = Op().NormalAction(m_bucket_host, put.GetPath(), put, "x", false, &put_resp);
    EXPECT_FALSE(r.IsSucc());
    EXPECT_EQ(r.GetHttpStatus(), 503);
    EXPECT_TRUE(r.GetXZidRequestId().empty());
    EXPECT_EQ(put_resp.GetHeaders().size(), 0u);  // a failure leaves the response alone
}

TEST_F(BaseOpActionTest, CannedAnswersToResults) {
    struct Case {
        const char* name;
        std::string reply;
        bool check_body;
        bool succ;
        int status;
        const char* message;
    };
    const std::string error_doc =
        "<Error><Code>InternalError</Code><Message>boom</Message><RequestId>rid</RequestId></Error>";
    // Against raw replies: a non-2xx text body becomes the message, and an error document gives
    // its Message. A 2xx error document fails either way; when the body is checked, the whole body
    // becomes the message. Garbage in a checked 2xx passes, and the request-id header is found
    // whatever its case.
    const Case cases[] = {
        {"plain-text 500", Reply("500 Internal Server Error", "backend down"), false, false, 500,
         "backend down"},
        {"error document 403", Reply("403 Forbidden", error_doc), false, false, 403, "boom"},
        {"2xx error document, checked", Reply("200 OK", error_doc), true, false, 200, error_doc.c_str()},
        // Unchecked, the response that does not read it still says it is a refusal.
        {"2xx error document, unchecked", Reply("200 OK", error_doc), false, false, 200, "boom"},
        {"2xx garbage, checked", Reply("200 OK", "not xml"), true, true, 200, ""},
        {"lower-cased request id", "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 3\r\n"
                                   "X-ZID-REQUEST-ID: canned-id\r\nConnection: close\r\n\r\nbad",
         false, false, 502, "bad"},
    };
    for (const auto& c : cases) {
        CannedServer server(c.reply);
        // Points every request at the canned server; m_guard puts the destination domain back
        // after the test.
        ClientSettings::SetDestDomain(server.DestDomain());
        PutObjectCopyReq req("bkt", "k");
        PutObjectCopyResp resp;
        ZidResult r = Op().NormalAction(m_bucket_host, req.GetPath(), req, "", c.check_body, &resp);
        EXPECT_EQ(r.IsSucc(), c.succ) << c.name;
        EXPECT_EQ(r.GetHttpStatus(), c.status) << c.name;
        EXPECT_EQ(r.GetErrorMsg(), c.message) << c.name;
        // The request id is checked only where one is promised: the 403 takes "rid" from its
        // document, and the others take the header value.
        if (c.succ || c.status != 200) {
            EXPECT_EQ(r.GetXZidRequestId(), c.status == 403 ? "rid" : "canned-id") << c.name;
        }
    }
}

TEST_F(BaseOpActionTest, DocumentActionFailsOnAnUnparsableAnswer) {
    CannedServer server(Reply("200 OK", "<html>proxy login</html>"));
    ClientSettings::SetDestDomain(server.DestDomain());
    InitMultiUploadReq req("bkt", "k");
    InitMultiUploadResp resp;
    // An answer that cannot be parsed as the expected document fails the call, and the raw body
    // becomes the message.
    ZidResult r = Op().DocumentAction(m_bucket_host, req.GetPath(), req, {}, {{"uploads", ""}}, "",
                                      false, &resp);
    EXPECT_FALSE(r.IsSucc());
    EXPECT_EQ(r.GetHttpStatus(), 200);
    EXPECT_EQ(r.GetErrorMsg(), "<html>proxy login</html>");

    CannedServer good(Reply("200 OK",
                            "<InitiateMultipartUploadResult><UploadId>u9</UploadId>"
                            "</InitiateMultipartUploadResult>"));
    ClientSettings::SetDestDomain(good.DestDomain());
    r = Op().DocumentAction(m_bucket_host, req.GetPath(), req, {}, {{"uploads", ""}}, "", false, &resp);
    EXPECT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_EQ(resp.GetUploadId(), "u9");
}

TEST_F(BaseOpActionTest, TransportFailures) {
    std::string closed_port;
    {
        // Binding port 0 picks a free local port; the socket closes at the end of the block, so
        // connecting to that port is refused.
        Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
        closed_port = "127.0.0.1:" + std::to_string(probe.address().port());
    }
    ClientSettings::SetDestDomain(closed_port);
    HeadObjectReq head("bkt", "k");
    BaseResp resp;
    ZidResult refused = Op().NormalAction(m_bucket_host, head.GetPath(), head, "", false, &resp);
    EXPECT_FALSE(refused.IsSucc());
    EXPECT_EQ(refused.GetHttpStatus(), -1);
    EXPECT_FALSE(refused.GetErrorMsg().empty());

    // This server does not answer within the request's 200 ms receive timeout; the elapsed-time
    // check shows the client stopped waiting on its own.
    CannedServer silent(Reply("200 OK", ""), 1500);
    ClientSettings::SetDestDomain(silent.DestDomain());
    head.SetRecvTimeoutInms(200);
    const auto start = std::chrono::steady_clock::now();
    ZidResult timed_out = Op().NormalAction(m_bucket_host, head.GetPath(), head, "", false, &resp);
    EXPECT_FALSE(timed_out.IsSucc());
    EXPECT_EQ(timed_out.GetHttpStatus(), -1);
    EXPECT_NE(timed_out.GetErrorMsg().find("Timeout"), std::string::npos) << timed_out.GetErrorMsg();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
}

TEST_F(BaseOpActionTest, DownloadRangesAndCompleteness) {
    const std::string data(100000, 'd');
    Service().PutObject(StoredBucket(), "big", data);

    // A range cannot match the whole object's MD5, so it is not checked against it.
    GetObjectReq ranged("bkt", "big");
    // A range answer is a 206 carrying exactly bytes 10 through 19.
    ranged.AddHeader("Range", "bytes=10-19");
    std::ostringstream part;
    GetObjectResp resp;
    ZidResult r = Op().DownloadAction(m_bucket_host, ranged.GetPath(), ranged, &resp, part);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_EQ(r.GetHttpStatus(), 206);
    EXPECT_EQ(part.str(), data.substr(10, 10));

    // The whole body is checked against its ETag.
    GetObjectReq whole("bkt", "big");
    std::ostringstream full;
    r = Op().DownloadAction(m_bucket_host, whole.GetPath(), whole, &resp, full);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_EQ(full.str(), data);

    zid_local::Fault cut;
    // The connection is dropped after 1000 bytes. Even with the MD5 check off, the short body must
    // fail the download.
    cut.kind = zid_local::FaultKind::CloseMidBody;
    cut.afterBytes = 1000;
    Service().AddFault(cut);
    std::ostringstream short_body;
    GetObjectReq unchecked("bkt", "big");
    unchecked.SetCheckMD5(false);
    r = Op().DownloadAction(m_bucket_host, unchecked.GetPath(), unchecked, &resp, short_body);
    EXPECT_FALSE(r.IsSucc());
    EXPECT_NE(r.GetErrorMsg(), "");
}

TEST_F(BaseOpActionTest, ChunkedDownloadIsNotIncomplete) {
    // A chunked body has no Content-Length and must not count as incomplete.
    CannedServer chunked(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nx-zid-request-id: c\r\n"
        "Connection: close\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
    ClientSettings::SetDestDomain(chunked.DestDomain());
    GetObjectReq req("bkt", "k");
    GetObjectResp resp;
    std::ostringstream out;
    ZidResult r = Op().DownloadAction(m_bucket_host, req.GetPath(), req, &resp, out);
    EXPECT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_EQ(out.str(), "hello world");

    // Content-Length promises 9 bytes but only 3 arrive before the close; the 1000 ms timeout
    // bounds the wait.
    CannedServer lying("HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\nabc");
    ClientSettings::SetDestDomain(lying.DestDomain());
    req.SetRecvTimeoutInms(1000);
    std::ostringstream short_out;
    r = Op().DownloadAction(m_bucket_host, req.GetPath(), req, &resp, short_out);
    EXPECT_FALSE(r.IsSucc());
}

TEST_F(BaseOpActionTest, UploadSendsTheRestOfTheStream) {
    std::istringstream in("skip:payload");
    // The upload starts at the stream's current position, so "skip:" is left out and the 7 bytes
    // of "payload" are sent.
    in.seekg(5);
    PutObjectReq req("bkt", "up");
    PutObjectResp resp;
    ZidResult r = Op().UploadAction(m_bucket_host, req.GetPath(), req, {}, {}, in, &resp);
    ASSERT_TRUE(r.IsSucc()) << r.GetErrorMsg();
    EXPECT_EQ(Service().GetObject(StoredBucket(), "up").value_or("<none>"), "payload");
    EXPECT_EQ(Service().Requests().back().Header("Content-Length"), "7");
    EXPECT_FALSE(resp.GetEtag().empty());
}

TEST_F(BaseOpActionTest, UploadRefusesStreamsItCannotMeasureOrThatRunShort) {
    PutObjectReq req("bkt", "up");
    PutObjectResp resp;

    std::istringstream failed("abc");
    // A stream already in a failed state is refused before anything is sent.
    failed.setstate(std::ios::failbit);
    ZidResult r = Op().UploadAction(m_bucket_host, req.GetPath(), req, {}, {}, failed, &resp);
    EXPECT_FALSE(r.IsSucc());
    EXPECT_NE(r.GetErrorMsg().find("failed state"), std::string::npos) << r.GetErrorMsg();
    EXPECT_TRUE(Service().Requests().empty());

    // A pipe-like stream cannot say how long it is.
    struct NoSeekBuf : std::streambuf {
        char data[3] = {'a', 'b', 'c'};
        NoSeekBuf() { setg(data, data, data + 3); }
    } no_seek;
    std::istream unmeasurable(&no_seek);
    r = Op().UploadAction(m_bucket_host, req.GetPath(), req, {}, {}, unmeasurable, &resp);
    EXPECT_FALSE(r.IsSucc());
    EXPECT_NE(r.GetErrorMsg().find("length is unknown"), std::string::npos) << r.GetErrorMsg();
    EXPECT_TRUE(Service().Requests().empty());

    // Claims 20 bytes but holds 10, so the body runs short and the upload fails without storing
    // the object.
    ShrinkingBuf buf("only-ten-b", 20);
    std::istream shrinking(&buf);
    req.SetRecvTimeoutInms(1500);
    r = Op().UploadAction(m_bucket_host, req.GetPath(), req, {}, {}, shrinking, &resp);
    EXPECT_FALSE(r.IsSucc());
    // The service records the abandoned request once it notices; wait so no later test sees it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Service().Requests().empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(Service().Requests().empty()) << "the service never noticed the abandoned upload";
    EXPECT_FALSE(Service().GetObject(StoredBucket(), "up").has_value());
}

namespace {

// The same exchange tests over HTTPS, using the fixture's certificates and HTTPS region.
class BaseOpHttpsTest : public zid_test::LocalServiceHttpsFixture {};

}  // namespace

TEST_F(BaseOpHttpsTest, RequestTlsSettingsReachTheExchange) {
    const std::string bucket_host = ClientSettings::BuildBucketHost(0, kHttpsRegion, "bkt", false);
    BaseOp op(MakeConfig());
    struct Case {
        const char* name;
        std::string ca;
        bool verify;
        int callback_result;
        bool succ;
        const char* message_part;
    };
    // A trusted CA succeeds. An unrelated CA fails when verifying and passes when not. A context
    // callback returning non-zero fails, and its code appears in the message.
    const Case cases[] = {
        {"trusted CA", CaFile(), true, 0, true, ""},
        {"unrelated CA", Certificates().otherCaFile, true, 0, false, ""},
        {"unrelated CA, not verified", Certificates().otherCaFile, false, 0, true, ""},
        {"context callback refuses", CaFile(), true, 5, false, "SSL_Ctx Callback Exception Code: 5"},
    };
    for (const auto& c : cases) {
        PutObjectReq req("bkt", "tls");
        req.SetHttps();
        req.SetCaLocation(c.ca);
        req.SetVerifyCert(c.verify);
        // The callback returns this value whenever it gets a context; the variable lives for the
        // whole iteration, which covers the call that uses it.
        int result_code = c.callback_result;
        req.SetSSLCtxCallback([](void* ctx, void* data) { return ctx ? *static_cast<int*>(data) : -1; },
                              &result_code);
        BaseResp resp;
        ZidResult r = op.NormalAction(bucket_host, req.GetPath(), req, "secret", false, &resp);
        EXPECT_EQ(r.IsSucc(), c.succ) << c.name << ": " << r.GetErrorMsg();
        // The empty fragment is always found, so only the failing callback case really checks the
        // message here.
        EXPECT_NE(r.GetErrorMsg().find(c.message_part), std::string::npos) << c.name;
        if (!c.succ) {
            EXPECT_EQ(r.GetHttpStatus(), -1) << c.name;
        }
    }
    // Some case stored "secret", which shows the successful cases reached the service over TLS.
    EXPECT_EQ(Service().GetObject(Bucket("bkt"), "tls").value_or("<none>"), "secret");
}

TEST_F(BaseOpActionTest, HostHeaderSentIsTheOneSigned) {
    struct Case {
        const char* name;
        int cfg_same;  // -1 not set on the configuration
        bool proc_same;
        bool expect_dest;
    };
    // Whether the Host header is the destination domain or the bucket host, the service must find
    // the signature valid for the header it received.
    const Case cases[] = {
        {"bucket host", -1, false, false},
        {"process-wide domain same to host", -1, true, true},
        {"configuration says no", 0, true, false},
        {"configuration says yes", 1, false, true},
    };
    for (const auto& c : cases) {
        ClientSettings::SetIsDomainSameToHost(c.proc_same);
        auto config = MakeConfig();
        if (c.cfg_same >= 0) config->SetIsDomainSameToHost(c.cfg_same == 1);
        Service().ClearRequests();
        HeadObjectReq req("bkt", "k");
        BaseResp resp;
        BaseOp(config).NormalAction(m_bucket_host, req.GetPath(), req, "", false, &resp);
        // An earlier test's abandoned upload may still be recorded late; look at the HEADs only.
        std::vector<zid_local::RecordedRequest> recorded;
        for (const auto& r : Service().Requests()) {
            if (r.method == "HEAD") recorded.push_back(r);
        }
        ASSERT_EQ(recorded.size(), 1u) << c.name;
        // DestDomain() is the fixture's address for the loopback service, which is the value
        // expected when domain-same-to-host applies.
        EXPECT_EQ(recorded[0].host, c.expect_dest ? DestDomain() : m_bucket_host) << c.name;
        EXPECT_TRUE(recorded[0].signatureOk) << c.name;
    }
}
