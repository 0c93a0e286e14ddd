#include "ToolProcess.h"

#include "support/TempFolder.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tsv::test {

namespace {

pid_t Spawn(const std::vector<std::string>& args, int outFd, int errFd) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        throw std::runtime_error("cannot start " + args.at(0));
    return pid;
}

// Waits up to `seconds` for the child; kills it after that. Returns its exit code or -1.
int WaitFor(pid_t pid, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
    return RunProcess(argv, {.env = {}, .timeout = std::chrono::seconds(60)});
}

TServeProcess::TServeProcess(std::vector<std::string> args) {
    args.insert(args.begin(), "serve");
    args.insert(args.begin(), ServerTool());
    args.push_back("--listen");
    args.push_back("127.0.0.1:0");
    errPath_ = TempFileName();
    const int err = ::open(errPath_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = Spawn(args, pipeFds[1], err);
    ::close(pipeFds[1]);
    ::close(err);
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[256];
        const auto n = ::read(pipeFds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    const auto colon = line.rfind(':');
    if (line.rfind("listening on http://127.0.0.1:", 0) != 0 || colon == std::string::npos) {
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
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGTERM);
    const int code = WaitFor(pid_, 10);
    pid_ = -1;
    return code;
}

std::string TServeProcess::Log() {
    return ReadFile(errPath_);
}

} // namespace tsv::test
