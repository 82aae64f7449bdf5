// The sender writes request heads itself; they must be the bytes the HTTP library would send,
// and only heads that say what their fields say go out.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/String.h>

#include "support/CannedServer.h"
#include "support/LogCapture.h"
#include "util/HttpSender.h"
#include "util/RequestHead.h"

using namespace zuzezi_zid;
using zid_test::CannedServer;

TEST(RequestHeadTest, HeadIsWhatTheHttpLibraryWrites) {
    using Fields = std::vector<std::pair<std::string, std::string>>;
    const std::vector<std::pair<std::string, Fields>> cases = {
        {"GET", {}},
        {"GET", {{"Host", "b-1.example"}, {"Authorization", "q-sign-algorithm=sha1&q-ak=A"}}},
        {"PUT", {{"Host", "h"}, {"Content-Length", "4096"}, {"x-zid-meta-a", "1"},
                 {"x-zid-meta-a", "2"}, {"Content-MD5", "AAAA=="}, {"Empty", ""}}},
        {"HEAD", {{"Range", "bytes=0-1"}, {"user-agent", "u v"}}},
    };
    for (const auto& c : cases) {
        Poco::Net::HTTPRequest request(c.first, "/dir/a%20b?uploads&partNumber=1",
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        for (const auto& f : c.second) request.add(f.first, f.second);
        request.setKeepAlive(c.first != "HEAD");
        std::ostringstream library;
        request.write(library);
        EXPECT_EQ(RequestHeadText(request), library.str());
    }
}

namespace {

using StringMap = std::map<std::string, std::string>;

// What a server saw of one exchange: the heads that came, and how many connections.
struct Seen {
    std::mutex lock;
    std::vector<std::string> heads;
};

int CountLines(const std::string& head, const std::string& name) {
    int n = 0;
    for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        if (Poco::icompare(head.substr(at + 2, name.size() + 1), name + ":") == 0) ++n;
    }
    return n;
}

}  // namespace

