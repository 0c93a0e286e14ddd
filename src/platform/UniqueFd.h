#pragma once

#include <cerrno>
#include <unistd.h>

namespace tsv::platform {

// Owns one open file descriptor (or none: -1) and closes it when it goes. Closing on the way out
// keeps errno, so a failure about to be reported is not overwritten by the clean-up.
class TUniqueFd {
public:
    TUniqueFd() = default;
    explicit TUniqueFd(int fd) noexcept : fd_(fd) {}
    ~TUniqueFd() { Reset(); }
    TUniqueFd(const TUniqueFd&) = delete;
    TUniqueFd& operator=(const TUniqueFd&) = delete;
    TUniqueFd(TUniqueFd&& other) noexcept : fd_(other.Release()) {}
    TUniqueFd& operator=(TUniqueFd&& other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }

    int Get() const noexcept { return fd_; }
    bool Valid() const noexcept { return fd_ >= 0; }

    // Gives the descriptor up without closing it.
    int Release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Closes the descriptor held (errno kept) and takes `fd` instead.
    void Reset(int fd = -1) noexcept {
        if (fd_ >= 0 && fd_ != fd) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
        }
        fd_ = fd;
    }

    // Closes now and says whether the close succeeded: a write the system could not complete
    // may only show here. errno tells why it failed (EBADF when nothing was held).
    bool Close() noexcept { return ::close(Release()) == 0; }

private:
    int fd_ = -1;
};

} // namespace tsv::platform
