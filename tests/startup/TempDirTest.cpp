#include "startup/TempDir.h"

#include "support/ScriptedUi.h"
#include "support/TempFolder.h"

#include <filesystem>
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
    TReporter reporter{ui, run};

    TempDirTest() { run.TaskMode = true; }

    static unsigned Mode(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0);
        return st.st_mode & 07777;
    }
};

TEST_F(TempDirTest, CreatesMissingLevelsAndAPrivateFolder) {
    const std::string base = folder.Dir() + "a/b";
    ASSERT_TRUE(PrepareTempDir(base, run, reporter));
    EXPECT_EQ(run.TempDir, folder.Dir() + "a/b/temp_tsd/");
    EXPECT_EQ(Mode(folder.Path() / "a/b/temp_tsd"), 0700u);
    EXPECT_TRUE(reporter.ErrorList.empty());
}

TEST_F(TempDirTest, TightensAnOwnFolderAndKeepsItsContent) {
    fs::create_directory(folder.Path() / "temp_tsd");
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
    fs::create_directory_symlink(folder.Path() / "elsewhere", folder.Path() / "link/temp_tsd");

    for (const char* base : {"shared", "link"}) {
        TRunState r;
        r.TaskMode = true;
        TReporter rep(ui, r);
        EXPECT_FALSE(PrepareTempDir(folder.Dir() + base, r, rep)) << base;
        EXPECT_EQ(r.TempDir, "BREAK") << base;
        ASSERT_EQ(rep.ErrorList.size(), 1u) << base;
        EXPECT_EQ(rep.ErrorList[0],
                  "Błąd: Błąd tworzenia katalogu " + folder.Dir() + base + "/temp_tsd!");
    }
    EXPECT_EQ(Mode(folder.Path() / "shared/temp_tsd"), 0777u); // left as it was
}

TEST_F(TempDirTest, RefusesAFolderOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    fs::create_directories(folder.Path() / "temp_tsd");
    ASSERT_EQ(::chown((folder.Path() / "temp_tsd").c_str(), 65534, 65534), 0);
    ::chmod((folder.Path() / "temp_tsd").c_str(), 0700);
    EXPECT_FALSE(PrepareTempDir(folder.Dir(), run, reporter));
    EXPECT_EQ(run.TempDir, "BREAK");
}

TEST_F(TempDirTest, AFolderThatCannotBeCreatedIsReportedWithItsLevel) {
    folder.Write("file", "not a folder");
    EXPECT_FALSE(PrepareTempDir(folder.Dir() + "file/sub", run, reporter));
    ASSERT_EQ(reporter.ErrorList.size(), 1u);
    EXPECT_EQ(reporter.ErrorList[0], "Błąd: Błąd tworzenia katalogu " + folder.Dir() + "file!");
    EXPECT_TRUE(run.StepFailed);
}

TEST_F(TempDirTest, BaseComesFromTempThenTmpdirAsAnAbsoluteFolder) {
    const auto saveTemp = getenv("TEMP") ? std::string(getenv("TEMP")) : std::string();
    setenv("TEMP", (folder.Dir() + "x/../y").c_str(), 1);
    EXPECT_EQ(TempBaseFromEnvironment(), folder.Dir() + "y/");
    unsetenv("TEMP");
    setenv("TMPDIR", folder.Dir().c_str(), 1);
    EXPECT_EQ(TempBaseFromEnvironment(), folder.Dir());
    unsetenv("TMPDIR");
    EXPECT_EQ(TempBaseFromEnvironment(), "/tmp/tessivane-" + std::to_string(::geteuid()) + "/");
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
    EXPECT_FALSE(RemoveTempDir(other));
    EXPECT_TRUE(fs::exists(folder.Path()));
}

} // namespace
} // namespace tsv
