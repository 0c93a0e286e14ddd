// The wizard's steps on a real session after start-up, against a tree published by the maker's
// tool and served on loopback; a scripted view stands in for the window.
#include "runs/Wizard.h"

#include "runs/InstallDir.h"
#include "startup/IniFile.h"
#include "startup/ModuleChoice.h"
#include "startup/SettingsChoices.h"
#include "startup/StartUp.h"
#include "support/RunningProgram.h"
#include "support/ScopedTimeZone.h"
#include "support/ScriptedUi.h"
#include "support/TestHttpServer.h"
#include "support/UpdateSite.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <utime.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;
using test::TestHttpServer;

constexpr std::time_t kReleaseTime = 1700000000;
const std::string kProgram = "#!/bin/sh\necho vantora 2.0\n";

// Records what the wizard asks of its window instead of drawing anything, so tests can check the
// pages shown, the result rows, the button and busy states, the end text and whether the
// application was told to end.
struct ScriptedView : TWizardView {
    void ShowPage(std::string_view name) override { pages.emplace_back(name); }
    void SetWizardButtons(bool enabled) override { buttons = enabled; }
    void SetBusy(bool on) override { busy = on; }
    void ClearResults() override {
        rows.clear();
        resultsShown = false;
    }
    void AddResult(std::string_view module, std::string_view version,
                   std::string_view newFiles) override {
        rows.push_back({std::string(module), std::string(version), std::string(newFiles)});
    }
    void ShowResults() override { resultsShown = true; }
    void SetEndText(std::string_view text) override { endText = text; }
    void ShowFinish() override { finish = true; }
    void EndApplication() override { ended = true; }

    // Page names in the order they were shown; a page the wizard skips never appears here, as in
    // {"1", "2", "5"}.
    std::vector<std::string> pages;
    bool buttons = true;
    bool busy = false;
    // One row per listed module: its name, its version and the new-files text such as "3 (1234
    // kb)". ClearResults empties the rows and hides the results again.
    std::vector<std::array<std::string, 3>> rows;
    bool resultsShown = false;
    std::string endText;
    bool finish = false;
    bool ended = false;
};

// Members are destroyed in reverse order of declaration. The wizard therefore goes before the
// session and view it was built on, and the session goes before the server and site it used.
struct WizardTest : ::testing::Test {
    test::ScopedTimeZone zone{"Europe/Warsaw"};
    test::UpdateSite site;
    std::unique_ptr<TestHttpServer> http;
    test::ScriptedUi ui;
    ScriptedView view;
    std::unique_ptr<TSession> session;
    std::unique_ptr<TWizard> wizard;
    // Counts calls of the callback handed to TWizard; the first Next is expected to call it
    // exactly once.
    int setServerCalls = 0;

    // Vantora: its program and two data files, 1 264 000 bytes in all, sent unpacked; Raporty:
    // one small file.
    WizardTest() {
        // The program plus b.bin come to 264 000 bytes, because b.bin is sized as 264000 minus the
        // program's length. With a.bin's 1 000 000 bytes, Vantora totals 1 264 000 bytes, the
        // figure behind the "1234 kb" row and the gauge maximum.
        site.ReleaseFile("Vantora", "vantora", kProgram, kReleaseTime);
        site.ReleaseFile("Vantora", "dane/a.bin", std::string(1000000, 'a'), kReleaseTime);
        site.ReleaseFile("Vantora", "dane/b.bin", std::string(264000 - kProgram.size(), 'b'),
                         kReleaseTime);
        // "[raporty]\n" is 10 bytes, so it adds 10 to the gauge total and shows as "0 kb" on its
        // row.
        site.ReleaseFile("Raporty", "raporty.cfg", "[raporty]\n", kReleaseTime);
        site.Publish("Vantora", "2.0", {"--program", "vantora", "--pack", "none"});
        site.Publish("Raporty", "1.1", {"--pack", "none"});
        http = std::make_unique<TestHttpServer>(site.Tree());
        // LogServer points at the same loopback server. Each report the run sends therefore
        // arrives as a request that Reports can count.
        site.Configure("UpdateServer=3\r\nUpdateServerHTTP=" + http->Address() +
                           "\r\nLogServer=" + http->Address() + "\r\n",
                       {"Vantora", "Raporty"});
        ::setenv("TEMP", site.Temp().c_str(), 1);
        ::setenv("TESSIVANE_REGISTRY_ROOT", (site.Folder().Path() / "reg").c_str(), 1);
    }
    // Removes both variables so that no later test in the process inherits this site's temporary
    // folder or registry root.
    ~WizardTest() override {
        ::unsetenv("TEMP");
        ::unsetenv("TESSIVANE_REGISTRY_ROOT");
    }

