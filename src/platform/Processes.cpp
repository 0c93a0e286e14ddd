/*
 * Reads /proc to list processes and to tell whether a file is held by a running program.
 * ForEachPid visits each numeric entry of /proc; ListProcesses names each process from its exe
 * link or argv[0], while IsFileInUse first tries a write open for ETXTBSY and then compares the
 * file's device and inode with each process's exe link and memory maps, stopping at the first
 * match.
 */
#include "platform/Processes.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tsv::platform {
namespace {

constexpr std::string_view kDeleted = " (deleted)";

std::string BaseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ReadLink(const std::string& path) {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n <= 0)
        return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

std::string ExePathOf(const std::string& procDir) {
    std::string exe = ReadLink(procDir + "/exe");
    // The kernel appends " (deleted)" to the link of an executable whose file was removed; it is
    // cut so the path still names the file.
    if (exe.ends_with(kDeleted))
        exe.resize(exe.size() - kDeleted.size());
    return exe;
}

std::string ExeNameOf(const std::string& procDir, const std::string& exePath) {
    if (!exePath.empty())
        return BaseName(exePath);
    // Another user's process: the link is not readable, argv[0] is.
    std::ifstream cmdline(procDir + "/cmdline", std::ios::binary);
    std::string argv0;
    // cmdline holds the arguments separated by zero bytes, so reading up to the first zero yields
    // argv[0]; an empty cmdline gives an empty name, which ListProcesses leaves out.
    std::getline(cmdline, argv0, '\0');
    return BaseName(argv0);
}

// Process folders of /proc: names made of digits only.
template <typename F> void ForEachPid(F&& f) {
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr)
        return;
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        // The end check rejects names such as "self" or "12a"; a pid of 0 or less is skipped.
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        f(static_cast<int>(pid));
    }
    ::closedir(dir);
}

// Whether one line of /proc/PID/maps ("addr perms offset MAJ:MIN inode path") names the file.
bool MapsLineNames(const char* line, unsigned major, unsigned minor, unsigned long long inode) {
    unsigned maj = 0, min = 0;
    unsigned long long ino = 0;
    // %*s skips the address, permissions and offset; the device numbers are hexadecimal in maps,
    // hence %x, and the inode decimal.
    if (std::sscanf(line, "%*s %*s %*s %x:%x %llu", &maj, &min, &ino) != 3)
        return false;
    return ino == inode && maj == major && min == minor;
}

bool ProcessMaps(int pid, const struct stat& file) {
    const std::string path = "/proc/" + std::to_string(pid) + "/maps";
    FILE* maps = std::fopen(path.c_str(), "re");
    if (maps == nullptr)
        return false;
    const unsigned major = ::major(file.st_dev), minor = ::minor(file.st_dev);
    const auto inode = static_cast<unsigned long long>(file.st_ino);
    char line[4096 + 256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, maps) != nullptr) {
        found = MapsLineNames(line, major, minor, inode);
        // A path longer than the buffer continues on the next read; skip to the line's end.
        while (std::strchr(line, '\n') == nullptr &&
               std::fgets(line, sizeof line, maps) != nullptr) {
        }
    }
    std::fclose(maps);
    return found;
}

} // namespace

std::vector<TProcessEntry> ListProcesses() {
    std::vector<TProcessEntry> out;
    ForEachPid([&](int pid) {
        const std::string procDir = "/proc/" + std::to_string(pid);
        std::string path = ExePathOf(procDir);
        std::string name = ExeNameOf(procDir, path);
        if (!name.empty())
            out.push_back({pid, std::move(name), std::move(path)});
    });
    return out;
}

int OwnProcessId() {
    return static_cast<int>(::getpid());
}

long PeakResidentKb() {
    rusage usage{};
    return ::getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_maxrss : 0;
}

bool TerminateProcess(int pid) {
    if (pid <= 0 || pid == OwnProcessId())
        return false;
    return ::kill(pid, SIGKILL) == 0;
}

bool CanOpenForWriting(const std::string& path) {
    return TUniqueFd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY)).Valid();
}

bool IsFileInUse(const std::string& path) {
    // A write open failing with ETXTBSY means the kernel is running the file as a program; a
    // successful open is closed when the descriptor leaves scope.
    if (const TUniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        !fd.Valid() && errno == ETXTBSY)
        return true;

    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return false;
    bool inUse = false;
    ForEachPid([&](int pid) {
        if (inUse)
            return;
        const std::string procDir = "/proc/" + std::to_string(pid);
        struct stat exe {};
        // stat follows the exe link, so the running binary itself is compared rather than its
        // path; when the link cannot be followed, the maps check still runs.
        if (::stat((procDir + "/exe").c_str(), &exe) == 0 && exe.st_dev == file.st_dev &&
            exe.st_ino == file.st_ino) {
            inUse = true;
            return;
        }
        // Once inUse is true, later pids return at once, though readdir still walks the rest of
        // /proc.
        inUse = ProcessMaps(pid, file);
    });
    return inUse;
}

} // namespace tsv::platform
