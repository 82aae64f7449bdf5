// An haproxy of the test's own on a free loopback port, TLS on its front, passing requests to a
// plain HTTP server on loopback; its config and output in a temporary folder.
#pragma once

#include <sys/types.h>

#include <string>

namespace zid_test {

class HaproxyServer {
public:
    struct Options {
        int backendPort = 0;
        std::string certFile;  // PEM, the server certificate
        std::string keyFile;   // PEM, its key
        // How long haproxy keeps an idle client connection ("timeout http-keep-alive" and
        // "timeout client").
        std::string idleTimeout = "1s";
    };

    // Starts haproxy and waits until it accepts connections; Started() is false (with Why())
    // where it cannot start here. ConfigRefused() tells a config haproxy does not take.
    explicit HaproxyServer(const Options& options);
    ~HaproxyServer();
    HaproxyServer(const HaproxyServer&) = delete;
    HaproxyServer& operator=(const HaproxyServer&) = delete;

    bool Started() const { return m_pid > 0; }
    bool ConfigRefused() const { return m_config_refused; }
    const std::string& Why() const { return m_why; }
    std::string DestDomain() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    bool TryStart(const Options& options);
    void Stop();

    std::string m_folder;
    std::string m_why;
    bool m_config_refused = false;
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace zid_test
