/*
 * Tests FormCreate, the start-up path that leads a TSession either to the wizard or to an
 * automatic run that ends. The first fixture points TEMP into the test folder and writes a
 * configuration whose update server is a loopback port where nothing answers, so a run fails in a
 * known way. Those tests cover the task word, how UserID is normalised, the default module, the
 * exit code, the one-run-at-a-time lock and an empty module list. The second fixture serves a
 * modules list from a test HTTP server. It checks when the interactive prompt appears, and how
 * modules the configuration does not know are reported, refused or configured and remembered.
 */
#include "startup/StartUp.h"

#include "platform/RunLock.h"
#include "startup/IniFile.h"
#include "startup/ModuleChoice.h"
#include "startup/OneRun.h"
#include "support/ScriptedUi.h"
#include "support/TempFolder.h"
#include "support/TestHttpServer.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace tsv {
namespace {

struct StartUpTest : ::testing::Test {
    test::TempFolder folder;
    test::ScriptedUi ui;
    test::ClosedPort closed; // the update server of these tests: nothing answers there

    // setenv overwrites any TEMP already set, so temp_tsd lands in tmp under the test folder. The
    // destructor unsets it so later tests do not inherit it.
    StartUpTest() { ::setenv("TEMP", (folder.Path() / "tmp").c_str(), 1); }
    ~StartUpTest() override { ::unsetenv("TEMP"); }

