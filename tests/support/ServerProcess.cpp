/*
 * Finds, launches and stops child programs for tests. Spawn forks and execs a program with stdout
 * and stderr appended to a log file. RunProcess waits for that child to finish. StartServerProcess
 * instead polls until the child's loopback port accepts a connection or the child dies.
 * StopServerProcess ends and reaps it.
 */
#include "support/ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

namespace zid_test {

std::string InstalledProgram(const std::string& name) {
    // Folders are tried in this order, and the first executable match wins.
    for (const char* folder : {"/usr/sbin/", "/usr/local/sbin/", "/usr/bin/"}) {
        const std::string path = folder + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

int FreeLoopbackPort() {
    // Port 0 lets the system choose. The probe socket closes on return, so the port is only known
    // free at that moment.
    Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
    return probe.address().port();
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

pid_t Spawn(const std::vector<std::string>& argv, const std::string& log_file) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int log = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        // execv does not search PATH, so argv[0] must be a path. If exec fails, the child exits
        // with 127 through _exit, which skips the parent's copied exit handlers.
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

}  // namespace

int RunProcess(const std::vector<std::string>& argv, const std::string& log_file) {
    const pid_t pid = Spawn(argv, log_file);
    if (pid < 0) return -1;
    int status = 0;
    // A child ended by a signal counts as -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

pid_t StartServerProcess(const std::vector<std::string>& argv, int port,
                         const std::string& log_file, std::string* why) {
    const pid_t pid = Spawn(argv, log_file);
    if (pid < 0) {
        *why = "fork failed";
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // A child that has already exited means the start failed, and its log says why.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            *why = argv[0] + " did not start: " + ReadWholeFile(log_file);
            return -1;
        }
        try {
            // A successful connect means the server is listening. The probe socket closes at the
            // end of this scope.
            Poco::Net::StreamSocket probe(Poco::Net::SocketAddress("127.0.0.1", port));
            return pid;
        } catch (...) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Killing and reaping on timeout leaves no stray or zombie child.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    *why = argv[0] + " did not accept connections: " + ReadWholeFile(log_file);
    return -1;
}

void StopServerProcess(pid_t pid) {
    // A pid from a failed start, -1, is ignored.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

}  // namespace zid_test