    // An older Vantora is installed: the prompt comes and the user asks for the wizard.
    void InstallOldProgram() {
        // Writes an older program into Vantora's folder so that the comparison has something to
        // replace.
        const fs::path path = site.ModuleDir("Vantora") / "vantora";
        test::WriteFile(path, "#!/bin/sh\necho vantora 1.0\n");
        // Dated a day before the release time, so the installed program is older than the released
        // one and counts among the new files.
        const utimbuf times{kReleaseTime - 86400, kReleaseTime - 86400};
        ::utime(path.c_str(), &times);
    }

    // Start-up without a word under `exeName`, then the wizard on its welcome page.
    TWizard& Start(const std::string& exeName = "Tessivane") {
        // Answers yes to the start-up prompt, so FormCreate is expected to return RunWizard rather
        // than end or run on its own.
        ui.interactiveAnswer = true;
        session = std::make_unique<TSession>(ui, (site.App() / exeName).string(),
                                             std::vector<std::string>{});
        EXPECT_EQ(FormCreate(*session), TStartOutcome::RunWizard);
        // The callback only counts its calls, so tests can tell when the wizard asks for the
        // server to be set.
        wizard = std::make_unique<TWizard>(*session, view, [this] { ++setServerCalls; });
        return *wizard;
    }

    // Each report is one request to log.php, so this number is the number of reports sent so far.
    int Reports() const { return http->CountRequests("/Tessivane/log.php"); }

    // A key of section `section` as Tessivane.ini holds it now.
    std::string Ini(const std::string& section, const std::string& key) const {
        // Opens the ini file anew on every call, so it shows what has been saved to disk. A result
        // of "-" means the key is absent.
        return TIniFile((site.App() / "Tessivane.ini").string()).ReadString(section, key, "-");
    }
};

// Walks the whole wizard. The first Next compares and waits on the results page. The second
// downloads, installs and reports. The third ends the application and removes the temporary
// folder.
TEST_F(WizardTest, ComparesWaitsThenInstallsReportsAndEnds) {
    InstallOldProgram();
    TWizard& w = Start();

    // Next on the welcome page runs the comparison and stops on page 2; no file is fetched and no
    // report is sent yet.
    w.WizardStep(TWizardCode::Next);
    EXPECT_EQ(setServerCalls, 1);
    EXPECT_EQ(view.pages, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(session->run.WizardPage, 2);
    using Row = std::array<std::string, 3>;
    // Vantora lists its three files, 1 264 000 bytes, as 1234 kb (1264000 / 1024 rounded down);
    // Raporty's single 10-byte file gives 0 kb.
    EXPECT_EQ(view.rows, (std::vector<Row>{{"Vantora", "2.0", "3 (1234 kb)"},
                                           {"Raporty", "1.1", "1 (0 kb)"}}));
    EXPECT_TRUE(view.resultsShown);
    EXPECT_TRUE(view.buttons);
    EXPECT_FALSE(view.busy);
    // While the wizard waits on the results page, the buttons stay enabled and the busy state is
    // off.
    EXPECT_EQ(ui.statuses.back(), "Oczekiwanie na decyzję użytkownika...");
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Vantora") / "vantora"),
              "#!/bin/sh\necho vantora 1.0\n")
        << "nothing is fetched before Next";
    EXPECT_EQ(Reports(), 0);

    // The second Next runs the download and the installation; the pages go from 2 to 4 and on to
    // 5.
    w.WizardStep(TWizardCode::Next);
    EXPECT_EQ(view.pages, (std::vector<std::string>{"1", "2", "4", "5"}));
    EXPECT_EQ(session->run.WizardPage, 5);
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Vantora") / "vantora"), kProgram);
    EXPECT_EQ(fs::file_size(site.ModuleDir("Vantora") / "dane/a.bin"), 1000000u);
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Raporty") / "raporty.cfg"), "[raporty]\n");
    // The gauge counts whole kilobytes of every listed file: (1 264 000 + 10) / 1024 = 1234.
    EXPECT_EQ(ui.gaugeMax, (1264000 + 10) / 1024);
    EXPECT_EQ(view.endText, "Aktualizacja zakończona pomyślnie!");
    EXPECT_TRUE(view.finish);
    EXPECT_EQ(ui.statuses.back(), "Zakończono...");
    // Exactly one report goes out after installing, and the log it carries names the version
    // fetched for Vantora.
    EXPECT_EQ(Reports(), 1);
    EXPECT_NE(site.Log().find("pobrano wersję 2.0 programu Vantora"), std::string::npos);
    EXPECT_FALSE(view.ended);
    // The temporary folder outlives the last page; only the final Next removes it.
    EXPECT_TRUE(fs::exists(session->run.TempDir));

    w.WizardStep(TWizardCode::Next); // "&Zakończ"
    EXPECT_TRUE(view.ended);
    EXPECT_FALSE(fs::exists(session->run.TempDir));
    // After a clean run the exit code is 0, and no message box was shown at any step.
    EXPECT_EQ(session->ExitCode(), 0);
    EXPECT_TRUE(ui.messages.empty());
}