    // A configuration whose update server is on loopback and refuses connections.
    void Ini(const std::string& mainKeys) {
        folder.Write("app/Tessivane.ini",
                     "[Main]\r\nUpdateServer=3\r\nUpdateServerHTTP=127.0.0.1:" +
                         std::to_string(closed.Port()) + "\r\n" + mainKeys);
    }
    std::string Exe() const { return folder.Dir() + "app/Tessivane"; }
};

TEST_F(StartUpTest, UnattendedStartUpWithTheDefaultModule) {
    Ini("UserID=1234/56/7\r\n");
    TSession session(ui, Exe(), {"task"});
    // The word "task" makes the run automatic, and it ends at start-up instead of opening the
    // wizard.
    EXPECT_EQ(FormCreate(session), TStartOutcome::Terminate);
    // The run itself cannot reach its server: a failure the scheduler must see.
    EXPECT_EQ(session.ExitCode(), 1);
    EXPECT_EQ(session.reporter.ErrorList,
              (std::vector<std::string>{
                  "Błąd: Nieokreślony błąd podczas pobierania informacji o wersji programu "
                  "Tessivane!",
                  "Przyczyna: serwer 127.0.0.1:" + std::to_string(closed.Port()) +
                      " odmówił połączenia."}));
    EXPECT_EQ(session.run.IniPath, folder.Dir() + "app/Tessivane.ini");
    EXPECT_EQ(session.run.TempDir, folder.Dir() + "tmp/temp_tsd/");
    // Only the first '/' became '-': "1234/56/7" gives "1234-56/7".
    EXPECT_EQ(session.run.UserID, "1234-56/7");
    ASSERT_NE(session.modules.CurrentProg, nullptr);
    // This file has no IniVer key and still yields one module. The IniVer=2 test below, which has
    // no module section, yields none.
    EXPECT_EQ(session.modules.ProgList.Name(0), "Vantora");
    EXPECT_EQ(ui.versionLine, "Tessivane ver. " + session.run.ProgramVersionText);
}

TEST_F(StartUpTest, NoUserIdGivesTheDefaultAndNoWordTheWizard) {
    Ini("");
    TSession session(ui, Exe(), {});
    EXPECT_EQ(FormCreate(session), TStartOutcome::RunWizard);
    // With no UserID key the default is used. With no word the run is not in task mode.
    EXPECT_EQ(session.run.UserID, "9999-99");
    EXPECT_FALSE(session.run.TaskMode);
}

// One run at a time: while another holds the updater's folder, an automatic run waits for it (up
// to RunLockWait) and a wizard says so at once; neither touches the temporary folder.
TEST_F(StartUpTest, ASecondRunWaitsForTheFirstOrSaysItRuns) {
    struct Case {
        const char* what;
        const char* exe;
        std::vector<std::string> words;
        int wait;
        bool releasedWhileWaiting;
        bool boxShown;
        bool started;
    };
    // A wait of 0 gives up at once. A wait of 30 lets the lock be released while start-up waits. A
    // wizard refuses at once even though the lock would be freed. A copy started by a self-update
    // with "upd" waits like a task.
    const Case cases[] = {
        {"an automatic run gives up after its wait", "Tessivane", {"task"}, 0, false, false, false},
        {"an automatic run goes on once the other ends",
         "Tessivane",
         {"task"},
         30,
         true,
         false,
         true},
        {"a wizard says so at once", "Tessivane", {}, 30, true, true, false},
        {"the copy a self-update started waits for its starter",
         "_Tessivane",
         {"upd"},
         30,
         true,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ini("RunLockWait=" + std::to_string(c.wait) + "\r\n");
        // Removed first, so the later check sees whether this case created the folder.
        std::filesystem::remove_all(folder.Path() / "tmp");
        platform::TUniqueFd other;
        // The test takes the folder lock itself and plays the run already going.
        ASSERT_TRUE(platform::TryLockFolder(folder.Dir() + "app/", other).Held());
        test::ScriptedUi scripted;
        if (c.releasedWhileWaiting)
            scripted.onProcessEvents = [&other] { other.Reset(); };
        TSession session(scripted, folder.Dir() + "app/" + c.exe, c.words);
        static_cast<void>(FormCreate(session));
        // RunLock is held only by a run that went on.
        EXPECT_EQ(session.RunLock.Valid(), c.started);
        if (!c.started) {
            EXPECT_EQ(session.ExitCode(), 1);
            EXPECT_FALSE(std::filesystem::exists(folder.Path() / "tmp"));
            // A wizard shows the message in a box. An automatic run records it in the error list.
            if (c.boxShown) {
                ASSERT_EQ(scripted.messages.size(), 1u);
                EXPECT_EQ(scripted.messages[0].text, kAlreadyRunning);
            } else {
                EXPECT_EQ(session.reporter.ErrorList,
                          std::vector<std::string>{std::string(kAlreadyRunning)});
            }
        }
    }
}

TEST_F(StartUpTest, EmptyModuleListEndsTheRunAsAFailure) {
    // IniVer=2 with no module section gives an empty module list.
    Ini("IniVer=2\r\n");
    TSession session(ui, Exe(), {"task"});
    EXPECT_EQ(FormCreate(session), TStartOutcome::Terminate);
    EXPECT_EQ(session.ExitCode(), 1);
    EXPECT_EQ(session.reporter.ErrorList,
              std::vector<std::string>{"Błąd: Brak modułów do aktualizacji!"});
}

// Start-up against a server whose modules list names Vantora's program and, optionally, a module
// the configuration does not know.
struct StartUpWithListTest : ::testing::Test {
    test::TempFolder folder;
    test::ScriptedUi ui;
    std::unique_ptr<test::TestHttpServer> server;

    StartUpWithListTest() {
        ::setenv("TEMP", (folder.Path() / "tmp").c_str(), 1);
        // The server answers version requests from this file.
        folder.Write("tree/Tessivane/Update.ver", "1.00\r\n0\r\n");
        server = std::make_unique<test::TestHttpServer>(folder.Path() / "tree");
        // The program's folder exists. Whether the program counts as installed depends on the file
        // written under bin in each case.
        std::filesystem::create_directories(folder.Path() / "Vantora");
    }
    ~StartUpWithListTest() override { ::unsetenv("TEMP"); }

    void Configure(const std::string& listLines) {
        folder.Write("tree/Tessivane/ModulesList.tsm", listLines);
        folder.Write("app/Tessivane.ini",
                     "[Main]\r\nUpdateServer=3\r\nUpdateServerHTTP=" + server->Address() +
                         "\r\nProgramDirectory=" + folder.Dir() + "Vantora/\r\n");
    }
    std::string Exe() const { return folder.Dir() + "app/Tessivane"; }
};

TEST_F(StartUpWithListTest, ThePromptComesOnlyWithoutAWordAndWithTheProgramInstalled) {
    struct Case {
        std::vector<std::string> words;
        bool installed;
        bool answer;
        int prompts;
        TStartOutcome outcome;
    };
    // The prompt comes only when there is no word or the word is "upd", and the program file is
    // present. An answer of false leads to an automatic run.
    const Case cases[] = {
        {{}, true, true, 1, TStartOutcome::RunWizard},
        {{}, true, false, 1, TStartOutcome::Terminate},  // no answer in time: automatic run
        {{}, false, false, 0, TStartOutcome::RunWizard}, // first installation: the wizard
        {{"task"}, true, true, 0, TStartOutcome::Terminate},
        {{"upd"}, true, true, 1, TStartOutcome::RunWizard},
    };
    Configure("Vantora;/Tessivane/Vantora/index.tsd;/Tessivane/Vantora/files;bin\\vantora\r\n");
    for (const auto& c : cases) {
        // Cleared each pass, so only cases marked installed have the program file.
        std::filesystem::remove_all(folder.Path() / "Vantora/bin");
        if (c.installed)
            folder.Write("Vantora/bin/vantora", "#!/bin/sh\n");
        ui.interactivePrompts = 0;
        ui.interactiveAnswer = c.answer;
        TSession session(ui, Exe(), c.words);
        EXPECT_EQ(FormCreate(session), c.outcome);
        EXPECT_EQ(ui.interactivePrompts, c.prompts);
        // TaskMode is on exactly when start-up ends instead of opening the wizard.
        EXPECT_EQ(session.run.TaskMode, c.outcome == TStartOutcome::Terminate);
    }
}

TEST_F(StartUpWithListTest, NewModulesGoToTheDialogOrWithoutADisplayAreLeftOut) {
    Configure("Vantora;/Tessivane/Vantora/index.tsd;/Tessivane/Vantora/files;vantora\r\n"
              "Nowy;/Tessivane/Nowy/index.tsd;/Tessivane/Nowy/files;nowy\r\n"
              "Drugi;/Tessivane/Drugi/index.tsd;/Tessivane/Drugi/files;drugi\r\n");
    const std::string warning = " nie został skonfigurowany i zostanie pominięty!";

    { // Nobody can answer the dialog: the run goes on with the configured module.
        TSession session(ui, Exe(), {"task"});
        static_cast<void>(FormCreate(session));
        // The dialog was tried once for both new modules. Since it got no answer, both are left
        // out with one warning each.
        EXPECT_EQ(ui.moduleDialogs, 1);
        const auto& errors = session.reporter.ErrorList;
        ASSERT_GE(errors.size(), 2u);
        EXPECT_EQ(errors[0], "Ostrzeżenie: Nowy moduł Nowy" + warning);
        EXPECT_EQ(errors[1], "Ostrzeżenie: Nowy moduł Drugi" + warning);
        // Each warning is recorded once, not repeated for the later module.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), errors[0]), 1);
        // The first new module is not selected, so nothing is fetched for it.
        EXPECT_EQ(session.modules.ProgList.Prog(1).ActSuccess, TActSuccess::NotSelected);
        // The configured module's index was fetched once. That proves the run went on past the
        // warnings.
        EXPECT_EQ(server->CountRequests("/Tessivane/Vantora/index.tsd"), 1) << "the run went on";
        EXPECT_EQ(server->CountRequests("/Tessivane/Nowy/index.tsd"), 0);
    }
    { // A server that lists very many: one line counts them instead of a line for each.
        std::string list = "Vantora;/Tessivane/Vantora/index.tsd;/Tessivane/Vantora/files;v\r\n";
        // 25 new modules: the count replaces the separate lines, leaving one warning that begins
        // this way.
        for (int i = 0; i < 25; ++i)
            list += "Nowy" + std::to_string(i) + ";/n/index.tsd;/n/files;n\r\n";
        Configure(list);
        TSession session(ui, Exe(), {"task"});
        static_cast<void>(FormCreate(session));
        const auto& errors = session.reporter.ErrorList;
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                                [](const auto& e) { return e.starts_with("Ostrzeżenie: Now"); }),
                  1);
        EXPECT_NE(std::find(errors.begin(), errors.end(),
                            "Ostrzeżenie: Nowe moduły nie zostały skonfigurowane i zostaną "
                            "pominięte (liczba modułów: 25)!"),
                  errors.end());
        // The three-module list comes back for the blocks below.
        Configure("Vantora;/Tessivane/Vantora/index.tsd;/Tessivane/Vantora/files;vantora\r\n"
                  "Nowy;/Tessivane/Nowy/index.tsd;/Tessivane/Nowy/files;nowy\r\n"
                  "Drugi;/Tessivane/Drugi/index.tsd;/Tessivane/Drugi/files;drugi\r\n");
    }
    { // The dialog was cancelled: the run ends as a failure.
        // false from the dialog means it was cancelled, which ends start-up with one error.
        ui.moduleDialog = [](TProgList&) { return std::optional<bool>(false); };
        TSession session(ui, Exe(), {"task"});
        EXPECT_EQ(FormCreate(session), TStartOutcome::Terminate);
        EXPECT_EQ(session.reporter.ErrorList,
                  std::vector<std::string>{"Błąd: Nie wykonano konfiguracji modułów. Program "
                                           "zostanie zakończony."});
        EXPECT_EQ(session.ExitCode(), 1);
    }
    { // Configured in the dialog: the module takes part, and the choice is kept, so the next
      // start does not ask again.
        ui.moduleDialog = [this](TProgList& list) {
            // Choices per module: keep the first module's directory, give the new one a folder of
            // its own, and leave the third out.
            ApplyModuleChoice(
                list,
                {{true, list.Prog(0).ChosenDirectory}, {true, folder.Dir() + "Nowy/"}, {false, ""}},
                false);
            return std::optional<bool>(true);
        };
        {
            TSession session(ui, Exe(), {"upd"});
            EXPECT_EQ(FormCreate(session), TStartOutcome::RunWizard);
            EXPECT_TRUE(session.reporter.ErrorList.empty());
            EXPECT_EQ(session.modules.ProgList.Prog(1).ActSuccess, TActSuccess::Selected);
            const TIniFile ini(session.run.IniPath);
            // The choices reach sections "1" and "2" of the file. The left-out module gets
            // Actualization=0.
            EXPECT_EQ(ini.ReadString("1", "ID", ""), "Nowy");
            EXPECT_EQ(ini.ReadString("1", "ProgramDirectory", ""), folder.Dir() + "Nowy/");
            EXPECT_EQ(ini.ReadString("2", "Actualization", ""), "0");
        } // the run ends, and with it its hold on the updater's folder

        // The next automatic start finds every module configured and opens no dialog.
        const int dialogs = ui.moduleDialogs;
        TSession next(ui, Exe(), {"task"});
        static_cast<void>(FormCreate(next));
        EXPECT_EQ(ui.moduleDialogs, dialogs);
    }
}

} // namespace
} // namespace tsv
