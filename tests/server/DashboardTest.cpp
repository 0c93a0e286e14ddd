// The dashboard over reports written by the updater's own report writer: the reader, the page's
// figures, what it skips, and the page in a real browser.
#include "ReportReader.h"
#include "ToolProcess.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "reporting/Report.h"
#include "support/FakeClock.h"
#include "support/ScriptedUi.h"
#include "support/TempFolder.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;
using server::TModuleOutcome;

// How one module came out of a run.
struct Outcome {
    const char* module;
    int actSuccess;        // 1 updated (with files), 2 up to date, 0 left out or refused
    const char* version;   // the index's version
    bool heldBack = false; // its release is not yet for this installation
};

// Reports as the updater writes them, into one folder, as a receiver stores them.
class ReportFolder {
public:
    ReportFolder() {
        ::setenv("TESSIVANE_REGISTRY_ROOT", (tmp_.Path() / "reg").c_str(), 1);
        fs::create_directories(Dir());
        fs::create_directories(tmp_.Path() / "app");
    }
    ~ReportFolder() { ::unsetenv("TESSIVANE_REGISTRY_ROOT"); }

    fs::path Dir() const { return tmp_.Path() / "reports"; }

    // One run's report; `failed`: the run ended with a failure (no outcome lines then).
    fs::path Write(const std::string& userId, TDateTime time, const std::vector<Outcome>& modules,
                   const std::vector<std::string>& errors = {}, bool failed = false) {
        test::FakeClock clock;
        clock.SetLocal(time);
        test::ScriptedUi ui;
        TRunState run;
        run.UserID = userId;
        run.TempDir = Dir().string() + "/";
        run.TaskMode = true;
        run.ProgramVersionText = "1.90";
        run.FileErrorOccurred = failed;
        TReporter reporter{ui, run};
        reporter.ErrorList = errors;
        TModules list;
        for (const Outcome& o : modules) {
            TProg& p = list.ProgList.Add(o.module);
            p.NazwaProgramu = o.module;
            p.WersjaProgramu = o.version;
            p.OldVer = "1.0";
            p.ActSuccess = static_cast<TActSuccess>(o.actSuccess);
            p.ProgramDirectory = "/opt/" + std::string(o.module) + "/";
            if (o.actSuccess == 1) {
                p.FilesList.push_back({"program", 0, 1, 0, 0});
                p.FilesCount = p.FilesNumber = 1;
                p.FilesSize = 2048;
                p.Installed = true;
            }
            if (o.heldBack) {
                p.Release.HeldBack = true;
                p.Release.Module = o.module;
                p.Release.Version = o.version;
                p.WersjaProgramu.clear();
            }
        }
        const platform::ComputerFacts facts{"Jan", "Firma", "PC-" + userId, "jan", "10.0.0.5"};
        const TSettings settings;
        const auto outcome = WriteLogAndReport(
            {list, settings, run, reporter, (tmp_.Path() / "app/Tessivane").string(), clock},
            facts);
        return outcome.ReportPath;
    }

private:
    test::TempFolder tmp_;
};

