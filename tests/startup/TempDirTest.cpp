/*
 * Tests how the run's private temporary folder is chosen, created, checked and removed.
 * PrepareTempDir creates base/temp_tsd with any missing levels and mode 0700, then sets
 * run.TempDir. It refuses, with TempDir set to "BREAK" and one error naming the level at fault,
 * when a folder is a symlink, is owned by another user, or lies below a level others can write
 * without the sticky bit. After success the run reaches the folder through a descriptor, so a
 * folder swapped in later under the same name receives nothing, while ShownPath keeps the original
 * name for messages. The fallback variant takes a fresh folder with a warning when its name is
 * taken, and root-only cases are skipped otherwise.
 */
#include "startup/TempDir.h"

#include "support/ScriptedUi.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;

struct TempDirTest : ::testing::Test {
    test::TempFolder folder;
    test::ScriptedUi ui;
    TRunState run;
    // Declared after run, so run exists when the reporter takes it.
    TReporter reporter{ui, run};

    TempDirTest() { run.TaskMode = true; }

    static unsigned Mode(const fs::path& p) {
        struct stat st {};
        // lstat, not stat, so a symlink reports its own mode and not its target's.
        EXPECT_EQ(::lstat(p.c_str(), &st), 0);
        // 07777 keeps the sticky and set-id bits, so 01777 differs from 0777.
        return st.st_mode & 07777;
    }
};

TEST_F(TempDirTest, CreatesMissingLevelsAndAPrivateFolder) {
    const std::string base = folder.Dir() + "a/b";
    ASSERT_TRUE(PrepareTempDir(base, run, reporter));
    // TempDir ends with a slash, so callers append file names directly.
    EXPECT_EQ(run.TempDir, folder.Dir() + "a/b/temp_tsd/");
    EXPECT_EQ(Mode(folder.Path() / "a/b/temp_tsd"), 0700u);
    EXPECT_TRUE(reporter.ErrorList.empty());
}

TEST_F(TempDirTest, TightensAnOwnFolderAndKeepsItsContent) {
    fs::create_directory(folder.Path() / "temp_tsd");
    // A folder of this user's that starts at 0755 is narrowed to 0700, not recreated, so its files
    // survive.
    fs::permissions(folder.Path() / "temp_tsd", fs::perms(0755));
    folder.Write("temp_tsd/keep.txt", "x");
    ASSERT_TRUE(PrepareTempDir(folder.Dir(), run, reporter));
    EXPECT_EQ(Mode(folder.Path() / "temp_tsd"), 0700u);
    EXPECT_EQ(folder.Read("temp_tsd/keep.txt"), "x");
}

TEST_F(TempDirTest, RefusesFoldersOthersControl) {
    // A folder writable by others, and a symlink to a folder: both could let another user plant
    // or read downloads.
    fs::create_directories(folder.Path() / "shared/temp_tsd");
    fs::permissions(folder.Path() / "shared/temp_tsd", fs::perms(0777));
    fs::create_directories(folder.Path() / "link");
    fs::create_directories(folder.Path() / "elsewhere");
    // A symlink named temp_tsd that points to another folder.
    fs::create_directory_symlink(folder.Path() / "elsewhere", folder.Path() / "link/temp_tsd");

    for (const char* base : {"shared", "link"}) {
        TRunState r;
        r.TaskMode = true;
        TReporter rep(ui, r);
        EXPECT_FALSE(PrepareTempDir(folder.Dir() + base, r, rep)) << base;
        // "BREAK" in TempDir marks a refused folder.
        EXPECT_EQ(r.TempDir, "BREAK") << base;
        ASSERT_EQ(rep.ErrorList.size(), 1u) << base;
        EXPECT_EQ(rep.ErrorList[0],
                  "Błąd: Błąd tworzenia katalogu " + folder.Dir() + base + "/temp_tsd!");
    }
    // A refused folder is not changed, not even tightened.
    EXPECT_EQ(Mode(folder.Path() / "shared/temp_tsd"), 0777u); // left as it was
}

TEST_F(TempDirTest, RefusesAFolderOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    fs::create_directories(folder.Path() / "temp_tsd");
    // The folder is handed to another user id, which only root can do.
    ASSERT_EQ(::chown((folder.Path() / "temp_tsd").c_str(), 65534, 65534), 0);
    ::chmod((folder.Path() / "temp_tsd").c_str(), 0700);
    EXPECT_FALSE(PrepareTempDir(folder.Dir(), run, reporter));
    EXPECT_EQ(run.TempDir, "BREAK");
}

