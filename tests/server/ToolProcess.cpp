/*
 * Starts this build's tessivane-server for tests. RunTool runs it to completion under a 60-second
 * timeout. TServeProcess launches serve on a port the system picks, sends its stderr to a
 * temporary file and reads the port from the first line the server prints.
 */
#include "ToolProcess.h"

#include "support/TempFolder.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace tsv::test {

namespace {

// mkstemp fills in the X's and creates the file; only its name is kept, for the child's stderr.
std::string TempFileName() {
    std::string pattern = "/tmp/tsvtool-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    ::close(fd);
    return pattern;
}

} // namespace

std::string ServerTool() {
    return std::string(TESSIVANE_BIN_DIR) + "/tessivane-server";
}

ProcessResult RunTool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ServerTool()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    return RunProcess(argv, options);
}

TServeProcess::TServeProcess(std::vector<std::string> args) {
    // Inserting serve and then the binary at the front gives binary, serve, args.
    args.insert(args.begin(), "serve");
    args.insert(args.begin(), ServerTool());
    args.push_back("--listen");
    // Port 0 lets the system choose a free port.
    args.push_back("127.0.0.1:0");
    errPath_ = TempFileName();
    process_ = std::make_unique<ChildProcess>(args, errPath_);
    std::string line;
    try {
        line = process_->ReadLine(std::chrono::seconds(20));
    } catch (const std::exception&) {
    }
    const auto colon = line.rfind(':');
    if (line.rfind("listening on http://127.0.0.1:", 0) != 0 || colon == std::string::npos) {
        // Stopping before the throw keeps a half-started server from outliving the test.
        Stop();
        throw std::runtime_error("serve did not start: " + line + Log());
    }
    port_ = std::atoi(line.c_str() + colon + 1);
}

TServeProcess::~TServeProcess() {
    Stop();
    ::unlink(errPath_.c_str());
}

int TServeProcess::Stop() {
    return process_ ? process_->Stop(std::chrono::seconds(10)) : -1;
}

std::string TServeProcess::Log() {
    return ReadFile(errPath_);
}

} // namespace tsv::test
