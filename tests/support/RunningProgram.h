#pragma once

#include <string>
#include <vector>

namespace tsv::test {

// A program of the test's own (see CopySleepTo) run as a child process from an argument vector;
// killed and reaped when the object goes away.
class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::string>& argv);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    int Pid() const { return pid_; }
    // Waits up to `timeoutMs` for the process to end; true when it ended by SIGKILL.
    bool WaitKilled(int timeoutMs = 5000);
    // True while the process has not ended (it is reaped when it has).
    bool Running();

private:
    int pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// Copies /bin/sleep to `path` (mode 0755) so that a test can run a program of any name.
void CopySleepTo(const std::string& path);

// Waits until /proc shows `pid` running the executable `path` (exec may still be in progress
// right after spawning).
bool WaitUntilExecuted(int pid, const std::string& path, int timeoutMs = 5000);

} // namespace tsv::test