TEST_F(TempDirTest, AFolderThatCannotBeCreatedIsReportedWithItsLevel) {
    folder.Write("file", "not a folder");
    // The middle level is a regular file. The error names that level, not the full base.
    EXPECT_FALSE(PrepareTempDir(folder.Dir() + "file/sub", run, reporter));
    ASSERT_EQ(reporter.ErrorList.size(), 1u);
    EXPECT_EQ(reporter.ErrorList[0], "Błąd: Błąd tworzenia katalogu " + folder.Dir() + "file!");
    // The failure also marks the run's current step as failed.
    EXPECT_TRUE(run.StepFailed);
}

TEST_F(TempDirTest, BaseComesFromTempThenTmpdirAsAnAbsoluteFolder) {
    const auto saveTemp = getenv("TEMP") ? std::string(getenv("TEMP")) : std::string();
    // "x/../y" is normalised and given a trailing slash. TEMP is read first, then TMPDIR, then a
    // per-user folder under /tmp.
    setenv("TEMP", (folder.Dir() + "x/../y").c_str(), 1);
    EXPECT_EQ(TempBaseFromEnvironment(), folder.Dir() + "y/");
    unsetenv("TEMP");
    setenv("TMPDIR", folder.Dir().c_str(), 1);
    EXPECT_EQ(TempBaseFromEnvironment(), folder.Dir());
    unsetenv("TMPDIR");
    EXPECT_EQ(TempBaseFromEnvironment(), "/tmp/tessivane-" + std::to_string(::geteuid()) + "/");
    // TEMP is restored only if it held a value before.
    if (!saveTemp.empty())
        setenv("TEMP", saveTemp.c_str(), 1);
}

TEST_F(TempDirTest, RemoveTempDirRemovesOnlyThePreparedFolder) {
    ASSERT_TRUE(PrepareTempDir(folder.Dir(), run, reporter));
    folder.Write("temp_tsd/0/file", "x");
    EXPECT_TRUE(RemoveTempDir(run));
    EXPECT_FALSE(fs::exists(folder.Path() / "temp_tsd"));

    TRunState other;
    other.TempDir = folder.Dir();
    // A TempDir that is not the prepared one is refused, and the folder survives.
    EXPECT_FALSE(RemoveTempDir(other));
    EXPECT_TRUE(fs::exists(folder.Path()));
}

// Whoever can change a folder above temp_tsd could swap it between the check and the use: every
// level must be one only root or this user can change (sticky shared folders like /tmp pass).
TEST_F(TempDirTest, RefusesAFolderBelowOneThatOthersCanChange) {
    // Cases with another owner need root to set up; without it they are counted and skipped.
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        unsigned mode;
        bool otherOwner;
        bool accepted;
    };
    const Case cases[] = {
        {"writable by others", 0777, false, false},
        {"writable by the group", 0775, false, false},
        {"shared but sticky", 01777, false, true},
        {"another user's", 0755, true, false},
    };
    int leftOut = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && !root) {
            ++leftOut; // only root can give a folder away
            continue;
        }
        test::TempFolder top;
        fs::create_directories(top.Path() / "shared/mine");
        ::chmod((top.Path() / "shared").c_str(), c.mode);
        if (c.otherOwner) {
            ASSERT_EQ(::chown((top.Path() / "shared").c_str(), 65534, 65534), 0);
        }
        TRunState r;
        r.TaskMode = true;
        TReporter rep(ui, r);
        EXPECT_EQ(PrepareTempDir(top.Dir() + "shared/mine", r, rep), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(r.TempDir, top.Dir() + "shared/mine/temp_tsd/");
            continue;
        }
        // The refused level is the shared parent, not temp_tsd itself.
        EXPECT_EQ(r.TempDir, "BREAK");
        EXPECT_EQ(rep.ErrorList, std::vector<std::string>{"Błąd: Błąd tworzenia katalogu " +
                                                          top.Dir() + "shared!"});
        // Nothing is created below a level that was refused.
        EXPECT_FALSE(fs::exists(top.Path() / "shared/mine/temp_tsd"));
    }
    if (leftOut > 0)
        GTEST_SKIP() << "another user's folder needs root";
}

