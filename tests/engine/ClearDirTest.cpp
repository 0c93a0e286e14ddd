/*
 * Tests ClearDir on trees that hold read-only files and folders and links that point out of the
 * tree. The tree itself must be deleted while nothing a link points to is touched, a link given as
 * the folder is removed alone, and an empty path is refused with ErrorOccurred set.
 */
#include "engine/ClearDir.h"

#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;

TEST(ClearDirTest, RemovesEverythingInsideButNothingALinkPointsTo) {
    test::TempFolder root;
    const fs::path outside = root.Write("outside/keep.txt", "keep");
    root.Write("temp/a.txt", "a");
    // The file is made read-only and its folder gets mode 0555 on the next lines, yet ClearDir is
    // expected to remove both.
    const fs::path ro = root.Write("temp/sub/deeper/ro.txt", "ro");
    ::chmod(ro.c_str(), 0444);
    ::chmod((root.Path() / "temp/sub/deeper").c_str(), 0555);
    fs::create_directory_symlink(root.Path() / "outside", root.Path() / "temp/sub/link");
    fs::create_symlink(outside, root.Path() / "temp/filelink");

    TRunState run;
    EXPECT_TRUE(ClearDir(root.Dir() + "temp/", run));
    EXPECT_FALSE(fs::exists(root.Path() / "temp"));
    EXPECT_EQ(root.Read("outside/keep.txt"), "keep");
    EXPECT_FALSE(run.ErrorOccurred);
}

TEST(ClearDirTest, ALinkGivenAsTheFolderIsRemovedAloneAndAnEmptyPathDeletesNothing) {
    test::TempFolder root;
    root.Write("real/keep.txt", "keep");
    fs::create_directory_symlink(root.Path() / "real", root.Path() / "link");
    TRunState run;
    EXPECT_TRUE(ClearDir(root.Dir() + "link/", run));
    // symlink_status checks the link itself; exists on the plain path would follow it to "real".
    EXPECT_FALSE(fs::exists(fs::symlink_status(root.Path() / "link")));
    EXPECT_EQ(root.Read("real/keep.txt"), "keep");

    // The empty path returns false and sets the run's error flag, and the other folder's file is
    // still there.
    EXPECT_FALSE(ClearDir("", run));
    EXPECT_TRUE(run.ErrorOccurred);
    EXPECT_TRUE(fs::exists(root.Path() / "real/keep.txt"));
}

} // namespace
} // namespace tsv