// Every file is installed as released, so the comparison lists no row and the wizard goes from
// page 2 straight to 5.
TEST_F(WizardTest, NothingToUpdateGoesStraightToTheLastPage) {
    site.InstallAsReleased("Vantora", "vantora", kProgram);
    site.InstallAsReleased("Vantora", "dane/a.bin", std::string(1000000, 'a'));
    site.InstallAsReleased("Vantora", "dane/b.bin", std::string(264000 - kProgram.size(), 'b'));
    site.InstallAsReleased("Raporty", "raporty.cfg", "[raporty]\n");
    TWizard& w = Start();
    w.WizardStep(TWizardCode::Next);
    EXPECT_EQ(view.pages, (std::vector<std::string>{"1", "2", "5"}));
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(view.endText, "Posiadana wersja jest aktualna!");
    EXPECT_TRUE(view.finish);
    EXPECT_NE(site.Log().find("Posiadana wersja jest aktualna (1.1)"), std::string::npos);
}

// A real process runs from Vantora's program path, so the installation finds the module's program
// in use.
TEST_F(WizardTest, ADeclinedRunningProgramLeavesItsModuleOutAndTheOthersInstalled) {
    test::CopySleepTo((site.ModuleDir("Vantora") / "vantora").string());
    test::RunningProgram program({(site.ModuleDir("Vantora") / "vantora").string(), "30"});
    ASSERT_TRUE(
        test::WaitUntilExecuted(program.Pid(), (site.ModuleDir("Vantora") / "vantora").string()));
    TWizard& w = Start();
    w.WizardStep(TWizardCode::Next);
    ui.answers = {true, false}; // OK while it still runs, then Cancel
    w.WizardStep(TWizardCode::Next);

    ASSERT_EQ(ui.asked.size(), 2u);
    EXPECT_EQ(ui.asked[1].caption, "Zamknięcie...");
    EXPECT_EQ(ui.asked[1].buttons, TAskButtons::OkCancel);
    EXPECT_TRUE(program.Running());
    EXPECT_FALSE(fs::exists(site.ModuleDir("Vantora") / "dane/a.bin"));
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Raporty") / "raporty.cfg"), "[raporty]\n");
    // Giving up on the running program marks Vantora NotSelected. Raporty is still installed, and
    // the run ends on page 5 with errors.
    EXPECT_EQ(session->modules.ProgList.Prog(0).ActSuccess, TActSuccess::NotSelected);
    EXPECT_EQ(view.pages.back(), "5");
    EXPECT_EQ(view.endText, "Aktualizacja zakończona z błędami!");
    EXPECT_EQ(Reports(), 1);
    // Ended as the automatic run ends over a running program: the line and a failed exit.
    EXPECT_NE(site.Log().find("Błąd: Program vantora w użyciu - aktualizacja niemożliwa!"),
              std::string::npos)
        << site.Log();
    // One module left out is enough for exit code 1, as in the automatic run.
    EXPECT_EQ(session->ExitCode(), 1);
}

