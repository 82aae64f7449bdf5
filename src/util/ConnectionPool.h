#pragma once

// The process-wide pool of idle connections, internal to the library.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <Poco/Net/Session.h>

#include "util/HttpConnection.h"

namespace zuzezi_zid {

// Connects and TLS handshakes cost more than a small exchange itself, so every exchange takes
// an idle keep-alive connection from here and gives it back once done: requests one after
// another, the slices of a download and the parts of an upload share a few connections. Keys
// name everything that makes a connection different (scheme, host, port, and for TLS the
// verification, CA and peer name). A connection comes back only after its answer was read to
// its end and allowed keep-alive. Only a request a second copy does no more than the first
// (GET, HEAD, PUT, DELETE) takes one: a server may end a kept connection just as a request goes
// out, and such a request that fails there before any byte of the answer arrived is sent once
// more on a new connection when its body can be read again from the start. A POST goes on a new
// connection, and is never sent twice.
//
// Idle connections are closed when they reach the idle limit, or sooner where their server said
// it keeps them for less (they would be closed under a request otherwise), by
// a thread of the pool that sleeps until the earliest one is due, so that no socket lingers
// after the last transfer; the pool keeps a bounded number of them. A connection given back
// wakes the thread only when it falls due before the thread's next wake-up (a server's shorter
// limit, or a pool that stayed empty for a whole idle limit): requests one after another to
// one server never wake it. It is built once and never destroyed, like the library's other process-wide
// tables, so that a process may end while transfers still run; `exit` stops the closing
// thread first, so that it closes nothing while the HTTP library's own tables are destroyed.
class ConnectionPool {
public:
    static ConnectionPool& Instance();

    // A fit idle connection for the key, or null.
    std::unique_ptr<HttpConnection> Take(const std::string& key);
    // Keeps a connection that may carry another request, no longer than the idle limit nor
    // `server_limit` (taken from how long its server said it keeps it idle; none at all when
    // that is no time).
    void Give(const std::string& key, std::unique_ptr<HttpConnection> connection,
              std::chrono::milliseconds server_limit = std::chrono::milliseconds::max());

    // The last TLS session made for the key, to resume on a new connection (may be null).
    Poco::Net::Session::Ptr TlsSession(const std::string& key);
    void KeepTlsSession(const std::string& key, Poco::Net::Session::Ptr session);

    void SetIdleLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds GetIdleLimit() const;
    size_t IdleCount() const;
    // Closes every idle connection.
    void CloseIdle();

private:
    using Clock = std::chrono::steady_clock;
    struct Idle {
        std::string key;
        std::unique_ptr<HttpConnection> connection;
        Clock::time_point since;
        std::chrono::milliseconds server_limit;
    };

    ConnectionPool() = default;
    // When an idle connection falls due.
    Clock::time_point DueLocked(const Idle& idle) const {
        return idle.since + std::min(m_idle_limit, idle.server_limit);
    }
    // Moves what has been idle too long into `out`, to be closed outside the lock.
    void TakeExpired(Clock::time_point now, std::deque<Idle>* out);
    // Starts the closing thread in this process, once; called with the lock held.
    void StartReaperLocked();
    // The closing thread's loop.
    void Reap();
    static void StopReaper();
    // Fork handlers: the lock is not held by another thread across the fork, and the child
    // starts without the parent's connections.
    static void BeforeFork();
    static void AfterForkInParent();
    static void AfterForkInChild();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;     // the earliest expiry or the limit changed, or exit
    std::condition_variable m_stopped;  // the closing thread has ended
    // When the closing thread wakes by itself next; max while it waits to be woken.
    Clock::time_point m_reaper_due = Clock::time_point::max();
    bool m_given = false;  // a connection came back since the thread last looked
    int m_reaper_pid = 0;               // of the process that started the closing thread
    bool m_reaper_running = false;
    bool m_stopping = false;
    std::deque<Idle> m_idle;  // oldest first
    std::map<std::string, Poco::Net::Session::Ptr> m_tls_sessions;
    std::chrono::milliseconds m_idle_limit{10000};
};

}  // namespace zuzezi_zid
