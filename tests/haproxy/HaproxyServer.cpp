/*
 * Runs a test haproxy: the constructor makes a temporary folder and calls TryStart up to five
 * times, stopping at its first true return. TryStart writes one PEM holding certificate and key,
 * plus a config bound to a fresh loopback port, checks the config with "-c", then starts haproxy.
 * Outcomes a retry cannot change (not installed, cannot run, config refused) also return true, so
 * only a failed process start is retried. Started() is judged by m_pid alone.
 */
#include "haproxy/HaproxyServer.h"

#include <fstream>

#include "support/LocalServiceCerts.h"
#include "support/ServerProcess.h"

namespace zid_test {

HaproxyServer::HaproxyServer(const Options& options) {
    m_folder = MakeTempFolder("zid-haproxy-");
    for (int attempt = 0; attempt < 5 && !TryStart(options); ++attempt) {
    }
}

HaproxyServer::~HaproxyServer() {
    Stop();
    RunQuiet("rm -rf " + ShellQuote(m_folder));
}

bool HaproxyServer::TryStart(const Options& options) {
    const std::string haproxy = InstalledProgram("haproxy");
    if (haproxy.empty()) {
        m_why = "haproxy is not installed";
        return true;  // nothing to try again
    }
    const std::string& dir = m_folder;
    // haproxy takes the certificate and its key from one file.
    const std::string pem = dir + "/server.pem";
    std::ofstream(pem, std::ios::trunc) << ReadWholeFile(options.certFile)
                                         << ReadWholeFile(options.keyFile);
    // Each attempt takes a new port rather than reusing the previous attempt's.
    m_port = FreeLoopbackPort();
    const std::string conf_path = dir + "/haproxy.cfg";
    std::ofstream conf(conf_path, std::ios::trunc);
    // Both the client and keep-alive timeouts take idleTimeout, so an idle client connection is
    // closed after that long.
    conf << "global\n  maxconn 256\n  tune.ssl.default-dh-param 2048\n"
         << "defaults\n  mode http\n  option http-keep-alive\n  timeout connect 5s\n"
         << "  timeout server 30s\n  timeout client " << options.idleTimeout << "\n"
         << "  timeout http-request 10s\n  timeout http-keep-alive " << options.idleTimeout
         << "\n"
         << "frontend front\n  bind 127.0.0.1:" << m_port << " ssl crt " << pem << "\n"
         << "  default_backend service\n"
         << "backend service\n  server local 127.0.0.1:" << options.backendPort << "\n";
    conf.close();

    const std::string log = dir + "/haproxy.log";
    // A config haproxy refuses is told apart from a start that fails here.
    const int checked = RunProcess({haproxy, "-c", "-f", conf_path}, log);
    // 127 or a negative result is read as haproxy not running at all, rather than as its verdict
    // on the config.
    if (checked == 127 || checked < 0) {
        m_why = "haproxy cannot be run: " + ReadWholeFile(log);
        return true;
    }
    if (checked != 0) {
        m_config_refused = true;
        m_why = "haproxy refused its config: " + ReadWholeFile(log);
        return true;
    }
    // "-db" keeps haproxy in the foreground, so m_pid is the process that Stop ends.
    m_pid = StartServerProcess({haproxy, "-db", "-f", conf_path}, m_port, log, &m_why);
    return m_pid > 0;
}

void HaproxyServer::Stop() {
    StopServerProcess(m_pid);
    // Reset so that Started() reads false once haproxy is stopped.
    m_pid = -1;
}

}  // namespace zid_test