// Raporty's only file answers 404, so the download pass fails. Vantora's old program stays,
// because no module is installed once any download has failed.
TEST_F(WizardTest, AFailedDownloadInstallsNothing) {
    InstallOldProgram();
    http->SetFault("/Tessivane/Raporty/files/raporty.cfg", TestHttpServer::Fault::Status, 404);
    TWizard& w = Start();
    w.WizardStep(TWizardCode::Next);
    w.WizardStep(TWizardCode::Next);
    EXPECT_EQ(view.endText, "Aktualizacja nie została zakończona!");
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Vantora") / "vantora"),
              "#!/bin/sh\necho vantora 1.0\n");
    EXPECT_EQ(view.pages.back(), "5");
    // Not without a word: the box says which file and why, and so do the log and the report.
    const std::string failed =
        "Błąd: Nieokreślony błąd podczas pobierania pliku /Tessivane/Raporty/files/raporty.cfg!";
    const std::string because =
        "Przyczyna: serwer " + http->Address() + " odpowiedział kodem HTTP 404.";
    ASSERT_EQ(ui.messages.size(), 1u);
    // The box joins the failure and its cause with "\n"; the log holds the same two lines, each
    // ended by "\r\n".
    EXPECT_EQ(ui.messages[0].text, failed + "\n" + because);
    EXPECT_NE(site.Log().find(failed + "\r\n" + because + "\r\n"), std::string::npos) << site.Log();
    // No fetched-version line is logged, since nothing was installed.
    EXPECT_EQ(site.Log().find("pobrano wersję"), std::string::npos) << site.Log();
}

// Where the first module's program is missing, the registered Vantora is offered.
struct InstallationLookupTest : WizardTest {
    // Writes the command as a file named @ inside a folder tree that mirrors
    // HKEY_CLASSES_ROOT\VANTORA\shell\open\command, under the root that TESSIVANE_REGISTRY_ROOT
    // points to.
    void Register(const std::string& command) {
        fs::create_directories(site.Folder().Path() /
                               "reg/HKEY_CLASSES_ROOT/VANTORA/shell/open/command");
        test::WriteFile(site.Folder().Path() / "reg/HKEY_CLASSES_ROOT/VANTORA/shell/open/command/@",
                        command);
    }
};

// No Vantora program is installed here. The folder offered comes from the registered command with
// its last path part and %1 dropped, and the picker starts at the application's folder.
TEST_F(InstallationLookupTest, TheFolderChosenIsCompared) {
    const fs::path registered = site.Folder().Path() / "opt/vantora";
    fs::create_directories(registered);
    Register(registered.string() + "/start %1\n");
    const fs::path other = site.Folder().Path() / "elsewhere";
    fs::create_directories(other);
    // A single scripted answer: do not give up (false), and take `other` as the module's folder.
    ui.installDirChoices = {{false, other.string() + "/"}};

    TWizard& w = Start();
    EXPECT_EQ(ui.interactivePrompts, 0) << "no program installed: no prompt";
    w.WizardStep(TWizardCode::Next);
    ASSERT_EQ(ui.installDirOffers.size(), 1u);
    EXPECT_EQ(ui.installDirOffers[0].found, registered.string() + "/");
    EXPECT_TRUE(ui.installDirOffers[0].foundExists);
    EXPECT_EQ(ui.installDirOffers[0].pickerStart, site.App().string() + "/");
    EXPECT_EQ(session->modules.ProgList.Prog(0).ProgramDirectory, other.string() + "/");
    // The chosen folder is written to section 0 of Tessivane.ini as well as to the module in
    // memory.
    EXPECT_EQ(Ini("0", "ProgramDirectory"), other.string() + "/") << "kept for later runs";
    EXPECT_EQ(view.rows.size(), 2u);

    w.WizardStep(TWizardCode::Next);
    // The installation lands in the chosen folder, not the registered one.
    EXPECT_EQ(test::ReadFile(other / "vantora"), kProgram);
}

// The registered path is quoted, so it does not name an existing folder. Giving up then ends the
// application with no report, an empty log and exit code 0.
TEST_F(InstallationLookupTest, GivingUpEndsWithoutAReport) {
    Register("\"" + site.ModuleDir("Vantora").string() + "/start\" %1");
    ui.installDirChoices = {{true, {}}};
    TWizard& w = Start();
    w.WizardStep(TWizardCode::Next);
    ASSERT_EQ(ui.installDirOffers.size(), 1u);
    EXPECT_FALSE(ui.installDirOffers[0].foundExists) << "a quoted path is not a folder";
    EXPECT_TRUE(view.ended);
    EXPECT_EQ(Reports(), 0);
    EXPECT_EQ(site.Log(), "");
    EXPECT_EQ(session->ExitCode(), 0);
}

