// A server program of a test's own (nginx, haproxy) run as a child on a loopback port
// (include as "support/ServerProcess.h").
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zid_test {

// The path of an installed server program (looked for in the sbin and bin folders), or empty.
std::string InstalledProgram(const std::string& name);

// A loopback port free now; the server may still lose it to another process, and is then
// started again on another.
int FreeLoopbackPort();

// The whole file, or empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Runs `argv` (the program first) to its end with its output going to `log_file`; its exit
// status, or -1 when it could not run or was killed.
int RunProcess(const std::vector<std::string>& argv, const std::string& log_file);

// Runs `argv` (the program first) with its output going to `log_file`, and waits up to 10 s
// until 127.0.0.1:`port` accepts connections. Returns the child's pid, or -1 with *why set
// (and the log's text in it) when it ended or did not accept in time.
pid_t StartServerProcess(const std::vector<std::string>& argv, int port,
                         const std::string& log_file, std::string* why);

// Ends the child with SIGTERM and reaps it.
void StopServerProcess(pid_t pid);

}  // namespace zid_test
