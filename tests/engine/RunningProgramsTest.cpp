/*
 * Tests of finding and ending running programs by executable name. Each case starts copies of
 * sleep under chosen names and folders inside a temporary folder, then checks which copies the
 * engine's calls end and which keep running. CheckProgramClosed is tried on a module's program
 * path: it counts a missing, unsafe or out-linked path as closed, asks through ScriptedUi while
 * the program runs, and in task mode returns without asking.
 */
#include "engine/RunningPrograms.h"

#include "common/Text.h"
#include "support/RunningProgram.h"
#include "support/ScriptedUi.h"
#include "support/TempFolder.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tsv {
namespace {

// A name no other process on the machine carries.
std::string UniqueName() {
    // The process id plus a random number keeps test runs running in parallel, and the processes
    // they start, from sharing a name.
    return "Tsv" + std::to_string(::getpid()) + "x" + std::to_string(std::random_device{}());
}

// Runs a copy of sleep as folder/sub/file.
std::unique_ptr<test::RunningProgram>
StartCopyOfSleep(const test::TempFolder& folder, const std::string& sub, const std::string& file) {
    std::filesystem::create_directories(folder.Path() / sub);
    const std::string exe = folder.Dir() + sub + "/" + file;
    test::CopySleepTo(exe);
    auto child = std::make_unique<test::RunningProgram>(std::vector<std::string>{exe, "30"});
    // Waiting until the child runs the copied file makes the name searches that follow find it
    // under that name.
    EXPECT_TRUE(test::WaitUntilExecuted(child->Pid(), exe));
    return child;
}

// The name must match whole but ignoring case, so "_name" and "name.bak" are other programs; the
// pid passed in is spared although its name matches.
TEST(RunningProgramsTest, KillProcessEndsEveryCaseVariantButNoOtherNameAndNeverItsOwn) {
    test::TempFolder folder;
    const std::string name = UniqueName();
    const auto start = [&](const std::string& sub, const std::string& file) {
        return StartCopyOfSleep(folder, sub, file);
    };
    auto same = start("a", name);
    auto upper = start("b", ToUpper(name));
    auto own = start("c", name);
    auto underscore = start("d", "_" + name);
    auto backup = start("e", name + ".bak");

    // `own` stands for the updater's own process.
    EXPECT_TRUE(KillProcessExcept(ToLower(name), own->Pid()));

    EXPECT_TRUE(same->WaitKilled());
    EXPECT_TRUE(upper->WaitKilled());
    EXPECT_TRUE(own->Running());
    EXPECT_TRUE(underscore->Running());
    EXPECT_TRUE(backup->Running());
    // With no process of that name, KillProcess returns false.
    EXPECT_FALSE(KillProcess(UniqueName())); // nothing of that name: nothing attempted
}

TEST(RunningProgramsTest, UpdaterCopiesEndOnlyTheirOwnFoldersOther) {
    test::TempFolder folder;
    const auto start = [&](const std::string& sub, const std::string& file) {
        return StartCopyOfSleep(folder, sub, file);
    };
    auto mine = start("app", "Tessivane");
    auto otherInstallation = start("other", "Tessivane");
    auto nested = start("app/sub", "Tessivane");

    // Only the copy directly in "app/" is ended. The same name in a sibling folder or in a
    // subfolder of "app/" belongs elsewhere, and the upper-case name still matches.
    EXPECT_TRUE(KillUpdaterProcesses("TESSIVANE", folder.Dir() + "app/"));
    EXPECT_TRUE(mine->WaitKilled());
    EXPECT_TRUE(otherInstallation->Running());
    EXPECT_TRUE(nested->Running());
}

TEST(RunningProgramsTest, WaitingForTheOtherUpdaterEndsWhenItHasEnded) {
    test::TempFolder folder;
    auto old = StartCopyOfSleep(folder, "app", "Tessivane");
    auto elsewhere = StartCopyOfSleep(folder, "other", "Tessivane");

    // While the old copy runs, the wait gives up after its 200 ms limit and returns false. Once it
    // is killed, the wait returns true without waiting for the copy in "other".
    EXPECT_FALSE(WaitForUpdaterProcesses("Tessivane", folder.Dir() + "app/",
                                         std::chrono::milliseconds(200)));
    ::kill(old->Pid(), SIGKILL);
    EXPECT_TRUE(
        WaitForUpdaterProcesses("Tessivane", folder.Dir() + "app/", std::chrono::seconds(10)));
    EXPECT_TRUE(elsewhere->Running());
}

// The module's program path "bin\\prog" uses Windows separators and names a copy of sleep that the
// fixture does not start.
struct CheckProgramClosedTest : ::testing::Test {
    test::TempFolder folder;
    TProg prog;
    TRunState run;
    test::ScriptedUi ui;
    std::string exe;

