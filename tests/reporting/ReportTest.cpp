/*
 * Checks WriteLogAndReport. From the modules, settings, run state and clock it appends CRLF lines
 * to app/Tessivane.log and fills reporter.ReportLines. It writes the report file under
 * run.TempDir, named from the user id and the clock's local time, and it stores a LastUpdate stamp
 * in the emulated registry. The fixture fixes the clock, the registry root, the temp folder, task
 * mode and the program version. Module adds a program entry, List gives it files and marks it
 * installed, and Write runs the whole step.
 */
#include "reporting/Report.h"

#include "common/DateTime.h"
#include "engine/Session.h"
#include "reporting/WriteReport.h"
#include "support/FakeClock.h"
#include "support/ScriptedUi.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;

struct ReportTest : ::testing::Test {
    test::TempFolder folder;
    test::ScriptedUi ui;
    TSettings settings;
    TRunState run;
    TReporter reporter{ui, run};
    TModules modules;
    // In order: owner, organisation, computer, user, IP, as they come out in the "Organizacja",
    // "Komputer" and "Uzytkownik" lines.
    platform::ComputerFacts facts{"Jan", "Firma", "pc1", "jan", "10.0.0.5"};
    const TDateTime now = EncodeDateTime(2013, 12, 8, 14, 5, 9);
    test::FakeClock clock;

    ReportTest() {
        clock.SetLocal(now);
        ::setenv("TESSIVANE_REGISTRY_ROOT", (folder.Path() / "reg").c_str(), 1);
        fs::create_directories(folder.Path() / "tmp/temp_tsd");
        fs::create_directories(folder.Path() / "app");
        run.TempDir = folder.Dir() + "tmp/temp_tsd/";
        run.TaskMode = true;
        run.ProgramVersionText = "1.83";
    }
    ~ReportTest() override { ::unsetenv("TESSIVANE_REGISTRY_ROOT"); }

    // In these tests, 1 gives the "updated" lines and 2 the "up to date" lines.
    TProg& Module(const std::string& name, int actSuccess) {
        TProg& p = modules.ProgList.Add(name);
        p.NazwaProgramu = name;
        p.WersjaProgramu = "5.2";
        p.OldVer = "5.1";
        p.ProgramDirectory = "/opt/" + name + "/";
        p.ActSuccess = static_cast<TActSuccess>(actSuccess);
        return p;
    }
    static void List(TProg& p, int count) {
        for (int i = 0; i < count; ++i)
            p.FilesList.push_back({"f" + std::to_string(i), 0, 1, 0, 0});
        // Both counters are set to the same number of files.
        p.FilesCount = p.FilesNumber = count;
        p.Installed = true;
    }
    TReportOutcome Write() {
        return WriteLogAndReport(
            {modules, settings, run, reporter, folder.Dir() + "app/Tessivane", clock}, facts);
    }
    std::string Log() { return folder.Read("app/Tessivane.log"); }
};

