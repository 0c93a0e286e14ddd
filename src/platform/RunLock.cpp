/*
 * Takes a non-blocking exclusive flock on a folder, retrying only on EINTR. On success the
 * descriptor moves into the caller's lock; otherwise it closes here. EWOULDBLOCK maps to Busy, and
 * any other error maps to Failed with a message.
 */
#include "platform/RunLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

namespace tsv::platform {

TLockAttempt TryLockFolder(const std::string& folder, TUniqueFd& lock) {
    TUniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid())
        return {TLockOutcome::Failed, folder + ": " + std::strerror(errno)};
    for (;;) {
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
            lock = std::move(fd);
            return {TLockOutcome::Held, {}};
        }
        if (errno == EWOULDBLOCK)
            return {TLockOutcome::Busy, {}};
        if (errno != EINTR)
            return {TLockOutcome::Failed, folder + ": " + std::strerror(errno)};
    }
}

} // namespace tsv::platform
