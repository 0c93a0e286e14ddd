#include "platform/FileReplace.h"

#include "support/TempFolder.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

namespace tsv::platform {
namespace {

namespace fs = std::filesystem;

TEST(FileReplaceTest, StagedCopiesReplaceTheirTargetsOnlyWhenCommitted) {
    test::TempFolder folder;
    const auto a = folder.Write("new/a.txt", "new a");
    const auto b = folder.Write("new/b.txt", "new b");
    const auto c = folder.Write("new/c.txt", "new c");
    folder.Write("app/a.txt", "old a");
    const std::string app = folder.Dir() + "app/";

    std::vector<TStagedFile> staged;
    std::string error;
    ASSERT_TRUE(StageFileCopy(a, app + "a.txt", {}, {}, error, staged)) << error;
    ASSERT_TRUE(StageFileCopy(b, app + "b.txt", {}, {}, error, staged)) << error;
    ASSERT_TRUE(StageFileCopy(c, app + "c.txt", {}, {}, error, staged)) << error;
    EXPECT_EQ(folder.Read("app/a.txt"), "old a");
    EXPECT_FALSE(fs::exists(folder.Path() / "app/b.txt"));

    // A target that turned into a folder meanwhile cannot be replaced; the others still are.
    fs::create_directories(folder.Path() / "app/c.txt/inside");
    const auto failed = CommitStagedFiles(staged);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].first, app + "c.txt");
    EXPECT_EQ(folder.Read("app/a.txt"), "new a");
    EXPECT_EQ(folder.Read("app/b.txt"), "new b");
    EXPECT_TRUE(staged.empty());
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.Path() / "app"))
        ++entries;
    EXPECT_EQ(entries, 3) << "no staged copy is left behind";
}

TEST(FileReplaceTest, AGivenUpSourceIsMovedAndStillGetsItsMode) {
    test::TempFolder folder;
    const auto download = folder.Write("tmp/tool", "#!/bin/sh\necho 1\n");
    fs::permissions(download, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(folder.Path() / "app");

    std::vector<TStagedFile> staged;
    std::string error;
    std::int64_t reported = 0;
    ASSERT_TRUE(StageFileCopy(
        download, folder.Dir() + "app/tool", [&](std::int64_t n) { reported = n; }, {}, error,
        staged, true));
    EXPECT_FALSE(fs::exists(download));
    EXPECT_EQ(reported, 17);
    ASSERT_TRUE(CommitStagedFiles(staged).empty());
    EXPECT_EQ(folder.Read("app/tool"), "#!/bin/sh\necho 1\n");
    EXPECT_EQ(fs::status(folder.Path() / "app/tool").permissions() & fs::perms::all,
              fs::perms(0755));
}

TEST(FileReplaceTest, AWholeFileWrittenAtomicallyReplacesALinkNotItsTarget) {
    test::TempFolder folder;
    const auto target = folder.Write("elsewhere/job", "theirs");
    fs::create_directories(folder.Path() / "cron");
    fs::create_symlink(target, folder.Path() / "cron/job");

    EXPECT_EQ(WriteFileAtomically(folder.Dir() + "cron/job", "ours\n", 0644), 0);
    EXPECT_FALSE(fs::is_symlink(folder.Path() / "cron/job"));
    EXPECT_EQ(folder.Read("cron/job"), "ours\n");
    EXPECT_EQ(folder.Read("elsewhere/job"), "theirs");
    EXPECT_EQ(fs::status(folder.Path() / "cron/job").permissions(), fs::perms(0644));

    // A target that cannot be replaced leaves it as it was and no temporary file.
    fs::create_directories(folder.Path() / "cron/dir/inside");
    EXPECT_EQ(WriteFileAtomically(folder.Dir() + "cron/dir", "x", 0644), EISDIR);
    EXPECT_EQ(WriteFileAtomically(folder.Dir() + "missing/job", "x", 0644), ENOENT);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.Path() / "cron"))
        ++entries;
    EXPECT_EQ(entries, 2);
}

} // namespace
} // namespace tsv::platform