TEST_F(ReportTest, UpdatedAndUpToDateModules) {
    // The stamp's key is created beforehand, since values are written only into keys that already
    // exist.
    fs::create_directories(folder.Path() / "reg/HKEY_LOCAL_MACHINE/SOFTWARE/QUORINDALE/KVR");
    TProg& m1 = Module("M1", 1);
    List(m1, 12);
    // 3594240 / 1024 is exactly 3510, so the report says "3510kb".
    m1.FilesSize = 3594240;
    Module("M2", 2);
    reporter.ErrorList.push_back("Ostrzeżenie: coś");

    const auto outcome = Write();

    EXPECT_EQ(Log(), "08-12-2013 14:05 => 14:05 pobrano wersję 5.2 programu M1 (12 plików o "
                     "łącznej wielkości 3510kb) Tessivane w wersji 1.83\r\n"
                     "08-12-2013 14:05 => 14:05 Posiadana wersja jest aktualna (5.2)\r\n"
                     "Ostrzeżenie: coś\r\n");
    // With no UserID set, the name starts with "9999-99", followed by the clock's date and time.
    EXPECT_EQ(outcome.ReportName, "9999-99_08-12-2013_14-05-09.txt");
    const std::vector<std::string> common = {"Wersja: 5.2",
                                             "Organizacja: Firma [Jan]",
                                             "Komputer: pc1 IP: 10.0.0.5",
                                             "Uzytkownik: jan",
                                             "Protokol: HTTP",
                                             "Serwer: Orbelin",
                                             "Ścieżka Tessivane: " + folder.Dir() +
                                                 "app/Tessivane"};
    const auto& r = reporter.ReportLines;
    // 1 header, 2 lines for M1, 10 detail lines, a blank line and the file list, 1 line for M2,
    // M2's 10 detail lines, and 1 error line, 27 in all.
    ASSERT_EQ(r.size(), 1u + 2 + 10 + 2 + 1 + 10 + 1);
    EXPECT_EQ(r[0], "08-12-2013 14:05 => 14:05");
    EXPECT_EQ(r[1], "Zaktualizowano program M1 z wersji 5.1");
    EXPECT_EQ(r[2], "Pobrano 12 plików o łącznej wielkości 3510kb");
    EXPECT_EQ(std::vector<std::string>(r.begin() + 3, r.begin() + 10), common);
    EXPECT_EQ(r[10], "Ścieżka Vantora: /opt/M1/");
    EXPECT_EQ(r[11], "Ścieżka Temp: " + run.TempDir);
    EXPECT_EQ(r[12], "Program w wersji 1.83 w trybie automatycznym");
    EXPECT_EQ(r[13], "");
    // Only the first ten of the twelve names appear, followed by "...".
    EXPECT_EQ(r[14], "(f0,f1,f2,f3,f4,f5,f6,f7,f8,f9,...)");
    EXPECT_EQ(r[15], "Posiadane oprogramowanie jest aktualne");
    EXPECT_EQ(r.back(), "Ostrzeżenie: coś");

    std::string file = test::ReadFile(outcome.ReportPath);
    // The header is 25 characters plus CRLF, so the file uses CRLF line ends.
    EXPECT_EQ(file.substr(0, 27), "08-12-2013 14:05 => 14:05\r\n");
    EXPECT_EQ(modules.ProgIndex, 2);
    // After writing, CurrentProg is left on the last module, at index 1.
    EXPECT_EQ(modules.CurrentProg, &modules.ProgList.Prog(1));

    const auto stamp =
        test::ReadFile(folder.Path() / "reg/HKEY_LOCAL_MACHINE/SOFTWARE/QUORINDALE/KVR/LastUpdate");
    ASSERT_EQ(stamp.size(), 8u);
    double stamped = 0;
    // The stamp is the 8 raw bytes of a double, equal to the clock's `now`.
    std::memcpy(&stamped, stamp.data(), 8);
    EXPECT_EQ(stamped, now);
}

TEST_F(ReportTest, FailedRunReportsOnlyTheComputerAndTheErrors) {
    run.ErrorOccurred = true;
    List(Module("M1", 1), 3);
    reporter.ErrorList.push_back("Błąd: X");

    static_cast<void>(Write());

    EXPECT_EQ(Log(), "Błąd: X\r\n");
    const auto& r = reporter.ReportLines;
    // A failed run gives 1 header, 10 detail lines for the first module and the error line. No
    // download lines are written.
    ASSERT_EQ(r.size(), 1u + 10 + 1);
    EXPECT_EQ(r[1], "Wersja: 5.2");
    EXPECT_EQ(r.back(), "Błąd: X");
    EXPECT_FALSE(fs::exists(folder.Path() / "reg")) << "the stamp's key is never created";
}

TEST_F(ReportTest, AReleaseNotYetForThisInstallationIsOneLineInPlaceOfUpToDate) {
    TProg& held = Module("Moje Raporty", 2);
    // With the version cleared, the detail line below reads "Wersja: " with nothing after it.
    held.WersjaProgramu.clear(); // its index was not fetched
    held.Release.HeldBack = true;
    held.Release.Version = "6.0";
    held.Release.Module = "Moje Raporty";
    Module("M2", 2);

    static_cast<void>(Write());

    const std::string line = "Wersja 6.0 programu Moje Raporty jest udostępniana stopniowo; ta "
                             "instalacja otrzyma ją później.";
    EXPECT_EQ(Log(), "08-12-2013 14:05 => 14:05 " + line +
                         "\r\n08-12-2013 14:05 => 14:05 Posiadana wersja jest aktualna (5.2)\r\n");
    const auto& r = reporter.ReportLines;
    // The header, then for each module one line and its 10 detail lines.
    ASSERT_EQ(r.size(), 1u + 2 * 11);
    EXPECT_EQ(r[1], line);
    EXPECT_EQ(r[2], "Wersja: ");
    EXPECT_EQ(r[12], "Posiadane oprogramowanie jest aktualne");
}

