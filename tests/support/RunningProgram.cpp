/*
 * Spawns a program with this process's environment and standard streams, tracks whether it has
 * ended, and waits until a given executable appears in /proc. Running polls without blocking and
 * keeps the status once the child is reaped; WaitKilled and the destructor rely on that.
 */
#include "support/RunningProgram.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tsv::test {

RunningProgram::RunningProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // PATH is not searched, so argv[0] must be a path; pid_ is set only when the spawn succeeds.
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + argv.at(0));
    pid_ = pid;
}

RunningProgram::~RunningProgram() {
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
    }
}

bool RunningProgram::Running() {
    if (reaped_)
        return false;
    // status_ comes from the single successful reap; later calls answer from reaped_ without
    // waiting again.
    if (::waitpid(pid_, &status_, WNOHANG) == pid_)
        reaped_ = true;
    return !reaped_;
}

bool RunningProgram::WaitKilled(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // False when the process ended any other way or is still running at the deadline.
    return reaped_ && WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL;
}

void CopySleepTo(const std::string& path) {
    std::filesystem::copy_file("/bin/sleep", path,
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod(path.c_str(), 0755);
}

bool WaitUntilExecuted(int pid, const std::string& path, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // Compared by device and inode, so only this very file counts, not another copy; stat on the
    // /proc link follows it to the running executable.
    struct stat want {};
    if (::stat(path.c_str(), &want) != 0)
        return false;
    while (std::chrono::steady_clock::now() < until) {
        struct stat got {};
        if (::stat(link.c_str(), &got) == 0 && got.st_dev == want.st_dev &&
            got.st_ino == want.st_ino)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace tsv::test
