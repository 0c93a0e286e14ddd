#include "startup/Updater.h"

#include "support/ScriptedUi.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace tsv {
namespace {

struct UpdaterTest : ::testing::Test {
    test::TempFolder folder;
    test::ScriptedUi ui;

    UpdaterTest() { ::setenv("TEMP", (folder.Path() / "tmp").c_str(), 1); }
    ~UpdaterTest() override { ::unsetenv("TEMP"); }

    void Ini(const std::string& text) { folder.Write("app/Tessivane.ini", text); }
    std::string Exe() const { return folder.Dir() + "app/Tessivane"; }
};

TEST_F(UpdaterTest, UnattendedStartUpWithTheDefaultModule) {
    Ini("[Main]\r\nUserID=1234/56/7\r\n");
    TUpdater updater(ui, Exe(), {"task"});
    EXPECT_EQ(updater.FormCreate(), TStartOutcome::Terminate);
    EXPECT_EQ(updater.ExitCode(), 0);
    EXPECT_EQ(updater.run.IniPath, folder.Dir() + "app/Tessivane.ini");
    EXPECT_EQ(updater.run.TempDir, folder.Dir() + "tmp/temp_tsd/");
    EXPECT_EQ(updater.run.UserID, "1234-56/7");
    ASSERT_NE(updater.modules.CurrentProg, nullptr);
    EXPECT_EQ(updater.modules.ProgList.Name(0), "Vantora");
    EXPECT_EQ(ui.versionLine, "Tessivane ver. " + updater.run.ProgramVersionText);
}

TEST_F(UpdaterTest, NoConfigurationGivesTheDefaultUserAndTheWizard) {
    TUpdater updater(ui, Exe(), {});
    EXPECT_EQ(updater.FormCreate(), TStartOutcome::RunWizard);
    EXPECT_EQ(updater.run.UserID, "9999-99");
    EXPECT_FALSE(updater.run.TaskMode);
}

TEST_F(UpdaterTest, EmptyModuleListEndsTheRunAsAFailure) {
    Ini("[Main]\r\nIniVer=2\r\n");
    TUpdater updater(ui, Exe(), {"task"});
    EXPECT_EQ(updater.FormCreate(), TStartOutcome::Terminate);
    EXPECT_EQ(updater.ExitCode(), 1);
    EXPECT_EQ(updater.reporter.ErrorList,
              std::vector<std::string>{"Błąd: Brak modułów do aktualizacji!"});
}

} // namespace
} // namespace tsv