TEST(ReportReaderTest, ReadsWhatTheUpdaterWrites) {
    ReportFolder folder;
    const TDateTime when = EncodeDateTime(2026, 11, 30, 9, 15, 42);
    const auto path =
        folder.Write("1234/56", when,
                     {{"Vantora", 1, "2.0"},
                      {"Raporty", 2, "1.1"},
                      {"Księgowość", 2, "6.0", true},
                      {"Extra", 0, "3.0"}},
                     {"Ostrzeżenie: coś", "Błąd: Nie można zweryfikować plików modułu Extra!",
                      "Przyczyna: podpis manifestu jest nieprawidłowy.", "dane/a.txt ERROR"});
    const auto facts = server::ReadReport(path.filename().string(), test::ReadFile(path));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->UserID, "1234-56");
    EXPECT_EQ(facts->Time, when);
    EXPECT_EQ(facts->Computer, "PC-1234/56");
    EXPECT_EQ(facts->UpdaterVersion, "1.90");
    const struct {
        const char* name;
        const char* version;
        TModuleOutcome outcome;
    } expected[] = {{"Vantora", "2.0", TModuleOutcome::Updated},
                    {"", "1.1", TModuleOutcome::UpToDate}, // the report does not name it
                    {"Księgowość", "", TModuleOutcome::HeldBack},
                    {"", "", TModuleOutcome::Other}};
    ASSERT_EQ(facts->Modules.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(facts->Modules[i].Position, static_cast<int>(i));
        EXPECT_EQ(facts->Modules[i].Name, expected[i].name) << i;
        EXPECT_EQ(facts->Modules[i].Version, expected[i].version) << i;
        EXPECT_EQ(facts->Modules[i].Outcome, expected[i].outcome) << i;
    }
    EXPECT_EQ(facts->Modules[2].Offered, "6.0");
    EXPECT_EQ(facts->Failures,
              (std::vector<std::string>{"Błąd: Nie można zweryfikować plików modułu Extra! "
                                        "Przyczyna: podpis manifestu jest nieprawidłowy.",
                                        "dane/a.txt ERROR"}));

    // A receiver's second report of a name, the updater's 8-bit code page, and what is no report.
    const std::string text = test::ReadFile(path);
    const auto second =
        server::ReadReport("1234-56_30-11-2026_09-15-42-2.txt",
                           "30-11-2026 09:15 => 09:15\r\nWersja: 2.0\r\nKomputer: B\xb3\xb9"
                           "d IP: \r\nProgram w wersji 1.90 w trybie "
                           "automatycznym\r\n");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Time, when);
    EXPECT_EQ(second->Computer, "Błąd");
    for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
             {"notes.txt", text},
             {"1234-56_31-11-2026_09-15-42.txt", text}, // no such day
             {"1234-56_30-11-2026_09-15-42.csv", text},
             {"_30-11-2026_09-15-42.txt", text}, // no UserID
             {"1234-56_30-11-2026_09-15-42.txt", "PK\x03\x04 binary"},
             {"1234-56_30-11-2026_09-15-42.txt", ""}})
        EXPECT_FALSE(server::ReadReport(name, content)) << name;
}

// The text between `before` and `after`, at the first `before` that has such an end; "?" when
// there is none. (Plain search: GCC 12's <regex> fails the sanitizer build's -Werror.)
std::string Between(const std::string& page, const std::string& before, const std::string& after) {
    const auto start = page.find(before);
    if (start == std::string::npos)
        return "?";
    const auto from = start + before.size();
    const auto end = page.find(after, from);
    return end == std::string::npos ? "?" : page.substr(from, end - from);
}

std::string Figure(const std::string& page, const std::string& label) {
    return Between(page, label + ": <b>", "</b>");
}

// A module's version table row: installations now and the change in a day.
std::string VersionRow(const std::string& page, const std::string& version) {
    const std::string row = "<tr><td>" + version + "</td><td class=\"n\">";
    const std::string now = Between(page, row, "</td>");
    if (now == "?")
        return now;
    const std::string rest = page.substr(page.find(row) + row.size());
    const auto share = rest.find("</td><td class=\"n\">");
    const auto change = rest.find("</td><td class=\"n\">", share + 1);
    if (share == std::string::npos || change == std::string::npos)
        return "?";
    return now + " " + Between(rest.substr(change), "</td><td class=\"n\">", "</td>");
}

// Six installations over the last days: three took Vantora 2.0 (one of them today), one was
// held back, one failed today, one has been silent for 40 days; Raporty stays 1.1 throughout.
struct FleetTest : ::testing::Test {
    ReportFolder reports;
    const TDateTime today = std::floor(SystemClock().NowLocal()) + 0.5;

    FleetTest() {
        for (const char* id : {"A", "B", "C", "D", "E"})
            reports.Write(id, today - 3, {{"Vantora", 2, "1.0"}, {"Raporty", 2, "1.1"}});
        reports.Write("F", today - 40, {{"Vantora", 2, "1.0"}, {"Raporty", 2, "1.1"}});
        for (const char* id : {"A", "B"})
            reports.Write(id, today - 1, {{"Vantora", 1, "2.0"}, {"Raporty", 1, "1.1"}});
        reports.Write("C", today, {{"Vantora", 1, "2.0"}, {"Raporty", 2, "1.1"}});
        reports.Write("D", today - 1, {{"Vantora", 2, "2.0", true}, {"Raporty", 2, "1.1"}});
        reports.Write("E", today, {{"Vantora", 0, "2.0"}, {"Raporty", 0, "1.1"}},
                      {"Błąd: Nie można pobrać pliku index.tsd!"}, true);
        // Not reports: counted and skipped; the receiver's own hidden file passed over.
        test::WriteFile(reports.Dir() / "X_01-12-2026_10-00-00.txt", "\x7f"
                                                                     "ELF garbage");
        test::WriteFile(reports.Dir() / "README.md", "# notes");
        test::WriteFile(reports.Dir() / ".incoming-1-0", "half a report");
    }

