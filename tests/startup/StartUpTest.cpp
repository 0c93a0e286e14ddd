#include "startup/StartUp.h"

#include "support/ScriptedUi.h"
#include "support/TempFolder.h"
#include "support/TestHttpServer.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace tsv {
namespace {

struct StartUpTest : ::testing::Test {
    test::TempFolder folder;
    test::ScriptedUi ui;
    test::ClosedPort closed; // the update server of these tests: nothing answers there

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
    EXPECT_EQ(FormCreate(session), TStartOutcome::Terminate);
    // The run itself cannot reach its server: a failure the scheduler must see.
    EXPECT_EQ(session.ExitCode(), 1);
    EXPECT_EQ(session.reporter.ErrorList,
              std::vector<std::string>{"Błąd: Nieokreślony błąd podczas pobierania informacji o "
                                       "wersji programu Tessivane!"});
    EXPECT_EQ(session.run.IniPath, folder.Dir() + "app/Tessivane.ini");
    EXPECT_EQ(session.run.TempDir, folder.Dir() + "tmp/temp_tsd/");
    EXPECT_EQ(session.run.UserID, "1234-56/7");
    ASSERT_NE(session.modules.CurrentProg, nullptr);
    EXPECT_EQ(session.modules.ProgList.Name(0), "Vantora");
    EXPECT_EQ(ui.versionLine, "Tessivane ver. " + session.run.ProgramVersionText);
}

TEST_F(StartUpTest, NoUserIdGivesTheDefaultAndNoWordTheWizard) {
    Ini("");
    TSession session(ui, Exe(), {});
    EXPECT_EQ(FormCreate(session), TStartOutcome::RunWizard);
    EXPECT_EQ(session.run.UserID, "9999-99");
    EXPECT_FALSE(session.run.TaskMode);
}

TEST_F(StartUpTest, EmptyModuleListEndsTheRunAsAFailure) {
    Ini("IniVer=2\r\n");
    TSession session(ui, Exe(), {"task"});
    EXPECT_EQ(FormCreate(session), TStartOutcome::Terminate);
    EXPECT_EQ(session.ExitCode(), 1);
    EXPECT_EQ(session.reporter.ErrorList,
              std::vector<std::string>{"Błąd: Brak modułów do aktualizacji!"});
}

} // namespace
} // namespace tsv
