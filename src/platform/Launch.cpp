/*
 * Starts programs through posix_spawn without a shell, either detached in a new session with
 * standard input from /dev/null, or waited on with standard output discarded. Both functions copy
 * argv first so Pointers can hand out mutable char pointers into strings that live until the spawn
 * returns.
 */
#include "platform/Launch.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tsv::platform {
namespace {

// The argument vector as posix_spawn takes it; it points into `args`.
std::vector<char*> Pointers(std::vector<std::string>& args) {
    std::vector<char*> ptrs;
    ptrs.reserve(args.size() + 1);
    for (auto& a : args)
        ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    return ptrs;
}

} // namespace

bool StartDetached(const std::vector<std::string>& argv) {
    if (argv.empty())
        return false;
    std::vector<std::string> args = argv;
    const std::vector<char*> ptrs = Pointers(args);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session: the new updater must outlive this process and its terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    pid_t pid = 0;
    // posix_spawn, unlike posix_spawnp below, does not search PATH, so argv[0] must be a path to
    // the program.
    const int rc = ::posix_spawn(&pid, ptrs[0], &actions, &attr, ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0;
}

int RunAndWait(const std::vector<std::string>& argv) {
    if (argv.empty())
        return -1;
    std::vector<std::string> args = argv;
    const std::vector<char*> ptrs = Pointers(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, ptrs[0], &actions, nullptr, ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    // waitpid is retried on EINTR so a signal during the wait does not lose the child's status; a
    // child ended by a signal gives -1.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace tsv::platform
