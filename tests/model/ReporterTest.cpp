/*
 * Checks how TReporter handles each WriteError call depending on the run mode, and the fixed texts
 * shown to the user. A scripted UI records every message box, so the tests can see two behaviours.
 * A wizard run (TaskMode false) shows one box per call, even for an empty text. An automatic run
 * (TaskMode true) shows nothing and appends every text, including duplicates and empty ones, to
 * ErrorList in call order. Neither mode sets ErrorOccurred or StepFailed. The last two tests pin
 * the welcome lines and the debug text built from settings and run state.
 */
#include "model/Reporter.h"

#include "model/Settings.h"
#include "reporting/StatusTexts.h"
#include "support/ScriptedUi.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(ReporterTest, WizardShowsEachErrorInABoxAndListsNothing) {
    test::ScriptedUi ui;
    TRunState run;
    run.TaskMode = false;
    TReporter reporter(ui, run);
    reporter.WriteError("Błąd: Błąd tworzenia katalogu TEMP");
    reporter.WriteError("");
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0].text, "Błąd: Błąd tworzenia katalogu TEMP");
    EXPECT_EQ(ui.messages[0].caption, "Błąd programu Tessivane");
    EXPECT_EQ(ui.messages[0].icon, TMsgIcon::Warning);
    EXPECT_EQ(ui.messages[1].text, "");
    // In wizard mode an error that was shown is not also kept in the list.
    EXPECT_TRUE(reporter.ErrorList.empty());
    EXPECT_FALSE(run.ErrorOccurred);
}

TEST(ReporterTest, AutomaticRunListsEveryCallInOrderAndShowsNothing) {
    test::ScriptedUi ui;
    TRunState run;
    run.TaskMode = true;
    TReporter reporter(ui, run);
    for (const char* text : {"Błąd: a!", "Ostrzeżenie: b!", "Błąd: a!", ""})
        reporter.WriteError(text);
    EXPECT_EQ(reporter.ErrorList,
              (std::vector<std::string>{"Błąd: a!", "Ostrzeżenie: b!", "Błąd: a!", ""}));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(run.ErrorOccurred);
    EXPECT_FALSE(run.StepFailed);
}

TEST(ReporterTest, WelcomeTextHasItsSevenLines) {
    const auto lines = WelcomeText();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[2], "Witamy w programie Tessivane!");
    // Joining indexes 0, 1, 3 and 4 into an empty string proves each of them is blank.
    EXPECT_EQ(lines[0] + lines[1] + lines[3] + lines[4], "");
    EXPECT_EQ(lines[6], "wypadku przeprowadzenie aktualizacji nie będzie możliwe!");
}

TEST(ReporterTest, DebugInfoShowsSixLinesJoinedByCarriageReturns) {
    TSettings settings;
    settings.UpdateServer = 3;
    TRunState run;
    run.TempDir = "/tmp/temp_tsd/";
    const struct {
        const char* userId;
        const char* shown;
    } cases[] = {{"9999-99", "9999/99"}, {"12-34-56", "12/34-56"}, {"ABC", "ABC"}};
    for (const auto& c : cases) {
        run.UserID = c.userId;
        // Fields are separated by carriage returns, with none after the last one. DeleteFiles
        // reads yes because the settings are default apart from UpdateServer.
        EXPECT_EQ(DebugInfoText(settings, run, "update.example.com"),
                  std::string("UpdateProtocol = HTTP\rUpdateServer = 3\rDeleteFiles = yes\r"
                              "UserID = ") +
                      c.shown + "\rServerAddress = update.example.com\rTempDir = /tmp/temp_tsd/");
    }
}

} // namespace
} // namespace tsv
