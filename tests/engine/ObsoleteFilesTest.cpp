#include "engine/ObsoleteFiles.h"

#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;

struct ObsoleteFilesTest : ::testing::Test {
    test::TempFolder root;
    TSettings settings;
    TProg prog;
    std::string tempDir;

    void SetUp() override {
        prog.ProgramDirectory = root.Dir() + "module/";
        prog.IndexFile = "/Tessivane/mod/index.tsd";
        fs::create_directories(root.Path() / "temp");
        tempDir = root.Dir() + "temp/";
        root.Write("module/old/a.dll", "a");
        root.Write("module/Łódź.txt", "l");
        root.Write("module/keep.dll", "k");
        root.Write("module/dir/inner.txt", "i");
        root.Write("secret.txt", "s");
    }
};

TEST_F(ObsoleteFilesTest, DeletesListedFilesOnlyAndKeepsFoldersAndTheCopy) {
    // Windows-1250 "Łódź.txt", CR LF lines, a folder, a missing file and an empty line.
    const std::string list = "old\\a.dll\r\n\xA3\xF3\x64\x9F.txt\r\ndir\r\nnone.dll\r\n\r\n";
    EXPECT_EQ(ObsoleteListPath(prog), "/Tessivane/mod/index.tsd-del");
    EXPECT_TRUE(DeleteOldFiles(list, settings, prog, tempDir));

    EXPECT_FALSE(fs::exists(root.Path() / "module/old/a.dll"));
    EXPECT_TRUE(fs::is_directory(root.Path() / "module/old"));
    EXPECT_FALSE(fs::exists(root.Path() / "module/Łódź.txt"));
    EXPECT_TRUE(fs::exists(root.Path() / "module/keep.dll"));
    EXPECT_TRUE(fs::exists(root.Path() / "module/dir/inner.txt"));
    EXPECT_EQ(root.Read("temp/index.tsd-del"), list);
}

TEST_F(ObsoleteFilesTest, NamesOutsideTheModuleFolderAreSkipped) {
    const std::string list = "..\\secret.txt\n" + root.Dir() + "secret.txt\nkeep.dll\n";
    EXPECT_TRUE(DeleteOldFiles(list, settings, prog, tempDir));
    EXPECT_TRUE(fs::exists(root.Path() / "secret.txt"));
    EXPECT_FALSE(fs::exists(root.Path() / "module/keep.dll"));
}

TEST_F(ObsoleteFilesTest, SwitchedOffOrEmptyDeletesNothing) {
    settings.DeleteFiles = "no";
    EXPECT_FALSE(DeleteFilesEnabled(settings));
    EXPECT_TRUE(DeleteOldFiles("keep.dll\n", settings, prog, tempDir));
    EXPECT_TRUE(fs::exists(root.Path() / "module/keep.dll"));
    EXPECT_FALSE(fs::exists(root.Path() / "temp/index.tsd-del"));

    settings.DeleteFiles = "No"; // only the exact lower-case word switches it off
    EXPECT_TRUE(DeleteFilesEnabled(settings));
    EXPECT_TRUE(DeleteOldFiles("", settings, prog, tempDir));
    EXPECT_TRUE(fs::exists(root.Path() / "module/keep.dll"));
}

TEST_F(ObsoleteFilesTest, ACopyThatCannotBeSavedStopsBeforeDeleting) {
    EXPECT_FALSE(DeleteOldFiles("keep.dll\n", settings, prog, root.Dir() + "no/such/"));
    EXPECT_TRUE(fs::exists(root.Path() / "module/keep.dll"));
}

} // namespace
} // namespace tsv