    test::ProcessResult Dashboard(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> args = {"dashboard", "--reports", reports.Dir().string(), "--out",
                                         Page().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return test::RunTool(args);
    }
    fs::path Page() const { return reports.Dir().parent_path() / "page.html"; }
};

TEST_F(FleetTest, PageCountsTheInstalledBase) {
    const auto run = Dashboard({"--since", "10"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string page = test::ReadFile(Page());

    EXPECT_EQ(Figure(page, "Przeczytane raporty"), "11");
    EXPECT_EQ(Figure(page, "Pominięte pliki"), "2");
    EXPECT_EQ(Figure(page, "Instalacje"), "6");
    EXPECT_EQ(Figure(page, "Bez kontaktu od 30 dni"), "1");
    // Vantora: A, B and C on 2.0 (C since today), D (held back), E (failed) and F on 1.0.
    EXPECT_NE(page.find("<h2>Moduł Vantora</h2>"), std::string::npos);
    EXPECT_EQ(VersionRow(page, "2.0"), "3 +1");
    EXPECT_EQ(VersionRow(page, "1.0"), "3 -1");
    EXPECT_EQ(Figure(page, "jeszcze nie dotarło"), "1");
    EXPECT_EQ(VersionRow(page, "1.1"), "6 0") << "Raporty, named by the reports that updated it";
    EXPECT_NE(page.find("<h2>Moduł Raporty</h2>"), std::string::npos);
    EXPECT_NE(page.find("<td>Błąd: Nie można pobrać pliku index.tsd!</td><td class=\"n\">1</td>"),
              std::string::npos);
    EXPECT_NE(page.find("<td>Vantora 2.0, Raporty 1.1</td>"), std::string::npos);

    // One line on stderr for each file skipped.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    EXPECT_NE(run.err.find("X_01-12-2026_10-00-00.txt: not a report"), std::string::npos);

    // Nothing to load from anywhere: no address, no outside style, script, font or picture.
    for (const char* reference :
         {"http:", "https:", "//", "url(", "@import", "<link", "src=", "<img", "<iframe"})
        EXPECT_EQ(page.find(reference), std::string::npos) << reference;

    ASSERT_EQ(Dashboard({"--lang", "en"}).exitCode, 0);
    const std::string english = test::ReadFile(Page());
    EXPECT_EQ(Figure(english, "Reports read"), "11");
    EXPECT_EQ(Figure(english, "Not heard from for 30 days"), "1");
}

TEST_F(FleetTest, ReportFromTheOutsideStaysText) {
    reports.Write("<script>alert(1)</script>", today,
                  {{"<img src=x onerror=alert(2)>", 1, "\"><svg onload=alert(3)>"}},
                  {"Błąd: <b>&amp;</b>"});
    ASSERT_EQ(Dashboard().exitCode, 0);
    const std::string page = test::ReadFile(Page());
    for (const char* raw : {"<script>alert", "<img", "<svg onload", "<b>&amp;</b>"})
        EXPECT_EQ(page.find(raw), std::string::npos) << raw;
    EXPECT_NE(page.find("&lt;script&gt;alert(1)"), std::string::npos);
}

TEST_F(FleetTest, ABrowserShowsThePageWithoutAnError) {
    const std::string chromium = "/usr/bin/chromium";
    if (!fs::exists(chromium))
        GTEST_SKIP() << "chromium is not installed (scripts/deps)";
    ASSERT_EQ(Dashboard().exitCode, 0);
    test::TempFolder profile;
    test::ProcessOptions options;
    options.timeout = std::chrono::seconds(90);
    options.env["HOME"] = profile.Path().string();
    // Kept off the network (the page needs none) and out of any profile but its own.
    const auto run = test::RunProcess(
        {chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
         "--disable-component-update", "--no-first-run", "--disable-sync", "--disable-quic",
         "--user-data-dir=" + (profile.Path() / "p").string(), "--enable-logging=stderr", "--v=0",
         "--dump-dom", "file://" + Page().string()},
        options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Chromium logs every console message, an uncaught exception of the script among them.
    EXPECT_EQ(run.err.find(":CONSOLE"), std::string::npos) << run.err;
    // The script ran to its end: the headers it made sortable take the keyboard.
    EXPECT_NE(run.out.find("<th tabindex=\"0\">UserID</th>"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("<svg class=\"chart\""), std::string::npos);
}

} // namespace
} // namespace tsv
