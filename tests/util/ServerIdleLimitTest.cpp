// A server that says how long it keeps an idle connection (Keep-Alive: timeout=N) has it given
// up by the client before then, not after the pool's own, longer limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/CannedServer.h"
#include "util/ConnectionPool.h"
#include "util/HttpSender.h"

using namespace zuzezi_zid;
using Clock = std::chrono::steady_clock;
using StringMap = std::map<std::string, std::string>;

namespace {

TEST(ServerIdleLimitTest, AKeptConnectionIsGivenUpBeforeTheServersKeepAliveTimeout) {
    struct Case {
        const char* keep_alive;
        int connections;  // for two requests one after the other
        int closed_within_ms;  // of the last answer; 0: not kept at all
    };
    // The parameters may come in any order, case and spacing; timeout=0 keeps nothing, so the
    // second GET needs a new connection.
    const Case cases[] = {
        {"timeout=2", 1, 2000},
        {"timeout=2, max=100", 1, 2000},
        {" Max=9 , Timeout=2", 1, 2000},
        {"timeout=0", 2, 0},
    };
    const auto saved_limit = ConnectionPool::Instance().GetIdleLimit();
    // The pool's own limit is set to 10 seconds, far above the server's 2, so a close within 2000
    // ms can come only from the server's limit; the saved limit is restored at the end.
    ConnectionPool::Instance().SetIdleLimit(std::chrono::seconds(10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep_alive);
        ConnectionPool::Instance().CloseIdle();
        // Written by the server callback and read by the waiting loop below, so they are atomic.
        std::atomic<int64_t> answered_at{0};
        std::atomic<int64_t> closed_at{0};
        const auto since = [] { return Clock::now().time_since_epoch().count(); };
        zid_test::CannedServer server([&](Poco::Net::StreamSocket& peer, std::string head) {
            for (; !head.empty(); head = zid_test::CannedServer::ReadHead(peer)) {
                zid_test::CannedServer::Send(peer, std::string("HTTP/1.1 200 OK\r\nKeep-Alive: ") +
                                                       c.keep_alive +
                                                       "\r\nContent-Length: 2\r\n\r\nok");
                // Updated after each answer, so it holds the time of the last one.
                answered_at = since();
            }
            // An empty head means the client ended the connection, which is the moment being
            // measured.
            closed_at = since();
        });
        const std::string url = "http://" + server.DestDomain() + "/k";
        for (int i = 0; i < 2; ++i) {
            StringMap resp_headers;
            std::string body, err;
            EXPECT_EQ(HttpSender::SendWithStringBody(nullptr, "GET", url, {},
                                                     {{"Host", server.DestDomain()}}, "", 5000,
                                                     5000, &resp_headers, &body, &err),
                      200)
                << err;
        }
        EXPECT_EQ(server.Connections(), c.connections);
        if (c.closed_within_ms == 0) continue;
        // Waits for the close of the kept connection, longer than it may take.
        const auto deadline = Clock::now() + std::chrono::milliseconds(3 * c.closed_within_ms);
        while (closed_at == 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (closed_at == 0) {
            ADD_FAILURE() << "the kept connection was not given up";
            continue;
        }
        // E.g. an answer at t and a close at t+1900 ms passes for timeout=2; a close after the
        // pool's 10 seconds would fail.
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(
                      Clock::duration(closed_at - answered_at))
                      .count(),
                  c.closed_within_ms);
        // The given-up connection has also left the pool.
        EXPECT_EQ(ConnectionPool::Instance().IdleCount(), 0u);
    }
    ConnectionPool::Instance().SetIdleLimit(saved_limit);
    ConnectionPool::Instance().CloseIdle();
}

}  // namespace