    void SetUp() override {
        prog.ProgramDirectory = folder.Dir();
        prog.ExePath = "bin\\prog";
        prog.NazwaProgramu = "Vantora";
        std::filesystem::create_directories(folder.Path() / "bin");
        exe = folder.Dir() + "bin/prog";
        test::CopySleepTo(exe);
    }
};

TEST_F(CheckProgramClosedTest, AProgramThatDoesNotRunIsClosedAndLosesItsReadOnlyMode) {
    ::chmod(exe.c_str(), 0555);
    EXPECT_EQ(CheckProgramClosed(prog, run, ui).ProgramClosed, 1);
    struct stat st {};
    ::stat(exe.c_str(), &st);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    EXPECT_TRUE(ui.questions.empty());
}

TEST_F(CheckProgramClosedTest, MissingOrUnsafeProgramPathsCountAsClosedWithoutATest) {
    // An empty path, a missing file, a path climbing out of the folder and an absolute path each
    // give ProgramClosed 1 without any process check.
    for (const char* path : {"", "bin\\none", "..\\..\\bin\\sh", "/bin/sh"}) {
        prog.ExePath = path;
        EXPECT_EQ(CheckProgramClosed(prog, run, ui).ProgramClosed, 1) << path;
    }
}

// A program path that a link leads out of the module's folder is not the module's program: the
// file out there keeps its mode, read-only included.
TEST_F(CheckProgramClosedTest, AProgramLinkedOutOfTheFolderIsNeitherTestedNorChanged) {
    const std::string outside = folder.Dir() + "outside/tool";
    std::filesystem::create_directories(folder.Path() / "outside");
    test::CopySleepTo(outside);
    ::chmod(outside.c_str(), 0444);
    std::filesystem::create_directories(folder.Path() / "module/bin");
    std::filesystem::create_symlink(outside, folder.Path() / "module/bin/prog");
    std::filesystem::create_directory_symlink(folder.Path() / "outside",
                                              folder.Path() / "module/lib");
    prog.ProgramDirectory = folder.Dir() + "module/";
    // "bin\\prog" is a link to the outside file and "lib\\tool" reaches it through a folder link.
    // In both cases the mode stays 0444, so nothing was changed through the link.
    for (const char* path : {"bin\\prog", "lib\\tool"}) {
        prog.ExePath = path;
        EXPECT_EQ(CheckProgramClosed(prog, run, ui).ProgramClosed, 1) << path;
        struct stat st {};
        ::stat(outside.c_str(), &st);
        EXPECT_EQ(st.st_mode & 07777, 0444u) << path;
    }
}

TEST_F(CheckProgramClosedTest, TheWizardAsksUntilTheProgramIsClosedOrTheUserGivesUp) {
    auto child = std::make_unique<test::RunningProgram>(std::vector<std::string>{exe, "30"});
    ASSERT_TRUE(test::WaitUntilExecuted(child->Pid(), exe));

    // After OK the program still runs, so the wizard asks again, and Cancel ends the loop with
    // ProgramClosed 0 and UserCancelled set.
    ui.answers = {true, false}; // OK once, then Cancel
    auto result = CheckProgramClosed(prog, run, ui);
    EXPECT_EQ(result.ProgramClosed, 0);
    EXPECT_TRUE(result.UserCancelled);
    ASSERT_EQ(ui.questions.size(), 2u);
    EXPECT_EQ(ui.questions[0], "Proszę zamknąć program Vantora i kliknąć \"OK\" w celu dokonania "
                               "aktualizacji");

    // In task mode nobody is asked: the result is not closed and not cancelled.
    run.TaskMode = true;
    ui.questions.clear();
    result = CheckProgramClosed(prog, run, ui);
    EXPECT_EQ(result.ProgramClosed, 0);
    EXPECT_FALSE(result.UserCancelled);
    EXPECT_TRUE(ui.questions.empty());

    child.reset(); // the program ends
    EXPECT_EQ(CheckProgramClosed(prog, run, ui).ProgramClosed, 1);
}

TEST(RunningProgramsTest, StartUpEndsTheOtherExecutableOfTheUpdater) {
    // "Tessivane" in any case gives "_Tessivane", while "_Tessivane" and an unrelated name such as
    // "updater" both give "Tessivane".
    EXPECT_EQ(OtherUpdaterExeName("Tessivane"), "_Tessivane");
    EXPECT_EQ(OtherUpdaterExeName("TESSIVANE"), "_Tessivane");
    EXPECT_EQ(OtherUpdaterExeName("_Tessivane"), "Tessivane");
    EXPECT_EQ(OtherUpdaterExeName("updater"), "Tessivane");
}

TEST(RunningProgramsTest, DirExistsForTheOwnFolderInAnyFormAndForExistingPaths) {
    test::TempFolder folder;
    // The first two paths differ from the own folder only in separators, case or the trailing
    // slash, and count as existing; the last two are judged by whether they exist.
    EXPECT_TRUE(DirExists("\\OPT\\Tessivane", "/opt/tessivane/"));
    EXPECT_TRUE(DirExists("/opt/Tessivane/", "/opt/tessivane/"));
    EXPECT_TRUE(DirExists(folder.Path().string(), "/opt/tessivane/"));
    EXPECT_FALSE(DirExists(folder.Dir() + "missing", "/opt/tessivane/"));
}

} // namespace
} // namespace tsv
