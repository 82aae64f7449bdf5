#include "nginx/NginxServer.h"

#include <unistd.h>

#include <fstream>

#include "support/LocalServiceCerts.h"
#include "support/ServerProcess.h"

namespace zid_test {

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

std::string NginxServer::AccessLog() const { return ReadWholeFile(m_folder + "/access.log"); }

bool NginxServer::TryStart(const Options& options) {
    const std::string nginx = InstalledProgram("nginx");
    if (nginx.empty()) {
        m_why = "nginx is not installed";
        return true;  // nothing to try again
    }
    m_port = FreeLoopbackPort();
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

    const std::string err = dir + "/error.log";
    m_pid = StartServerProcess({nginx, "-p", dir, "-e", err, "-c", dir + "/nginx.conf"}, m_port,
                               err, &m_why);
    return m_pid > 0;
}

void NginxServer::Stop() {
    StopServerProcess(m_pid);  // a fast shutdown of master and workers
    m_pid = -1;
}

}  // namespace zid_test
