#include "nginx/NginxServer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include "support/LocalServiceCerts.h"

namespace zid_test {

namespace {

std::string NginxBinary() {
    for (const char* path : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"}) {
        if (access(path, X_OK) == 0) return path;
    }
    return "";
}

// A port free now; nginx may still lose it to another process, and is then started again.
int FreePort() {
    Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
    return probe.address().port();
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

NginxServer::NginxServer(const Options& options) {
    m_folder = MakeTempFolder("zid-nginx-");
    RunQuiet("mkdir -p " + ShellQuote(Root()) + " && chmod 755 " + ShellQuote(m_folder));
    for (int attempt = 0; attempt < 5 && !TryStart(options); ++attempt) {
    }
}

NginxServer::~NginxServer() {
    Stop();
    RunQuiet("rm -rf " + ShellQuote(m_folder));
}

std::string NginxServer::AccessLog() const { return ReadAll(m_folder + "/access.log"); }

bool NginxServer::TryStart(const Options& options) {
    const std::string nginx = NginxBinary();
    if (nginx.empty()) {
        m_why = "nginx is not installed";
        return true;  // nothing to try again
    }
    m_port = FreePort();
    const std::string& dir = m_folder;
    std::ofstream conf(dir + "/nginx.conf", std::ios::trunc);
    // Workers of a master started as root would run as a user that cannot write our folder.
    if (geteuid() == 0) conf << "user root root;\n";
    conf << "worker_processes 1;\ndaemon off;\npid " << dir << "/nginx.pid;\nerror_log " << dir
         << "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
         << "  access_log " << dir << "/access.log;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        conf << "  " << temp << "_temp_path " << dir << "/" << temp << ";\n";
    }
    conf << "  types { }\n  default_type application/octet-stream;\n"
         << "  keepalive_timeout " << options.keepaliveTimeout << ";\n"
         << "  server {\n    listen 127.0.0.1:" << m_port << (options.tls ? " ssl" : "") << ";\n";
    if (options.tls) {
        conf << "    ssl_certificate " << options.certFile << ";\n    ssl_certificate_key "
             << options.keyFile << ";\n";
    }
    conf << "    root " << Root() << ";\n    client_max_body_size 0;\n"
         << "    dav_methods PUT DELETE;\n    create_full_put_path on;\n"
         // Objects under closing/ are served only as a connection's first request: a kept
         // connection is ended unanswered (444), as a server closing it idle just then does.
         << "    location /closing/ { if ($connection_requests != 1) { return 444; } }\n"
         << "  }\n}\n";
    conf.close();

    const pid_t pid = fork();
    if (pid == 0) {
        const std::string err = dir + "/error.log";
        const std::string conf_path = dir + "/nginx.conf";
        execl(nginx.c_str(), nginx.c_str(), "-p", dir.c_str(), "-e", err.c_str(), "-c",
              conf_path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) {
        m_why = "fork failed";
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            m_why = "nginx did not start: " + ReadAll(dir + "/error.log");
            return false;
        }
        try {
            Poco::Net::StreamSocket probe(Poco::Net::SocketAddress("127.0.0.1", m_port));
            m_pid = pid;
            return true;
        } catch (...) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    m_why = "nginx did not accept connections: " + ReadAll(dir + "/error.log");
    return false;
}

void NginxServer::Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);  // a fast shutdown of master and workers
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

}  // namespace zid_test
