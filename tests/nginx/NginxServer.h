// An nginx of the test's own on a free loopback port: its own config, prefix, pid and logs in a
// temporary folder, serving (and taking WebDAV PUT and DELETE into) a folder of files.
#pragma once

#include <sys/types.h>

#include <string>

namespace zid_test {

class NginxServer {
public:
    struct Options {
        bool tls = false;
        std::string certFile;  // PEM, for TLS
        std::string keyFile;
        std::string keepaliveTimeout = "60s";  // nginx's keepalive_timeout arguments
    };

    // Starts nginx and waits until it accepts connections; Started() is false (with Why()) where
    // it cannot start here.
    explicit NginxServer(const Options& options);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool Started() const { return m_pid > 0; }
    const std::string& Why() const { return m_why; }
    std::string DestDomain() const { return "127.0.0.1:" + std::to_string(m_port); }
    // The folder nginx serves: an object "a/b" is the file Root() + "/a/b".
    std::string Root() const { return m_folder + "/www"; }
    std::string AccessLog() const;

private:
    bool TryStart(const Options& options);
    void Stop();

    std::string m_folder;
    std::string m_why;
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace zid_test
