#include "platform/FileReplace.h"

#include "support/TempFolder.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

namespace tsv::platform {
namespace {

namespace fs = std::filesystem;

// Every name in the folder, temporary siblings included.
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileReplaceTest, StagedCopiesReplaceTheirTargetsOnlyWhenCommitted) {
    test::TempFolder folder;
    const auto a = folder.Write("new/a.txt", "new a");
    const auto b = folder.Write("new/b.txt", "new b");
    const auto c = folder.Write("new/c.txt", "new c");
    const auto d = folder.Write("new/d.txt", "new d");
    folder.Write("app/a.txt", "old a");
    const std::string app = folder.Dir() + "app/";

    TStagedBatch batch;
    for (const auto& [source, target] :
         {std::pair{a, "a.txt"}, {b, "b.txt"}, {c, "c.txt"}, {d, "d.txt"}})
        ASSERT_TRUE(batch.Stage(source, app + target, {}, {}).Ok()) << target;
    EXPECT_EQ(batch.Size(), 4u);
    EXPECT_EQ(folder.Read("app/a.txt"), "old a");
    EXPECT_FALSE(fs::exists(folder.Path() / "app/b.txt"));

    // Targets that turned into folders meanwhile cannot be replaced, each reported on its own;
    // the others still are.
    fs::create_directories(folder.Path() / "app/c.txt/inside");
    fs::create_directories(folder.Path() / "app/d.txt/inside");
    const auto failed = batch.Commit();
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].Failure, TFileFailure::Target);
    EXPECT_EQ(failed[0].Path, app + "c.txt");
    EXPECT_EQ(failed[0].Message.rfind(app + "c.txt: ", 0), 0u) << failed[0].Message;
    EXPECT_EQ(failed[1].Path, app + "d.txt");
    EXPECT_EQ(folder.Read("app/a.txt"), "new a");
    EXPECT_EQ(folder.Read("app/b.txt"), "new b");
    EXPECT_TRUE(batch.Empty());
    EXPECT_EQ(NamesIn(folder.Path() / "app"),
              (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}))
        << "no staged copy is left behind";
}

TEST(FileReplaceTest, CommitRenamesInTheOrderStaged) {
    test::TempFolder folder;
    const auto first = folder.Write("new/first", "first");
    const auto second = folder.Write("new/second", "second");
    fs::create_directories(folder.Path() / "app");
    TStagedBatch batch;
    ASSERT_TRUE(batch.Stage(first, folder.Dir() + "app/f", {}, {}).Ok());
    ASSERT_TRUE(batch.Stage(second, folder.Dir() + "app/f", {}, {}).Ok());
    EXPECT_TRUE(batch.Commit().empty());
    EXPECT_EQ(folder.Read("app/f"), "second");
    EXPECT_EQ(NamesIn(folder.Path() / "app"), std::vector<std::string>{"f"});
}

TEST(FileReplaceTest, ABatchGoneWithoutCommitLeavesEveryTargetAsItWas) {
    test::TempFolder folder;
    const auto a = folder.Write("new/a.txt", "new a");
    const auto b = folder.Write("new/b.txt", "new b");
    folder.Write("app/a.txt", "old a");
    const std::string app = folder.Dir() + "app/";
    {
        // A batch handed on owns the copies; the one it came from leaves them alone.
        TStagedBatch handedOn;
        {
            TStagedBatch batch;
            ASSERT_TRUE(batch.Stage(a, app + "a.txt", {}, {}).Ok());
            handedOn = std::move(batch);
        }
        EXPECT_EQ(NamesIn(folder.Path() / "app").size(), 2u);
        TStagedBatch last(std::move(handedOn));
        ASSERT_TRUE(last.Stage(b, app + "b.txt", {}, {}).Ok());
        EXPECT_EQ(NamesIn(folder.Path() / "app").size(), 3u);
    }
    EXPECT_EQ(NamesIn(folder.Path() / "app"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(folder.Read("app/a.txt"), "old a");

    // A failure in the middle of a copy (here the progress callback throws) leaves nothing
    // either, and the batch stays as it was.
    TStagedBatch batch;
    ASSERT_TRUE(batch.Stage(a, app + "a.txt", {}, {}).Ok());
    const auto fail = [](std::int64_t) { throw std::runtime_error("stop"); };
    EXPECT_THROW((void)batch.Stage(b, app + "b.txt", fail, {}), std::runtime_error);
    EXPECT_EQ(batch.Size(), 1u);
    EXPECT_EQ(NamesIn(folder.Path() / "app").size(), 2u);
    EXPECT_TRUE(batch.Commit().empty());
    EXPECT_EQ(NamesIn(folder.Path() / "app"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(folder.Read("app/a.txt"), "new a");
}

TEST(FileReplaceTest, StagingFailuresHaveTheirCategoriesAndLeaveNothing) {
    test::TempFolder folder;
    const auto source = folder.Write("new/a.txt", "new a");
    folder.Write("app/a.txt", "old a");
    fs::create_directories(folder.Path() / "folder");
    const std::string app = folder.Dir() + "app/";
    const auto refuse = [](const std::string&, std::string& error) {
        error = "finish refused";
        return false;
    };
    const std::string missing = folder.Dir() + "new/none";
    const std::string aFolder = folder.Dir() + "folder";
    const std::string target = app + "a.txt";
    struct Case {
        const char* what;
        std::string source;
        std::string target;
        TCopyFinish finish;
        TFileFailure failure; // Source failures name the source, the others the target
    };
    const Case cases[] = {
        {"missing source", missing, target, {}, TFileFailure::Source},
        {"folder as source", aFolder, target, {}, TFileFailure::Source},
        {"no folder for the target", source, app + "none/a.txt", {}, TFileFailure::Target},
        {"onto itself", target, target, {}, TFileFailure::Refused},
        {"finish refused", source, target, refuse, TFileFailure::Target},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TStagedBatch batch;
        const TFileResult r = batch.Stage(c.source, c.target, {}, c.finish);
        EXPECT_EQ(r.Failure, c.failure);
        EXPECT_EQ(r.Path, c.failure == TFileFailure::Source ? c.source : c.target);
        EXPECT_FALSE(r.Message.empty());
        EXPECT_TRUE(batch.Empty());
        EXPECT_EQ(NamesIn(folder.Path() / "app"), std::vector<std::string>{"a.txt"});
        EXPECT_EQ(folder.Read("app/a.txt"), "old a");
    }
}

TEST(FileReplaceTest, AGivenUpSourceIsMovedAndStillGetsItsMode) {
    test::TempFolder folder;
    const auto download = folder.Write("tmp/tool", "#!/bin/sh\necho 1\n");
    fs::permissions(download, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(folder.Path() / "app");

    TStagedBatch batch;
    std::int64_t reported = 0;
    ASSERT_TRUE(batch
                    .Stage(
                        download, folder.Dir() + "app/tool", [&](std::int64_t n) { reported = n; },
                        {}, true)
                    .Ok());
    EXPECT_FALSE(fs::exists(download));
    EXPECT_EQ(reported, 17);
    ASSERT_TRUE(batch.Commit().empty());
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
