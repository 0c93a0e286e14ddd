#pragma once

#include "support/ChildProcess.h"
#include "support/RunProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace tsv::test {

// The tessivane-server executable of this build.
std::string ServerTool();

// Runs the tool with `args` as a child process and waits for it.
ProcessResult RunTool(const std::vector<std::string>& args);

// `tessivane-server serve` running in the background; stopped with SIGTERM when it goes away.
class TServeProcess {
public:
    // Starts it with "--listen 127.0.0.1:0" added and waits for its "listening on" line.
    explicit TServeProcess(std::vector<std::string> args);
    ~TServeProcess();
    TServeProcess(const TServeProcess&) = delete;
    TServeProcess& operator=(const TServeProcess&) = delete;

    int Port() const { return port_; }
    int Pid() const { return process_ ? process_->Pid() : -1; }
    // Sends SIGTERM and returns the exit code (-1 when it had to be killed).
    int Stop();
    // What it wrote to stderr (complete after Stop).
    std::string Log();

private:
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
    std::string errPath_;
};

} // namespace tsv::test