// The sender refuses, before it connects, a head that would not say what its fields say,
// whoever built the fields; the message names the field.
TEST(RequestHeadTest, TheSenderRefusesHeadsThatWouldSplitOrReframe) {
    struct Case {
        const char* name;
        std::string method;
        StringMap headers;
        std::string body;
        const char* refusal;  // part of the message; null when the request goes out
    };
    const StringMap host = {{"Host", "h.example"}};
    auto with = [&host](StringMap extra) {
        extra.insert(host.begin(), host.end());
        return extra;
    };
    const std::vector<Case> cases = {
        {"CRLF in a value", "GET", with({{"Authorization", "a\r\nX-Injected: 1"}}), "",
         "Authorization"},
        {"LF in a name", "GET", with({{"X-A\nX-Injected", "1"}}), "", "X-A\\x0AX-Injected"},
        // Signed, the name is in Authorization's value too: the fault is the name's.
        {"LF in a signed name", "GET",
         with({{"Authorization", "q-header-list=x-a\nb"}, {"x-a\nb", "1"}}), "",
         "Invalid header name (CR, LF or NUL in the name): x-a\\x0Ab"},
        {"CR in a signed name", "GET",
         with({{"Authorization", "q-header-list=x-a\rb"}, {"x-a\rb", "1"}}), "",
         "Invalid header name (CR, LF or NUL in the name): x-a\\x0Db"},
        {"NUL in a name", "GET", with({{std::string("X-A\0b", 5), "1"}}), "",
         "Invalid header name (CR, LF or NUL in the name): X-A\\x00b"},
        {"a colon in a name", "GET", with({{"X-A: b", "1"}}), "", "X-A: b"},
        {"an empty name", "GET", with({{"", "1"}}), "", "not a token"},
        {"NUL in a value", "GET", with({{"X-A", std::string("a\0b", 3)}}), "", "X-A"},
        {"a control byte", "GET", with({{"X-A", "a\x1b[2J"}}), "", "X-A"},
        {"a method that is no token", "GET / HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET", host, "",
         "method"},
        {"chunked beside a length", "PUT",
         with({{"Transfer-Encoding", "chunked"}, {"Content-Length", "3"}}), "abc",
         "Transfer-Encoding"},
        {"a length the body does not have", "GET", with({{"Content-Length", "5"}}), "",
         "Content-Length"},
        {"two lengths", "PUT", with({{"Content-Length", "3"}, {"content-length", "30"}}), "abc",
         "Content-Length"},
        {"two hosts", "GET", {{"Host", "a.example"}, {"host", "b.example"}}, "", "Host"},
        {"no Host: the library writes the head", "GET", {{"X-A", "a\r\nX-Injected: 1"}}, "",
         "X-A"},
        // Unframed, the body's bytes would be read as the next request, or be lost.
        {"a body without a length", "PUT", host, "abc", "Content-Length"},
        {"a DELETE's body without a length", "DELETE", host, "abc", "Content-Length"},
        {"a tab and bytes above ASCII", "GET", with({{"X-A", "a\tb \xc3\xa9"}}), "", nullptr},
        {"an empty body without a length", "PUT", host, "", nullptr},
        {"the same host twice", "GET", {{"Host", "a.example"}, {"host", "a.example"}}, "",
         nullptr},
        {"a length that is the body's", "PUT", with({{"Content-Length", "3"}}), "abc", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        CannedServer server([&seen](Poco::Net::StreamSocket& peer, const std::string& head) {
            {
                std::lock_guard<std::mutex> lock(seen.lock);
                seen.heads.push_back(head);
            }
            CannedServer::Send(peer, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        });
        StringMap resp_headers;
        std::string err_body, err;
        std::ostringstream out;
        uint64_t received = 0;
        const int status = HttpSender::SendRequest(
            nullptr, c.method, "http://" + server.DestDomain() + "/k", {}, c.headers, c.body,
            2000, 2000, &resp_headers, &err_body, out, &err, &received);
        std::lock_guard<std::mutex> lock(seen.lock);
        if (c.refusal) {
            EXPECT_EQ(status, -1);
            EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
            EXPECT_EQ(server.Connections(), 0);
            EXPECT_TRUE(seen.heads.empty());
        } else {
            EXPECT_EQ(status, 200) << err;
            ASSERT_EQ(seen.heads.size(), 1u);
            EXPECT_EQ(CountLines(seen.heads[0], "Host"), 1) << seen.heads[0];
            EXPECT_LE(CountLines(seen.heads[0], "Content-Length"), 1) << seen.heads[0];
        }
    }
}

// A body whose size the sender cannot tell in advance goes out only under a Content-Length the
// caller gave: without one a PUT's went out unframed, a GET's was dropped.
TEST(RequestHeadTest, AStreamedBodyGoesOutOnlyWithItsLength) {
    struct Case {
        const char* method;
        std::string body;
        StringMap headers;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"PUT", "abc", {{"Host", "h.example"}}, true},
        {"GET", "abc", {{"Host", "h.example"}}, true},
        {"PUT", "abc", {{"Host", "h.example"}, {"Content-Length", "3"}}, false},
        {"PUT", "", {{"Host", "h.example"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " [" + c.body + "] " +
                     std::to_string(c.headers.size()) + " fields");
        Seen seen;
        CannedServer server([&seen](Poco::Net::StreamSocket& peer, const std::string& head) {
            std::string request = head;
            const size_t at = head.find("Content-Length: ");
            if (at != std::string::npos) {
                std::string body(std::stoul(head.substr(at + 16)), '\0');
                if (!body.empty()) peer.receiveBytes(&body[0], static_cast<int>(body.size()));
                request += body;
            }
            {
                std::lock_guard<std::mutex> lock(seen.lock);
                seen.heads.push_back(request);
            }
            CannedServer::Send(peer, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        });
        std::istringstream body(c.body);
        StringMap resp_headers;
        std::string err;
        std::ostringstream out;
        const int status = HttpSender::SendRequest(
            nullptr, c.method, "http://" + server.DestDomain() + "/k", {}, c.headers, body, 2000,
            2000, &resp_headers, out, &err);
        std::lock_guard<std::mutex> lock(seen.lock);
        if (c.refused) {
            EXPECT_EQ(status, -1);
            EXPECT_NE(err.find("Content-Length"), std::string::npos) << err;
            EXPECT_EQ(server.Connections(), 0);
        } else {
            EXPECT_EQ(status, 200) << err;
            ASSERT_EQ(seen.heads.size(), 1u);
            EXPECT_EQ(seen.heads[0].substr(seen.heads[0].find("\r\n\r\n") + 4), c.body);
        }
    }
}

// Through a proxy the URL's host is written into the request line (and a CONNECT's); a host
// that would split or reframe that line is refused before anything is sent, and the message
// shows it.
TEST(RequestHeadTest, AUrlHostThatWouldSplitAProxysRequestLineIsRefused) {
    Seen seen;
    CannedServer proxy([&seen](Poco::Net::StreamSocket& peer, const std::string& head) {
        {
            std::lock_guard<std::mutex> lock(seen.lock);
            seen.heads.push_back(head);
        }
        CannedServer::Send(peer, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    Poco::Net::HTTPClientSession::ProxyConfig config;
    config.host = "127.0.0.1";
    config.port = static_cast<Poco::UInt16>(std::stoi(proxy.DestDomain().substr(10)));
    Poco::Net::HTTPClientSession::setGlobalProxyConfig(config);
    struct Case {
        const char* url;
        const char* shown;  // part of the message; null when the request goes out
    } cases[] = {
        {"http://a\r\nX-Injected:1/k", "a\\x0D\\x0Ax-injected"},
        {"http://a\nX-Injected:1/k", "a\\x0Ax-injected"},
        {"https://a\r\nX-Injected:1/k", "a\\x0D\\x0Ax-injected"},
        {"http://a b:1/k", "[a b]"},
        {"http://a\tb:1/k", "a\\x09b"},
        {"http://a\x7f" "b:1/k", "a\\x7Fb"},
        {"http://plain.example:1/k", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const int connections = proxy.Connections();
        StringMap resp_headers;
        std::string err_body, err;
        std::ostringstream out;
        uint64_t received = 0;
        zid_test::LogCapture log;
        const int status =
            HttpSender::SendRequest(nullptr, "GET", c.url, {}, {{"Host", "h.example"}}, "", 2000,
                                    2000, &resp_headers, &err_body, out, &err, &received);
        std::lock_guard<std::mutex> lock(seen.lock);
        if (c.shown) {
            EXPECT_EQ(status, -1);
            // Nor does the host split the log.
            for (std::string line : log.All()) {
                if (!line.empty() && line.back() == '\n') line.pop_back();
                EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
            }
            EXPECT_NE(err.find(c.shown), std::string::npos) << err;
            EXPECT_EQ(proxy.Connections(), connections);
        } else {
            EXPECT_EQ(status, 200) << err;
            ASSERT_FALSE(seen.heads.empty());
            EXPECT_EQ(seen.heads.back().substr(0, seen.heads.back().find("\r\n")),
                      "GET http://plain.example:1/k HTTP/1.1");
        }
    }
    Poco::Net::HTTPClientSession::setGlobalProxyConfig(Poco::Net::HTTPClientSession::ProxyConfig());
}

// A value is read many bytes at a time; the verdict must be a byte-by-byte reading's wherever
// the byte stands, in values long and short.
TEST(RequestHeadTest, AValueIsRefusedForAControlByteWhereverItStands) {
    EXPECT_TRUE(IsHeaderValue(""));
    for (size_t length = 1; length <= 40; ++length) {
        for (size_t at = 0; at < length; ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string value(length, 'a');
                value[at] = static_cast<char>(byte);
                const bool control = (byte < 0x20 && byte != '\t') || byte == 0x7f;
                if (IsHeaderValue(value) == control) {
                    ADD_FAILURE() << "byte " << byte << " at " << at << " of " << length;
                    return;
                }
            }
        }
    }
}

// The sender's own fields are known in any case, and only by their whole names.
TEST(RequestHeadTest, FramingFieldsAreKnownInAnyCaseAndOnlyByTheirWholeName) {
    struct Case {
        StringMap fields;
        const char* fault;  // part of the message; null when the fields may go out
    };
    const uint64_t three = 3;
    const std::vector<Case> cases = {
        {{{"CONTENT-LENGTH", "5"}}, "disagrees"},
        {{{"cOnNeCtIoN", "close"}}, "client's own"},
        {{{"EXPECT", "100-continue"}}, "client's own"},
        {{{"transfer-ENCODING", "chunked"}}, "client's own"},
        {{{"HOST", "a"}, {"host", "b"}}, "Conflicting Host"},
        // Each beside the body's true length: taken for a length, it would disagree with it.
        {{{"Content_Length", "5"}, {"content-length", "3"}}, nullptr},
        {{{"Content-Lengths", "5"}, {"content-length", "3"}}, nullptr},
        {{{"Connections", "x"}, {"Expects", "x"}, {"Hosts", "x"}, {"content-length", "3"}},
         nullptr},
        {{{"Transfer-Encodin", "x"}, {"Conne-tion", "x"}, {"content-length", "3"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.begin()->first);
        const std::string fault = RequestFieldFault("PUT", c.fields, &three);
        if (c.fault) {
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        } else {
            EXPECT_EQ(fault, "");
        }
    }
    EXPECT_TRUE(IsSingleField("HOST"));
    EXPECT_TRUE(IsSingleField("content-length"));
    EXPECT_FALSE(IsSingleField("Host-"));
    EXPECT_FALSE(IsSingleField("Content-MD5"));
}
