#include "engine/ObsoleteFiles.h"

#include "support/ScriptedUi.h"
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
    test::ScriptedUi ui;
    TRunState run;
    TReporter reporter{ui, run};

    bool Delete(std::string_view list, const std::string& temp, const std::string& updater) {
        return DeleteOldFiles(list, settings, prog, temp, reporter, updater);
    }
    bool Delete(std::string_view list) {
        return Delete(list, tempDir, root.Dir() + "app/Tessivane");
    }

    void SetUp() override {
        run.TaskMode = true;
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
    EXPECT_TRUE(Delete(list));

    EXPECT_FALSE(fs::exists(root.Path() / "module/old/a.dll"));
    EXPECT_TRUE(fs::is_directory(root.Path() / "module/old"));
    EXPECT_FALSE(fs::exists(root.Path() / "module/Łódź.txt"));
    EXPECT_TRUE(fs::exists(root.Path() / "module/keep.dll"));
    EXPECT_TRUE(fs::exists(root.Path() / "module/dir/inner.txt"));
    EXPECT_EQ(root.Read("temp/index.tsd-del"), list);
}

TEST_F(ObsoleteFilesTest, NamesOutsideTheModuleFolderAreSkipped) {
    const std::string list = "..\\secret.txt\n" + root.Dir() + "secret.txt\nkeep.dll\n";
    EXPECT_TRUE(Delete(list));
    EXPECT_TRUE(fs::exists(root.Path() / "secret.txt"));
    EXPECT_FALSE(fs::exists(root.Path() / "module/keep.dll"));
}

TEST_F(ObsoleteFilesTest, SwitchedOffOrEmptyDeletesNothing) {
    settings.DeleteFiles = "no";
    EXPECT_FALSE(DeleteFilesEnabled(settings));
    EXPECT_TRUE(Delete("keep.dll\n"));
    EXPECT_TRUE(fs::exists(root.Path() / "module/keep.dll"));
    EXPECT_FALSE(fs::exists(root.Path() / "temp/index.tsd-del"));

    settings.DeleteFiles = "No"; // only the exact lower-case word switches it off
    EXPECT_TRUE(DeleteFilesEnabled(settings));
    EXPECT_TRUE(Delete(""));
    EXPECT_TRUE(fs::exists(root.Path() / "module/keep.dll"));
}

TEST_F(ObsoleteFilesTest, ACopyThatCannotBeSavedStopsBeforeDeleting) {
    EXPECT_FALSE(Delete("keep.dll\n", root.Dir() + "no/such/", root.Dir() + "app/Tessivane"));
    EXPECT_TRUE(fs::exists(root.Path() / "module/keep.dll"));
}

// A link in the module folder is removed as a link; a folder that is a link leading out is not
// gone through: nothing outside is deleted.
TEST_F(ObsoleteFilesTest, NothingIsDeletedThroughALinkThatLeadsOut) {
    root.Write("outside/x.dll", "x");
    fs::create_directory_symlink(root.Path() / "outside", root.Path() / "module/out");
    fs::create_symlink(root.Path() / "secret.txt", root.Path() / "module/link.txt");
    EXPECT_TRUE(Delete("out\\x.dll\nlink.txt\n"));
    EXPECT_TRUE(fs::exists(root.Path() / "outside/x.dll"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root.Path() / "module/link.txt")));
    EXPECT_EQ(root.Read("secret.txt"), "s");
}

// With the module in the updater's own folder, a list naming the updater's files must not leave
// an installation that can never update again.
TEST_F(ObsoleteFilesTest, TheUpdatersOwnFilesAreKeptWithAWarning) {
    for (const char* own : {"Tessivane", "_Tessivane", "Tessivane.ini", "Tessivane.log",
                            "Tessivane.cmd", "Aktualizator"})
        root.Write(std::string("module/") + own, "own");
    const std::string list =
        "TESSIVANE\n_Tessivane\ntessivane.ini\nTessivane.log\nTessivane.cmd\nAktualizator\n"
        "keep.dll\n";
    // The updater, renamed, runs from the module's folder (a link to it counts the same).
    fs::create_directory_symlink(root.Path() / "module", root.Path() / "app");
    EXPECT_TRUE(Delete(list, tempDir, root.Dir() + "app/Aktualizator"));
    for (const char* own : {"Tessivane", "_Tessivane", "Tessivane.ini", "Tessivane.log",
                            "Tessivane.cmd", "Aktualizator"})
        EXPECT_TRUE(fs::exists(root.Path() / "module" / own)) << own;
    EXPECT_FALSE(fs::exists(root.Path() / "module/keep.dll"));
    EXPECT_EQ(reporter.ErrorList,
              (std::vector<std::string>{
                  "Ostrzeżenie: Pominięto plik programu Tessivane TESSIVANE!",
                  "Ostrzeżenie: Pominięto plik programu Tessivane _Tessivane!",
                  "Ostrzeżenie: Pominięto plik programu Tessivane tessivane.ini!",
                  "Ostrzeżenie: Pominięto plik programu Tessivane Tessivane.log!",
                  "Ostrzeżenie: Pominięto plik programu Tessivane Tessivane.cmd!",
                  "Ostrzeżenie: Pominięto plik programu Tessivane Aktualizator!",
              }));

    // The same names in a module folder of their own are the module's files.
    reporter.ErrorList.clear();
    EXPECT_TRUE(Delete("Tessivane.ini\n", tempDir, root.Dir() + "elsewhere/Tessivane"));
    EXPECT_FALSE(fs::exists(root.Path() / "module/Tessivane.ini"));
    EXPECT_TRUE(reporter.ErrorList.empty());
}

} // namespace
} // namespace tsv