// The lines say what went in: a module whose files were listed but not installed (the download
// pass failed) has none, a release that only drops files has them with no file.
TEST_F(ReportTest, OnlyAnInstalledReleaseIsReportedAsDownloaded) {
    // One module in each case. logLine is the whole log that case must leave.
    struct Case {
        const char* what;
        int files;
        bool installed;
        const char* logLine; // nullptr: none
    };
    const Case cases[] = {
        {"listed, not installed", 3, false, nullptr},
        {"a release that only drops files", 0, true,
         "08-12-2013 14:05 => 14:05 pobrano wersję 5.2 programu M1 (0 plików o łącznej "
         "wielkości 0kb) Tessivane w wersji 1.83\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Everything the previous case left is cleared, so each case starts from nothing.
        modules.ProgList.Clear();
        reporter.ReportLines.clear();
        fs::remove(folder.Path() / "app/Tessivane.log");
        TProg& m = Module("M1", 1);
        List(m, c.files);
        // Set after List, because List always marks the module installed.
        m.Installed = c.installed;

        static_cast<void>(Write());

        EXPECT_EQ(Log(), c.logLine ? c.logLine : "");
        const auto& r = reporter.ReportLines;
        const bool updated =
            std::find(r.begin(), r.end(), "Zaktualizowano program M1 z wersji 5.1") != r.end();
        EXPECT_EQ(updated, c.installed);
        // Neither case produces a file list line: one is not installed, the other has no files.
        EXPECT_EQ(std::find(r.begin(), r.end(), "(f0,f1,f2)"), r.end());
    }
}

TEST_F(ReportTest, FurtherSlashesOfTheUserIdStayOutOfTheFileName) {
    run.UserID = "1234-56/7";
    Module("M1", 2);
    const auto outcome = Write();
    // The slash in "1234-56/7" comes out as a dash.
    EXPECT_EQ(outcome.ReportName, "1234-56-7_08-12-2013_14-05-09.txt");
    EXPECT_TRUE(fs::exists(outcome.ReportPath));
}

// An identifier no report can be named after is said in the log, not lost in silence.
TEST_F(ReportTest, AUserIdThatNamesNoReportGetsALogLine) {
    // 180 characters is too long, ':' and a leading '.' are refused, and for each case no report
    // file may be left in the temp folder.
    const std::string tooLong(180, 'x');
    // A right-to-left override: the receivers refuse the name, so it is never sent.
    for (const std::string& id :
         {std::string("12:34"), std::string(".ukryty"), tooLong, std::string("12\u202E34")}) {
        SCOPED_TRACE(id);
        fs::remove(folder.Path() / "app/Tessivane.log");
        reporter.ErrorList.clear();
        run.UserID = id;
        Module("M1", 2);
        EXPECT_TRUE(Write().ReportName.empty()) << "nothing to submit";
        EXPECT_NE(Log().find("Ostrzeżenie: Z identyfikatora użytkownika " + id +
                             " nie można utworzyć nazwy pliku raportu, raport nie został "
                             "zapisany ani wysłany!\r\n"),
                  std::string::npos)
            << Log();
        EXPECT_TRUE(fs::is_empty(folder.Path() / "tmp/temp_tsd"));
    }
}

TEST_F(ReportTest, LoggingNoWritesOnlyTheLog) {
    // With logging off, the log is still written, but no report lines are built and no file is
    // made.
    settings.Logging = "no";
    Module("M1", 2);
    const auto outcome = Write();
    EXPECT_NE(Log().find("Posiadana wersja jest aktualna"), std::string::npos);
    EXPECT_TRUE(outcome.ReportName.empty());
    EXPECT_TRUE(reporter.ReportLines.empty());
    EXPECT_TRUE(fs::is_empty(folder.Path() / "tmp/temp_tsd"));
}

TEST_F(ReportTest, SkippedFilesOfTheWizardGoToTheReportThenTheNextLog) {
    // Not task mode, which these tests call the wizard.
    run.TaskMode = false;
    TProg& m = Module("M1", 1);
    List(m, 2);
    // The marked file gets an "f1 ERROR" line after the file list, in the report only.
    m.FilesList[1].Data = kSkipMarker;

    static_cast<void>(Write());
    EXPECT_EQ(Log().find("f1 ERROR"), std::string::npos);
    EXPECT_EQ(reporter.ReportLines.back(), "f1 ERROR");
    EXPECT_EQ(reporter.ReportLines[reporter.ReportLines.size() - 2], "(f0,f1)");

    // A second call writes the earlier report again and the error line into the log.
    const auto firstReport = reporter.ReportLines.size();
    static_cast<void>(Write());
    EXPECT_NE(Log().find("f1 ERROR\r\n"), std::string::npos);
    // The report lines are not cleared between calls, so they grow to at least twice the first
    // count.
    EXPECT_GT(reporter.ReportLines.size(), 2 * firstReport - 1);
}

TEST_F(ReportTest, AReportThatCannotBeWrittenIsAFailureTheLogTells) {
    Module("M1", 2);
    // The temp folder does not exist, so the report cannot be written. Failure carries the same
    // line that ends the log.
    run.TempDir = folder.Dir() + "missing/";
    const std::string line = "Błąd: Nie można zapisać raportu " + folder.Dir() +
                             "missing/9999-99_08-12-2013_14-05-09.txt!";
    TReportOutcome outcome = Write();
    EXPECT_EQ(outcome.Failure, line);
    EXPECT_TRUE(outcome.ReportName.empty());
    EXPECT_TRUE(Log().ends_with(line + "\r\n"));

    // A run stopped before it had a temporary folder writes no report, and none lands in
    // whatever the current folder is.
    const auto before = fs::current_path();
    // The current folder is moved into the temp folder, so a report written under a relative name
    // would show up in the check below.
    fs::current_path(folder.Path());
    for (const char* none : {kTempDirBreak, ""}) {
        run.TempDir = none;
        outcome = Write();
        EXPECT_TRUE(outcome.Failure.empty());
        EXPECT_TRUE(outcome.ReportName.empty());
    }
    // The current folder is restored before the check, so a failure cannot leave the process in
    // the temp folder.
    fs::current_path(before);
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        EXPECT_EQ(entry.path().filename().string().find("9999-99_"), std::string::npos);
}

TEST(WriteReportTest, ARunWhoseReportIsLostFails) {
    test::TempFolder folder;
    test::ScriptedUi ui;
    TSession s(ui, folder.Dir() + "Tessivane", {"task"});
    s.run.TaskMode = true;
    s.run.TempDir = folder.Dir() + "missing/";
    // A lost report makes the run end with exit code 1, and its error line is appended to the
    // error list.
    WriteReport(s);
    EXPECT_EQ(s.ExitCode(), 1);
    ASSERT_FALSE(s.reporter.ErrorList.empty());
    EXPECT_TRUE(s.reporter.ErrorList.back().starts_with("Błąd: Nie można zapisać raportu " +
                                                        folder.Dir() + "missing/"));
}

TEST(ReportKilobytesTest, RoundsUp) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {5000, 5}, {3594240, 3510}, {5'000'000'000, 4882813}};
    for (auto [bytes, kb] : cases)
        EXPECT_EQ(ReportKilobytes(bytes), kb) << bytes;
}

// A name from the server with a carriage return and a terminal escape neither starts a line of
// its own nor reaches a terminal that shows the log or the report.
TEST_F(ReportTest, ControlCharactersFromTheServerAreMadeVisible) {
    // ESC, CR, LF, BEL and DEL each show up as their visible picture sign (␛, ␍, ␊, ␇, ␡), as the
    // checks at the end expect.
    TProg& m = Module("M\x1B[31m1", 1);
    m.WersjaProgramu = "5.2\r\n08-12-2013 14:05 => 14:05 pobrano wersję 9.9";
    m.FilesList.push_back({"a\rb\x7F.dll", 0, 1, 0, 0});
    m.FilesCount = m.FilesNumber = 1;
    m.Installed = true;
    reporter.ErrorList.push_back("Błąd: Niedozwolona nazwa pliku x\r\x1B]0;t\x07!");

    static_cast<void>(Write());

    const std::string log = Log();
    const std::string report = folder.Read("tmp/temp_tsd/9999-99_08-12-2013_14-05-09.txt");
    for (const std::string& text : {log, report}) {
        // Every byte must be at least 0x20 and not DEL, except CR and LF. UTF-8 bytes of multibyte
        // letters pass, since they are 0x80 or above.
        for (const char c : text)
            EXPECT_TRUE((static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) || c == '\r' ||
                        c == '\n')
                << static_cast<int>(c);
        // The injected text must not start a line of its own.
        EXPECT_EQ(text.find("\r\n08-12-2013 14:05 => 14:05 pobrano wersję 9.9"), std::string::npos);
    }
    EXPECT_NE(log.find("programu M␛[31m1 "), std::string::npos) << log;
    EXPECT_NE(log.find("Błąd: Niedozwolona nazwa pliku x␍␛]0;t␇!\r\n"), std::string::npos);
    EXPECT_NE(report.find("Wersja: 5.2␍␊08-12-2013"), std::string::npos) << report;
    EXPECT_NE(report.find("(a␍b␡.dll)"), std::string::npos) << report;
}

} // namespace
} // namespace tsv
