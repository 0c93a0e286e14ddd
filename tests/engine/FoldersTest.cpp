/*
 * Checks CreateDirTree, which takes a base folder and an entry name and makes each folder named
 * before the name's last separator, accepting backslash or slash. Each test builds a scratch
 * folder, a scripted UI, a task-mode run state and a reporter. It then inspects the disk, the
 * reporter's ErrorList and the run's StepFailed flag. The cases cover nested creation, a file
 * where a folder should be, an empty or relative base, and a subfolder that is a link leading out
 * of the base.
 */
#include "engine/Folders.h"

#include "support/ScriptedUi.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(FoldersTest, CreateDirTreeMakesEveryFolderBeforeTheLastSeparator) {
    test::TempFolder folder;
    test::ScriptedUi ui;
    TRunState run;
    run.TaskMode = true;
    TReporter reporter(ui, run);
    EXPECT_TRUE(CreateDirTree(folder.Dir(), "bin\\plugins\\lib.dll", reporter, run));
    EXPECT_TRUE(CreateDirTree(folder.Dir(), "docs/Łódź/", reporter, run));
    // A name with no separator has no folder before it, so the call succeeds and creates nothing;
    // the file itself is not made either, as checked below.
    EXPECT_TRUE(CreateDirTree(folder.Dir(), "top.txt", reporter, run));
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "bin/plugins"));
    // Only folders are made: the last component, lib.dll, never appears, even with backslash
    // separators.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "bin/plugins/lib.dll"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "docs/Łódź"));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "top.txt"));
    EXPECT_TRUE(reporter.ErrorList.empty());
    EXPECT_FALSE(run.StepFailed);
}

TEST(FoldersTest, CreateDirTreeStopsAtTheFirstFolderItCannotMake) {
    test::TempFolder folder;
    // A regular file named bin sits where the first folder of bin\sub must go.
    folder.Write("bin", "a file where a folder should be");
    test::ScriptedUi ui;
    TRunState run;
    run.TaskMode = true;
    TReporter reporter(ui, run);
    EXPECT_FALSE(CreateDirTree(folder.Dir(), "bin\\sub\\x.dll", reporter, run));
    // Exactly one line, naming base plus bin: creation stops at the first folder it cannot make
    // and never tries sub.
    EXPECT_EQ(reporter.ErrorList,
              std::vector<std::string>{"Błąd: Błąd tworzenia katalogu " + folder.Dir() + "bin!"});
    EXPECT_TRUE(run.StepFailed);
}

// No folder, or a relative one, is not the working folder.
TEST(FoldersTest, CreateDirTreeMakesNothingWithoutAnAbsoluteFolder) {
    test::TempFolder folder;
    std::filesystem::create_directory(folder.Path() / "Vantora");
    const auto before = std::filesystem::current_path();
    // The working folder moves into the scratch folder, so any folder made relative to it would
    // show up here, where the checks below look.
    std::filesystem::current_path(folder.Path());
    test::ScriptedUi ui;
    TRunState run;
    run.TaskMode = true;
    TReporter reporter(ui, run);
    const bool empty = CreateDirTree("", "bin\\x.dll", reporter, run);
    const bool relative = CreateDirTree("Vantora/", "bin\\x.dll", reporter, run);
    // The working folder is restored before the checks and before the scratch folder is removed at
    // the end of the test.
    std::filesystem::current_path(before);
    EXPECT_FALSE(empty);
    EXPECT_FALSE(relative);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "bin"));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path() / "Vantora"));
    // Each refused call still reports, naming the folder it would have made: bin for the empty
    // base, Vantora/bin for the relative one.
    EXPECT_EQ(reporter.ErrorList,
              (std::vector<std::string>{"Błąd: Błąd tworzenia katalogu bin!",
                                        "Błąd: Błąd tworzenia katalogu Vantora/bin!"}));
}

// A subfolder that someone turned into a link leading out of the module's folder gets no folder
// made through it.
TEST(FoldersTest, CreateDirTreeMakesNothingThroughALinkThatLeadsOut) {
    test::TempFolder folder;
    std::filesystem::create_directories(folder.Path() / "outside");
    std::filesystem::create_directories(folder.Path() / "module");
    // module/sub is a link to outside, so making sub\new through it would put a folder outside
    // module.
    std::filesystem::create_directory_symlink(folder.Path() / "outside",
                                              folder.Path() / "module/sub");
    test::ScriptedUi ui;
    TRunState run;
    run.TaskMode = true;
    TReporter reporter(ui, run);
    EXPECT_FALSE(CreateDirTree(folder.Dir() + "module/", "sub\\new\\x.dll", reporter, run));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path() / "outside"));
    EXPECT_EQ(reporter.ErrorList, std::vector<std::string>{"Błąd: Błąd tworzenia katalogu " +
                                                           folder.Dir() + "module/sub!"});
    EXPECT_TRUE(run.StepFailed);
}

} // namespace
} // namespace tsv
