/*
 * Checks that TUniqueFd closes its descriptor exactly once, through moves, Release, Reset and
 * Close, and that Reset leaves errno alone.
 */
#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <utility>

namespace tsv::platform {
namespace {

bool IsOpen(int fd) {
    // F_GETFD fails with -1 on a descriptor that is not open.
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFdTest, ExactlyOneOwnerClosesTheDescriptor) {
    int raw = -1;
    {
        TUniqueFd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        raw = first.Get();
        ASSERT_TRUE(first.Valid());
        TUniqueFd second(std::move(first));
        // The moved-from owner is left invalid, so only `third` closes the descriptor.
        EXPECT_FALSE(first.Valid()); // NOLINT(bugprone-use-after-move): the moved-from state
        TUniqueFd third;
        third = std::move(second);
        EXPECT_EQ(third.Get(), raw);
        EXPECT_TRUE(IsOpen(raw));
    }
    // Leaving the scope closed the descriptor. Any second close here would have found it already
    // gone.
    EXPECT_FALSE(IsOpen(raw));

    TUniqueFd given(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int released = given.Release();
    // After Release, Reset has nothing to close, and the descriptor stays open.
    given.Reset();
    EXPECT_TRUE(IsOpen(released)) << "a released descriptor is the caller's";
    // Close returns true when the close succeeds.
    EXPECT_TRUE(TUniqueFd(released).Close());
    EXPECT_FALSE(IsOpen(released));
}

TEST(UniqueFdTest, ClosingOnTheWayOutKeepsTheErrorBeingReported) {
    TUniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // errno is set by hand before Reset. The check after it shows that closing does not overwrite
    // an error the caller is still reporting.
    errno = ENOSPC;
    fd.Reset();
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(fd.Valid());

    // A close that fails says so, with its own errno.
    TUniqueFd bad(1 << 20);
    EXPECT_FALSE(bad.Close());
    EXPECT_EQ(errno, EBADF);
}

} // namespace
} // namespace tsv::platform
