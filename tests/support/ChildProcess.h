#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tsv::test {

// A test peer run as a child process (argument vector, no shell). Its stdout is a pipe the test
// can read lines from; stderr goes to `stderrPath` when given. The child is ended (SIGTERM,
// then SIGKILL) and reaped when the object goes away.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& stderrPath = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of the child's stdout, without "\n"; throws when none comes in time.
    std::string ReadLine(std::chrono::milliseconds timeout);
    bool Running();
    // Sends SIGTERM, waits up to `grace`, then kills; returns the exit code (-1 when the child
    // ended by a signal or had to be killed). Later calls return -1.
    int Stop(std::chrono::milliseconds grace = std::chrono::seconds(2));
    int Pid() const { return pid_; }

private:
    int pid_ = -1;
    int stdout_ = -1;
    std::string buffer_;
};

// Waits until something accepts connections on 127.0.0.1:port; false after `timeout`.
bool WaitForListener(int port, std::chrono::milliseconds timeout);

} // namespace tsv::test
