/*
 * Runs a child under ptrace and kills it on entry to a chosen rename system call. KillAtRename
 * resumes each stopped thread with PTRACE_SYSCALL. At every syscall-entry stop, RenameTarget turns
 * the new-name argument into a full path by reading the child's memory and /proc links. A Watchdog
 * thread kills the child if the loop outlasts the timeout.
 */
#include "support/RenameTrap.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tsv::test {

namespace {

namespace fs = std::filesystem;

std::string Link(const std::string& path) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(path, ec);
    return ec ? std::string() : target.string();
}

// A NUL-terminated string of the process at `address`.
std::string ReadString(int pid, std::uint64_t address) {
    // The buffer is zeroed and read one byte short, so the string ends at the first NUL or after
    // 4095 bytes; an unreadable address gives an empty string.
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0)
        return {};
    char buf[4096] = {};
    const ssize_t n = ::pread(mem, buf, sizeof buf - 1, static_cast<off_t>(address));
    ::close(mem);
    return n > 0 ? std::string(buf) : std::string();
}

// The new name of a rename system call as a full path, or nothing for another call.
std::optional<fs::path> RenameTarget(int pid, const __ptrace_syscall_info& info) {
    const auto nr = static_cast<long>(info.entry.nr);
    std::string name;
    long dirFd = AT_FDCWD;
    // rename(old, new) has the new name second; renameat and renameat2 take (olddirfd, old,
    // newdirfd, new).
    if (nr == SYS_rename) {
        name = ReadString(pid, info.entry.args[1]);
    } else if (nr == SYS_renameat || nr == SYS_renameat2) {
        name = ReadString(pid, info.entry.args[3]);
        dirFd = static_cast<int>(info.entry.args[2]);
    } else {
        return std::nullopt;
    }
    if (!name.empty() && name.front() == '/')
        return fs::path(name);
    // A relative name is joined to the folder it resolves against: the working folder, or the
    // folder open as the directory descriptor; when that link cannot be read, the name stays
    // relative.
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string dir =
        Link(dirFd == AT_FDCWD ? proc + "/cwd" : proc + "/fd/" + std::to_string(dirFd));
    return fs::path(dir) / name;
}

// Kills the process when the time is up, unless told it is over.
class Watchdog {
public:
    // thread_ is declared last, so the mutex, condition variable and flag exist before the thread
    // uses them; wait_for returns false only when time runs out with done_ still unset.
    Watchdog(int pid, std::chrono::seconds timeout)
        : thread_([this, pid, timeout] {
              std::unique_lock lock(mutex_);
              if (!over_.wait_for(lock, timeout, [this] { return done_; }))
                  ::kill(pid, SIGKILL);
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            // Set under the lock, so the waiting thread cannot miss it between its check and its
            // wait.
            done_ = true;
        }
        over_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable over_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace

int KillAtRename(const std::vector<std::string>& argv, const ProcessOptions& options,
                 const std::function<bool(const fs::path& newName)>& counts, int killAt,
                 std::chrono::seconds timeout) {
    const int pid = SpawnProcess(argv, options);
    // Followed from its first steps on; its threads as they start.
    if (::ptrace(PTRACE_SEIZE, pid, nullptr,
                 PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL) != 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error("cannot follow the process (ptrace)");
    }
    ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr);
    const Watchdog watchdog(pid, timeout);
    int made = 0;
    for (;;) {
        int status = 0;
        // __WALL also reports the traced threads, which otherwise would not be waited for here.
        const int tid = ::waitpid(-1, &status, __WALL);
        if (tid < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Only the main process's end ends the loop; a thread that ends needs no restart.
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (tid == pid)
                break;
            continue;
        }
        int deliver = 0;
        const int signal = WSTOPSIG(status);
        // With PTRACE_O_TRACESYSGOOD, syscall stops show SIGTRAP with bit 0x80 set, which tells
        // them apart from real SIGTRAPs.
        if (signal == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            ::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info);
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                const auto target = RenameTarget(pid, info);
                // ++made counts the accepted rename and is undone for the one that gets killed, so
                // the result counts only renames that went through; a killAt of zero or less is
                // never reached.
                if (target && counts(*target) && ++made == killAt) {
                    --made;
                    ::kill(pid, SIGKILL);
                }
            }
        } else if ((status >> 16) == 0) {
            // A ptrace event stop (a clone, the interrupt stop) has its event in the upper bits
            // and is resumed without a signal; only a real signal stop passes its signal on.
            deliver = signal; // a signal for the process, passed on
        }
        ::ptrace(PTRACE_SYSCALL, tid, nullptr, deliver);
    }
    return made;
}

} // namespace tsv::test