// With nothing registered, no folder is offered. OK to the close question ends the run, which
// still sends one report and exits with 1.
TEST_F(InstallationLookupTest, NothingRegisteredLeavesTheFolderEmptyAndOkEndsTheRun) {
    TWizard& w = Start();
    w.WizardStep(TWizardCode::Next); // the missing-folder question gets OK
    EXPECT_TRUE(ui.installDirOffers.empty());
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].text, "Nie ustawiono katalogu docelowego modułu Vantora!\nCzy chcesz "
                                "zamknąć aplikację Tessivane?");
    EXPECT_EQ(ui.asked[0].caption, "Błąd katalogu");
    EXPECT_EQ(ui.asked[0].buttons, TAskButtons::OkCancel);
    EXPECT_EQ(ui.asked[0].icon, TMsgIcon::Warning);
    EXPECT_EQ(session->reporter.ErrorList,
              std::vector<std::string>{"Katalog docelowy nie istnieje!"});
    EXPECT_TRUE(view.ended);
    EXPECT_EQ(Reports(), 1);
    EXPECT_EQ(session->ExitCode(), 1);
}

// Nothing registered and no folder chosen: the module has none, and the working folder is not
// one.
TEST_F(InstallationLookupTest, WithoutAFolderTheModuleIsLeftOut) {
    const fs::path work = site.Folder().Path() / "work";
    fs::create_directories(work);
    const fs::path before = fs::current_path();
    // Runs from an empty working folder to show that a module without a folder writes nothing
    // there; the original folder is restored before any check.
    fs::current_path(work);
    ui.answers = {false}; // Cancel: do not end the program; the folder browser is cancelled too
    TWizard& w = Start();
    w.WizardStep(TWizardCode::Next);
    w.WizardStep(TWizardCode::Next);
    fs::current_path(before);

    // Nothing was written into the working folder, even though Raporty was installed.
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Raporty") / "raporty.cfg"), "[raporty]\n");
    const std::string line =
        "Błąd: Nie ustawiono katalogu instalacji modułu Vantora - moduł zostanie pominięty!";
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages[0].text, line);
    EXPECT_NE(site.Log().find(line), std::string::npos) << site.Log();
    EXPECT_EQ(view.endText, "Aktualizacja zakończona z błędami!");
    EXPECT_EQ(session->ExitCode(), 1);
    // With no folder chosen, the ini keeps the folder it had before.
    EXPECT_EQ(Ini("0", "ProgramDirectory"), site.ModuleDir("Vantora").string() + "/")
        << "nothing chosen, nothing written";
}

// Raporty's folder is gone. Cancel keeps the program open, and the browser, started from the old
// folder, returns `chosen`. That folder becomes the module's folder and is saved to the ini.
TEST_F(WizardTest, AMissingFolderMayBeReplacedInTheFolderBrowser) {
    InstallOldProgram();
    fs::remove_all(site.ModuleDir("Raporty"));
    const fs::path chosen = site.Folder().Path() / "raporty-nowe";
    fs::create_directories(chosen);
    ui.answers = {false}; // Cancel: do not end the program
    ui.browserAnswers = {chosen.string()};
    TWizard& w = Start();
    w.WizardStep(TWizardCode::Next);
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].text, "Brak katalogu docelowego " + site.ModuleDir("Raporty").string() +
                                    " modułu Raporty!\nCzy chcesz zamknąć aplikację Tessivane?");
    ASSERT_EQ(ui.browsed.size(), 1u);
    EXPECT_EQ(ui.browsed[0].first, "Wskaż katalog do instalacji oprogramowania:");
    EXPECT_EQ(ui.browsed[0].second, site.ModuleDir("Raporty").string() + "/");
    EXPECT_EQ(session->modules.ProgList.Prog(1).ProgramDirectory, chosen.string() + "/");
    EXPECT_EQ(Ini("1", "ProgramDirectory"), chosen.string() + "/") << "kept for later runs";
    w.WizardStep(TWizardCode::Next);
    EXPECT_EQ(test::ReadFile(chosen / "raporty.cfg"), "[raporty]\n");
}

