/*
 * Tests the updater's start-up against a configuration whose update server refuses connections.
 * Each test writes the ini file, builds a TUpdater with the executable path and arguments, and
 * calls FormCreate. The checks then read the outcome, exit code, error list and the run values
 * that were derived.
 */
#include "startup/Updater.h"

#include "support/ScriptedUi.h"
#include "support/TempFolder.h"
#include "support/TestHttpServer.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace tsv {
namespace {

struct UpdaterTest : ::testing::Test {
    test::TempFolder folder;
    test::ScriptedUi ui;
    test::ClosedPort closed; // the update server of these tests: nothing answers there

    // TEMP is overridden for each test and removed in the destructor, so the temporary directory
    // checked below lies inside the test's own folder.
    UpdaterTest() { ::setenv("TEMP", (folder.Path() / "tmp").c_str(), 1); }
    ~UpdaterTest() override { ::unsetenv("TEMP"); }

    // A configuration whose update server is on loopback and refuses connections.
    void Ini(const std::string& mainKeys) {
        // UpdateServer=3 is written together with the HTTP address, and mainKeys is appended after
        // it inside the [Main] section with CRLF line ends.
        folder.Write("app/Tessivane.ini",
                     "[Main]\r\nUpdateServer=3\r\nUpdateServerHTTP=127.0.0.1:" +
                         std::to_string(closed.Port()) + "\r\n" + mainKeys);
    }
    std::string Exe() const { return folder.Dir() + "app/Tessivane"; }
};

TEST_F(UpdaterTest, UnattendedStartUpWithTheDefaultModule) {
    Ini("UserID=1234/56/7\r\n");
    TUpdater updater(ui, Exe(), {"task"});
    EXPECT_EQ(updater.FormCreate(), TStartOutcome::Terminate);
    // The run itself cannot reach its server: a failure the scheduler must see.
    EXPECT_EQ(updater.ExitCode(), 1);
    EXPECT_EQ(updater.reporter.ErrorList,
              std::vector<std::string>{"Błąd: Nieokreślony błąd podczas pobierania informacji o "
                                       "wersji programu Tessivane!"});
    EXPECT_EQ(updater.run.IniPath, folder.Dir() + "app/Tessivane.ini");
    EXPECT_EQ(updater.run.TempDir, folder.Dir() + "tmp/temp_tsd/");
    // Only the first slash becomes a dash: "1234/56/7" is expected as "1234-56/7".
    EXPECT_EQ(updater.run.UserID, "1234-56/7");
    ASSERT_NE(updater.modules.CurrentProg, nullptr);
    EXPECT_EQ(updater.modules.ProgList.Name(0), "Vantora");
    EXPECT_EQ(ui.versionLine, "Tessivane ver. " + updater.run.ProgramVersionText);
}

TEST_F(UpdaterTest, NoUserIdGivesTheDefaultAndNoWordTheWizard) {
    Ini("");
    TUpdater updater(ui, Exe(), {});
    EXPECT_EQ(updater.FormCreate(), TStartOutcome::RunWizard);
    // With no UserID key the run gets "9999-99", and with no "task" argument it is not in task
    // mode.
    EXPECT_EQ(updater.run.UserID, "9999-99");
    EXPECT_FALSE(updater.run.TaskMode);
}

TEST_F(UpdaterTest, EmptyModuleListEndsTheRunAsAFailure) {
    // IniVer=2 with no module sections in the file leaves the module list empty, which the task
    // run reports as an error.
    Ini("IniVer=2\r\n");
    TUpdater updater(ui, Exe(), {"task"});
    EXPECT_EQ(updater.FormCreate(), TStartOutcome::Terminate);
    EXPECT_EQ(updater.ExitCode(), 1);
    EXPECT_EQ(updater.reporter.ErrorList,
              std::vector<std::string>{"Błąd: Brak modułów do aktualizacji!"});
}

} // namespace
} // namespace tsv