// The run works through a descriptor of the folder it checked: a folder swapped in later under
// the same name receives nothing.
TEST_F(TempDirTest, TheRunWorksThroughTheFolderItChecked) {
    ASSERT_TRUE(PrepareTempDir(folder.Dir() + "base", run, reporter));
    EXPECT_EQ(run.TempDir, folder.Dir() + "base/temp_tsd/");
    ASSERT_FALSE(run.TempDirViaFd.empty());
    // The checked folder moves away, and a new one takes its old name.
    fs::rename(folder.Path() / "base", folder.Path() / "checked");
    fs::create_directories(folder.Path() / "base/temp_tsd");

    // Writes through WorkTempDir land in the checked folder under its new name.
    test::WriteFile(run.WorkTempDir() + "Update.ver", "1.00");
    EXPECT_TRUE(fs::exists(folder.Path() / "checked/temp_tsd/Update.ver"));
    EXPECT_TRUE(fs::is_empty(folder.Path() / "base/temp_tsd"));
    // ShownPath turns a path through the descriptor back into the name shown to the user.
    EXPECT_EQ(run.ShownPath(run.WorkTempDir() + "0/x"), folder.Dir() + "base/temp_tsd/0/x");
    EXPECT_TRUE(RemoveTempDir(run));
    EXPECT_FALSE(fs::exists(folder.Path() / "checked/temp_tsd"));
    // Removal deletes the checked folder only; the newcomer under the old name stays.
    EXPECT_TRUE(fs::exists(folder.Path() / "base/temp_tsd"));
}

// Anyone can take /tmp/tessivane-<uid> first. A name taken gives a fresh folder and a warning,
// never a run that cannot update.
TEST_F(TempDirTest, AFallbackTakenBySomeoneElseGivesAFreshFolder) {
    const bool root = ::geteuid() == 0;
    // Passed as both arguments, in place of the per-user folder under /tmp.
    const std::string fallback = folder.Dir() + "tessivane-0/";
    // The same path without its trailing slash, which is how the squatting entries are created.
    const std::string taken = fallback.substr(0, fallback.size() - 1);
    const struct {
        const char* what;
        std::function<void()> squat;
    } cases[] = {
        {"a link",
         [&] {
             fs::create_directories(folder.Path() / "theirs");
             fs::create_directory_symlink(folder.Path() / "theirs", taken);
         }},
        {"a file", [&] { test::WriteFile(taken, "mine"); }},
        {"a folder others can write",
         [&] {
             fs::create_directories(taken);
             ::chmod(taken.c_str(), 0777);
         }},
        {"another user's folder",
         [&] {
             fs::create_directories(taken);
             ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
             ::chmod(taken.c_str(), 0700);
         }},
    };
    int leftOut = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "another user's folder" && !root) {
            ++leftOut;
            continue;
        }
        fs::remove_all(taken);
        fs::remove_all(folder.Path() / "theirs");
        c.squat();
        TRunState r;
        r.TaskMode = true;
        TReporter rep(ui, r);
        // Each kind of squatter still yields a usable folder. The run goes on with a warning
        // instead of failing.
        ASSERT_TRUE(PrepareTempDirWithFallback(fallback, fallback, r, rep));
        // The fresh folder is named after the taken one plus a suffix that begins with "-".
        EXPECT_TRUE(r.TempDir.starts_with(taken + "-")) << r.TempDir;
        EXPECT_TRUE(r.TempDir.ends_with("/temp_tsd/")) << r.TempDir;
        EXPECT_EQ(rep.ErrorList,
                  std::vector<std::string>{"Ostrzeżenie: Katalog tymczasowy " + taken +
                                           " jest zajęty przez innego użytkownika!"});
        EXPECT_FALSE(fs::exists(folder.Path() / "theirs/temp_tsd"));
        // 9 is the length of "temp_tsd/", so this leaves the fresh folder with its trailing slash.
        const std::string fresh = r.TempDir.substr(0, r.TempDir.size() - 9);
        EXPECT_TRUE(RemoveTempDir(r));
        EXPECT_FALSE(fs::exists(fresh)) << "the fresh folder goes with the run";
    }
    // The user's own folder is used as it is.
    fs::remove_all(taken);
    TRunState own;
    TReporter rep(ui, own);
    // With the name free, the expected folder is used: mode 0700 and no warning.
    ASSERT_TRUE(PrepareTempDirWithFallback(fallback, fallback, own, rep));
    EXPECT_EQ(own.TempDir, fallback + "temp_tsd/");
    EXPECT_EQ(Mode(taken), 0700u);
    EXPECT_TRUE(rep.ErrorList.empty());
    if (leftOut > 0)
        GTEST_SKIP() << "another user's folder needs root";
}

} // namespace
} // namespace tsv