// The module dialog after the comparison: what it changes waits for the next run, which the
// configuration already knows of.
TEST_F(WizardTest, AModuleTickedAfterTheComparisonWaitsForTheNextRun) {
    InstallOldProgram();
    {
        TIniFile ini((site.App() / "Tessivane.ini").string());
        // Raporty is switched off in the configuration, so only Vantora is compared and listed.
        ini.WriteInteger("1", "Actualization", 0);
        ini.Save();
    }
    TWizard& w = Start();
    w.WizardStep(TWizardCode::Next);
    ASSERT_EQ(view.rows.size(), 1u);

    const std::string raporty = site.ModuleDir("Raporty").string() + "/";
    // Ticking Raporty after the comparison counts only for later runs, because Raporty is not
    // among the modules compared in this run.
    const TModuleChoiceResult chosen =
        ApplyModuleChoice(session->modules.ProgList,
                          {{true, site.ModuleDir("Vantora").string() + "/"}, {true, raporty}},
                          session->run.ModulesCompared);
    EXPECT_TRUE(chosen.ForLaterRuns);
    // Writes the confirmed choice, so Raporty's Actualization becomes 1 for the next run.
    KeepConfirmedChoices(*session);
    EXPECT_EQ(Ini("1", "Actualization"), "1");

    w.WizardStep(TWizardCode::Next);
    EXPECT_EQ(view.endText, "Aktualizacja zakończona pomyślnie!");
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Vantora") / "vantora"), kProgram);
    // In this run Raporty still gets neither a file nor a single request.
    EXPECT_FALSE(fs::exists(site.ModuleDir("Raporty") / "raporty.cfg"));
    for (const auto& request : http->Requests())
        EXPECT_EQ(request.path.find("/Tessivane/Raporty/"), std::string::npos) << request.path;
}

// The settings saved on the results page write the person's choice, not what this run made of
// a module.
TEST_F(WizardTest, AModuleLeftOutKeepsItsSelectionWhenTheSettingsAreSaved) {
    test::CopySleepTo((site.ModuleDir("Vantora") / "vantora").string());
    test::RunningProgram program({(site.ModuleDir("Vantora") / "vantora").string(), "30"});
    ASSERT_TRUE(
        test::WaitUntilExecuted(program.Pid(), (site.ModuleDir("Vantora") / "vantora").string()));
    TWizard& w = Start();
    w.WizardStep(TWizardCode::Next);
    ui.answers = {false}; // the running program is not closed
    w.WizardStep(TWizardCode::Next);
    EXPECT_EQ(session->modules.ProgList.Prog(0).ActSuccess, TActSuccess::NotSelected);

    // Saving writes Actualization 1 for both modules, although Vantora ended NotSelected in this
    // run.
    ASSERT_EQ(SaveConfigChoices(ConfigChoicesFrom(session->settings), *session).End,
              TSaveOutcome::TEnd::Saved);
    EXPECT_EQ(Ini("0", "Actualization"), "1");
    EXPECT_EQ(Ini("1", "Actualization"), "1");
}

// Started as the new copy _Tessivane, it copies itself over the regular name before comparing and
// does not fetch Update.ver. When the regular name is overwritten again, the final Next copies it
// back once more before ending.
TEST_F(WizardTest, TheNewCopyTakesTheRegularNameBeforeComparingAndAtTheEnd) {
    InstallOldProgram();
    fs::copy_file(site.App() / "Tessivane", site.App() / "_Tessivane");
    test::WriteFile(site.App() / "Tessivane", "old updater");
    TWizard& w = Start("_Tessivane");
    w.WizardStep(TWizardCode::Next);
    EXPECT_EQ(test::ReadFile(site.App() / "Tessivane"), test::ReadFile(site.App() / "_Tessivane"));
    EXPECT_EQ(http->CountRequests("/Tessivane/Update.ver"), 0) << "the new copy looks no further";

    w.WizardStep(TWizardCode::Next);
    test::WriteFile(site.App() / "Tessivane", "old updater again");
    w.WizardStep(TWizardCode::Next);
    EXPECT_EQ(test::ReadFile(site.App() / "Tessivane"), test::ReadFile(site.App() / "_Tessivane"));
    EXPECT_TRUE(view.ended);
}

} // namespace
} // namespace tsv
