/*
 * Tests the two ways of opening a path beneath a folder descriptor, OpenBeneath and
 * OpenBeneathByWalk, and also MakeFoldersBeneath. The fixture builds, for each test, a module
 * folder holding links that lead out of it and one link that stays inside. It opens that folder as
 * the descriptor every call resolves from. Both openers must refuse any path that leaves the
 * folder, whether through an absolute link, a relative link, .. or a link to a file. They differ
 * only on a link that stays inside: the walk refuses it, while openat2 follows it, and that part
 * is checked only when the kernel offers openat2.
 */
#include "platform/Beneath.h"

#include "support/TempFolder.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tsv::platform {
namespace {

namespace fs = std::filesystem;

using TOpen = TUniqueFd (*)(int, std::string_view, int, mode_t);

// Whether this kernel offers openat2 (asked directly, not through the code under test).
bool KernelResolvesBeneath() {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH;
    // A kernel without openat2 makes this call fail with a negative result, so the test can tell
    // which way OpenBeneath could have taken.
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
    if (fd >= 0)
        ::close(static_cast<int>(fd));
    return fd >= 0;
}

// The module folder with a real subfolder, links that stay inside and links that lead out.
struct BeneathTest : ::testing::Test {
    test::TempFolder folder;
    // The module folder only exists after the constructor's first Write, which creates the parent
    // folders it needs.
    fs::path root = folder.Path() / "module";
    TUniqueFd rootFd;

    BeneathTest() {
        folder.Write("module/a/b/file", "inside");
        folder.Write("outside/file", "outside");
        // absolute-out and relative-out both reach the sibling outside folder, inner points at a
        // inside the module, and a/file-out is a file link that leads out.
        fs::create_directory_symlink(folder.Path() / "outside", root / "absolute-out");
        fs::create_directory_symlink("../outside", root / "relative-out");
        fs::create_directory_symlink("a", root / "inner");
        fs::create_symlink(folder.Path() / "outside/file", root / "a/file-out");
        // An O_PATH descriptor serves only as a starting point for resolving paths, not for
        // reading.
        rootFd.Reset(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
};

TEST_F(BeneathTest, NoResolutionLeadsOutOfTheFolder) {
    const struct {
        const char* relative;
        bool opens;
    } cases[] = {
        {"a/b/file", true},           {"./a//b/file", true},      {"absolute-out/file", false},
        {"relative-out/file", false}, {"../outside/file", false}, {"a/../../outside/file", false},
        {"a/file-out", false},
    };
    // Every case runs against both openers, and they must agree on all of these.
    for (const TOpen open : {&OpenBeneath, &OpenBeneathByWalk}) {
        SCOPED_TRACE(open == &OpenBeneath ? "OpenBeneath" : "OpenBeneathByWalk");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.relative);
            // O_NOFOLLOW covers only the last component, so keeping the earlier components inside
            // is up to the openers themselves.
            const TUniqueFd fd = open(rootFd.Get(), c.relative, O_RDONLY | O_NOFOLLOW, 0);
            EXPECT_EQ(fd.Valid(), c.opens);
            char buf[16] = {};
            if (fd.Valid()) {
                // Every path that opens reaches a/b/file, so what it reads is "inside".
                EXPECT_EQ(std::string(buf, ::read(fd.Get(), buf, sizeof buf)), "inside");
            }
        }
    }
    // A link that stays inside is followed where the kernel resolves beneath, never by the walk.
    EXPECT_FALSE(OpenBeneathByWalk(rootFd.Get(), "inner/b/file", O_RDONLY, 0).Valid());
    const TUniqueFd inner = OpenBeneath(rootFd.Get(), "inner/b/file", O_RDONLY, 0);
    if (!KernelResolvesBeneath())
        GTEST_SKIP() << "the kernel has no openat2: OpenBeneath walks";
    ASSERT_TRUE(inner.Valid());
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(::fstat(inner.Get(), &a), 0);
    ASSERT_EQ(::stat((root / "a/b/file").c_str(), &b), 0);
    // Matching inodes prove that the inner link was followed to the real file.
    EXPECT_EQ(a.st_ino, b.st_ino);
}

TEST_F(BeneathTest, FoldersAreMadeBeneathOnly) {
    std::string failed;
    // The missing levels a/new and a/new/deeper are created one after the other.
    EXPECT_TRUE(MakeFoldersBeneath(rootFd.Get(), "a/new/deeper", failed));
    EXPECT_TRUE(fs::is_directory(root / "a/new/deeper"));
    // The level that leads out (or is a file where a folder should be) is the one named.
    const struct {
        const char* folders;
        const char* failed;
    } cases[] = {
        {"absolute-out/made", "absolute-out"},
        {"relative-out/made/too", "relative-out"},
        {"a/b/file/sub", "a/b/file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folders);
        // failed is overwritten with the relative path of the level where creation stopped.
        EXPECT_FALSE(MakeFoldersBeneath(rootFd.Get(), c.folders, failed));
        EXPECT_EQ(failed, c.failed);
    }
    EXPECT_FALSE(fs::exists(folder.Path() / "outside/made"));
}

} // namespace
} // namespace tsv::platform
