// A kept connection that its server ends instead of answering the next request: what is sent
// once more on a new connection, from which kinds of body, and what fails. (A POST never goes
// on a kept connection.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <Poco/String.h>

#include "support/CannedServer.h"
#include "support/LocalServiceCerts.h"
#include "trsf/TransferHandler.h"
#include "util/ConnectionPool.h"
#include "util/HttpSender.h"

using namespace zuzezi_zid;
using Peer = Poco::Net::StreamSocket;
using StringMap = std::map<std::string, std::string>;

namespace {

// Used for both timeout arguments of every send.
const uint64_t kTimeout = 5000;

// Reads a body without being able to go back in it, as a pipe does.
class OneWayBuf : public std::streambuf {
public:
    // Only the get area is set and no seek member is overridden, so seeking fails and the stream
    // cannot be rewound; m_data is a member copy, so the pointers stay valid while the buffer
    // lives.
    explicit OneWayBuf(const std::string& data) : m_data(data) {
        char* p = &m_data[0];
        setg(p, p, p + m_data.size());
    }

private:
    std::string m_data;
};

// Searches after a CRLF so the request line cannot match; 17 is the length of
// "\r\ncontent-length:", and the offset holds in head since lowering keeps the length. A head
// without the field gives 0, e.g. a GET.
size_t ContentLength(const std::string& head) {
    const std::string lower = Poco::toLower(head);
    const size_t at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
}

// Stops early when the peer closes or fails, returning only the bytes that arrived.
std::string ReadBody(Peer& peer, size_t size) {
    std::string body(size, '\0');
    size_t got = 0;
    while (got < size) {
        const int n = peer.receiveBytes(&body[got], static_cast<int>(size - got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    body.resize(got);
    return body;
}

// Answers the first request of its first connection, then reads the next request whole and
// ends the connection without a word; every later connection answers each request it gets.
class ClosingServer {
public:
    ClosingServer()
        : m_server([this](Peer& peer, const std::string& head) { Serve(peer, head); }) {}

    std::string Domain() const { return m_server.DestDomain(); }
    int Connections() const { return m_server.Connections(); }
    // The requests answered on later connections: method and body.
    std::vector<std::pair<std::string, std::string>> Answered() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answered;
    }

private:
    void Serve(Peer& peer, std::string head) {
        // Only the first connection touches m_first_answered, so that flag needs no lock.
        const bool first = ++m_connection == 1;
        for (; !head.empty(); head = zid_test::CannedServer::ReadHead(peer)) {
            // The body is read before the connection ends, so the client has sent its whole
            // request and sees no answer instead of a failed write.
            const std::string body = ReadBody(peer, ContentLength(head));
            if (first && m_first_answered) return;  // the request read, the connection ends
            if (first) {
                m_first_answered = true;
            } else {
                std::lock_guard<std::mutex> lock(m_mutex);
                // The method is the text before the first space of the request line.
                m_answered.emplace_back(head.substr(0, head.find(' ')), body);
            }
            zid_test::CannedServer::Send(peer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        }
    }

    std::atomic<int> m_connection{0};
    bool m_first_answered = false;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_answered;
    zid_test::CannedServer m_server;
};

class SendAgainTest : public ::testing::Test {
protected:
    // Closing idle pooled connections before and after keeps one test from reusing another's kept
    // connection.
    void SetUp() override { ConnectionPool::Instance().CloseIdle(); }
    void TearDown() override { ConnectionPool::Instance().CloseIdle(); }
};

TEST_F(SendAgainTest, AnIdempotentRequestWithABodyThatGoesBackIsSentOnceMore) {
    const std::string data(200000, 'p');
    const std::string folder = zid_test::MakeTempFolder("zid-send-again-");
    const std::string file = folder + "/body";
    std::ofstream(file, std::ios::binary) << data;
    enum class Body { kNone, kMemory, kFile, kSeekable, kOneWay };
    struct Case {
        const char* name;
        const char* method;
        Body body;
        bool sent_again;
    };
    const Case cases[] = {
        {"PUT from memory", "PUT", Body::kMemory, true},
        {"PUT from a file", "PUT", Body::kFile, true},
        {"PUT from a stream that seeks", "PUT", Body::kSeekable, true},
        {"DELETE", "DELETE", Body::kNone, true},
        {"PUT from a stream that cannot go back", "PUT", Body::kOneWay, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty pool, so the GET below makes the one kept connection.
        ConnectionPool::Instance().CloseIdle();
        ClosingServer server;
        const std::string url = "http://" + server.Domain() + "/k";
        StringMap headers{{"Host", server.Domain()}};
        StringMap resp_headers;
        std::string resp_body, err;
        // This GET is answered and leaves its connection in the pool; the request after it goes on
        // that connection, which the server then ends.
        ASSERT_EQ(HttpSender::SendWithStringBody(nullptr, "GET", url, {}, headers, "", kTimeout,
                                                 kTimeout, &resp_headers, &resp_body, &err),
                  200)
            << err;

        const std::string body = c.body == Body::kNone ? "" : data;
        headers["Content-Length"] = std::to_string(body.size());
        auto handler = std::make_shared<TransferHandler>();
        // With room for twice the body, bytes counted on both sends would show as more than
        // body.size().
        handler->SetTotalSize(2 * body.size());  // room to show bytes counted twice
        std::ifstream from_file(file, std::ios::binary);
        std::stringstream seekable(data);
        OneWayBuf one_way_buf(data);
        std::istream one_way(&one_way_buf);
        std::istream* stream = c.body == Body::kFile       ? static_cast<std::istream*>(&from_file)
                               : c.body == Body::kSeekable ? &seekable
                               : c.body == Body::kOneWay   ? &one_way
                                                           : nullptr;
        err.clear();
        const int status =
            stream ? HttpSender::SendWithStreamBody(handler, c.method, url, {}, headers, *stream,
                                                    kTimeout, kTimeout, &resp_headers,
                                                    &resp_body, &err)
                   : HttpSender::SendWithStringBody(handler, c.method, url, {}, headers, body,
                                                    kTimeout, kTimeout, &resp_headers,
                                                    &resp_body, &err);
        const auto answered = server.Answered();
        if (c.sent_again) {
            EXPECT_EQ(status, 200) << err;
            // A second connection proves the request went again; exactly one answered request
            // shows it was not sent a third time.
            EXPECT_EQ(server.Connections(), 2);
            EXPECT_EQ(answered.size(), 1u);
            if (!answered.empty()) {
                EXPECT_EQ(answered[0].first, c.method);
                EXPECT_TRUE(answered[0].second == body) << "the body sent again differs";
            }
            // The bytes sent twice count once (the answer's two bytes count as well).
            if (!body.empty()) EXPECT_EQ(handler->GetTransferred(), body.size() + 2);
        } else {
            // A body that cannot be rewound is not sent again, so no new connection is opened and
            // the call returns -1.
            EXPECT_EQ(status, -1);
            EXPECT_EQ(server.Connections(), 1);
            EXPECT_TRUE(answered.empty());
        }
        if (c.body == Body::kOneWay) {
            EXPECT_NE(err.find("request body cannot be read again"), std::string::npos) << err;
        }
    }
    // Removes the folder holding the body file once all cases have run.
    zid_test::RunQuiet("rm -rf " + zid_test::ShellQuote(folder));
}

}  // namespace
