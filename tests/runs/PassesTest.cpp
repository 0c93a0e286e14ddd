// The passes the automatic run and the wizard share, on a session after start-up, against a
// tree published by the maker's tool and served on loopback.
#include "runs/Passes.h"

#include "engine/DownloadNames.h"
#include "startup/StartUp.h"
#include "support/FakeClock.h"
#include "support/RunningProgram.h"
#include "support/ScopedTimeZone.h"
#include "support/ScriptedUi.h"
#include "support/TestHttpServer.h"
#include "support/UpdateSite.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <utime.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;
using test::TestHttpServer;

constexpr std::time_t kReleaseTime = 1700000000;

struct PassesTest : ::testing::Test {
    test::ScopedTimeZone zone{"Europe/Warsaw"};
    test::UpdateSite site;
    std::unique_ptr<TestHttpServer> http;
    test::ScriptedUi ui;
    std::unique_ptr<TSession> session;

    PassesTest() {
        site.ReleaseFile("Vantora", "vantora", "#!/bin/sh\nsleep 30\n", kReleaseTime);
        site.ReleaseFile("Vantora", "dane/cennik.txt", "ceny\n", kReleaseTime);
        site.ReleaseFile("Raporty", "raporty.cfg", "[raporty]\n", kReleaseTime);
        site.Publish("Vantora", "2.0", {"--program", "vantora"});
        site.Publish("Raporty", "1.1");
        http = std::make_unique<TestHttpServer>(site.Tree());
        site.Configure("UpdateServer=3\r\nUpdateServerHTTP=" + http->Address() + "\r\n",
                       {"Vantora", "Raporty"});
        ::setenv("TEMP", site.Temp().c_str(), 1);
    }
    ~PassesTest() override { ::unsetenv("TEMP"); }

    // Start-up without a word (asking for the wizard when the prompt comes): the session the
    // wizard works on.
    TSession& Start(const TClock& clock = SystemClock()) {
        ui.interactiveAnswer = true;
        session = std::make_unique<TSession>(ui, (site.App() / "Tessivane").string(),
                                             std::vector<std::string>{}, clock);
        EXPECT_EQ(FormCreate(*session), TStartOutcome::RunWizard);
        return *session;
    }

    std::vector<int> Compared(TSession& s, TCompareAnswers answers = {}) {
        std::vector<int> listed;
        if (!answers.FolderMissing)
            answers.FolderMissing = [](TProg&, const std::string&, const std::string&) {
                return false;
            };
        answers.ModuleCompared = [&](int index, const TProg&) { listed.push_back(index); };
        TComparison found;
        EXPECT_EQ(ComparePass(s, answers, found), TPassEnd::Done);
        totals = found;
        return listed;
    }

    // The fixture's configuration with more [Main] keys.
    void Reconfigure(const std::string& keys) {
        site.Configure("UpdateServer=3\r\nUpdateServerHTTP=" + http->Address() + "\r\n" + keys,
                       {"Vantora", "Raporty"});
    }

    // Vantora brings `count` more files of `size` bytes each (paczka/plik00 ...).
    void ManyFiles(int count, std::size_t size) {
        for (int i = 0; i < count; ++i) {
            const std::string name =
                "paczka/plik" + std::string(i < 10 ? "0" : "") + std::to_string(i);
            site.ReleaseFile("Vantora", name, std::string(size, static_cast<char>('a' + i % 26)),
                             kReleaseTime);
        }
        site.Publish("Vantora", "2.0", {"--program", "vantora"});
    }

    // The session after the comparison and the lists: ready for the download pass.
    TSession& Listed() {
        TSession& s = Start();
        Compared(s);
        BuildListsPass(s);
        return s;
    }

    // The server paths of the download list, modules in order.
    std::vector<std::string> ListedPaths(TSession& s) {
        std::vector<std::string> paths;
        for (int i = 0; i < s.modules.ProgList.Count(); ++i) {
            const TProg& prog = s.modules.ProgList.Prog(i);
            for (std::int32_t j = 0; j < prog.FilesNumber; ++j)
                paths.push_back(EntryServerPath(prog, prog.FilesList[j]));
        }
        return paths;
    }

    // The paths requested since `first` requests were recorded.
    std::vector<std::string> RequestedSince(std::size_t first) {
        std::vector<std::string> paths;
        const auto requests = http->Requests();
        for (std::size_t i = first; i < requests.size(); ++i)
            paths.push_back(requests[i].path);
        return paths;
    }

    TComparison totals;
};

TEST_F(PassesTest, ComparisonListsNewFilesAndSetsUpToDateModulesAside) {
    site.InstallAsReleased("Raporty", "raporty.cfg", "[raporty]\n");
    TSession& s = Start();
    EXPECT_EQ(Compared(s), std::vector<int>{0});
    EXPECT_EQ(totals.TotalFiles, 2);
    EXPECT_EQ(totals.TotalBytes, 19 + 5);
    EXPECT_EQ(s.modules.ProgList.Prog(0).ActSuccess, TActSuccess::Selected);
    EXPECT_EQ(s.modules.ProgList.Prog(1).ActSuccess, TActSuccess::UpToDate);
    EXPECT_TRUE(fs::is_directory(s.run.TempDir + "1"));
}

TEST_F(PassesTest, AReleaseNotYetForThisInstallationIsNeitherFetchedNorListed) {
    const std::string key = site.Keygen("maker");
    // This installation's bucket for Vantora is 33 (its UserID is 1234-56 once started): 33 %
    // leaves it out, 34 % takes it in.
    for (const auto& [share, listed] :
         {std::pair{"33", std::vector<int>{1}}, {"34", std::vector<int>{0, 1}}}) {
        SCOPED_TRACE(share);
        site.Publish(
            "Vantora", "2.0",
            {"--program", "vantora", "--secret-key", site.SecretKey("maker"), "--rollout", share});
        site.Publish("Raporty", "1.1", {"--secret-key", site.SecretKey("maker")});
        Reconfigure("UpdatePublicKey=" + key + "\r\n");
        TSession& s = Start();
        const std::size_t before = http->Requests().size();
        EXPECT_EQ(Compared(s), listed);
        const TProg& vantora = s.modules.ProgList.Prog(0);
        const auto requested = RequestedSince(before);
        const bool indexFetched = std::find(requested.begin(), requested.end(),
                                            "/Tessivane/Vantora/index.tsd") != requested.end();
        EXPECT_EQ(vantora.Release.HeldBack, listed.size() == 1);
        EXPECT_EQ(vantora.ActSuccess,
                  listed.size() == 1 ? TActSuccess::UpToDate : TActSuccess::Selected);
        EXPECT_EQ(indexFetched, listed.size() == 2);
        EXPECT_FALSE(s.run.FileErrorOccurred);
    }
}

TEST_F(PassesTest, ASignedReleaseIsRefusedOnceItsSignatureHasRunOut) {
    const std::string key = site.Keygen("maker");
    const std::vector<std::string> sign = {"--secret-key", site.SecretKey("maker"),
                                           "--expires-days", "30"};
    // Vantora's signature runs for the default 60 days, Raporty's for 30.
    site.Publish("Vantora", "2.0",
                 {"--secret-key", site.SecretKey("maker"), "--program", "vantora"});
    site.Publish("Raporty", "1.1", sign);
    Reconfigure("UpdatePublicKey=" + key + "\r\n");
    test::FakeClock clock;
    clock.Advance(std::chrono::hours(24 * 29));
    EXPECT_EQ(Compared(Start(clock)), (std::vector<int>{0, 1}));

    clock.Advance(std::chrono::hours(24 * 2));
    TSession& late = Start(clock);
    EXPECT_EQ(Compared(late), std::vector<int>{0});
    EXPECT_EQ(late.modules.ProgList.Prog(1).ActSuccess, TActSuccess::NotSelected);
    // The wizard shows the refusal and its cause in a box; the cause goes to the report too.
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_TRUE(ui.messages.back().text.starts_with(
        "Błąd: Nie można zweryfikować plików modułu Raporty!\nPrzyczyna: manifest wygasł "))
        << ui.messages.back().text;
    ASSERT_FALSE(late.reporter.ErrorList.empty());
    EXPECT_TRUE(late.reporter.ErrorList.back().starts_with("Przyczyna: manifest wygasł "));
}

TEST_F(PassesTest, AMissingFolderIsLeftToTheCallersAnswer) {
    fs::remove_all(site.ModuleDir("Vantora"));
    TSession& s = Start();
    std::vector<std::string> asked;
    TCompareAnswers giveUp;
    giveUp.FolderMissing = [&](TProg&, const std::string& name, const std::string& folder) {
        asked.push_back(name + " " + folder);
        return false;
    };
    TComparison found;
    EXPECT_EQ(ComparePass(s, giveUp, found), TPassEnd::RunEnded);
    EXPECT_EQ(asked, std::vector<std::string>{"Vantora " + site.ModuleDir("Vantora").string()});
    EXPECT_EQ(http->CountRequests("/Tessivane/Vantora/index.tsd"), 0);

    // The wizard's user points at another folder: the comparison goes on against it.
    const fs::path other = site.Folder().Path() / "elsewhere";
    fs::create_directories(other);
    TCompareAnswers choose;
    choose.FolderMissing = [&](TProg& prog, const std::string&, const std::string&) {
        prog.ProgramDirectory = other.string() + "/";
        return true;
    };
    EXPECT_EQ(Compared(s, choose), (std::vector<int>{0, 1}));
    EXPECT_EQ(s.modules.ProgList.Prog(0).ProgramDirectory, other.string() + "/");

    // The answer leaves the module without a folder: it is left out, the others go on.
    TCompareAnswers none;
    none.FolderMissing = [&](TProg& prog, const std::string&, const std::string&) {
        prog.ProgramDirectory.clear();
        return true;
    };
    s.modules.ProgList.Prog(0).ProgramDirectory = site.ModuleDir("Vantora").string() + "/";
    EXPECT_EQ(Compared(s, none), std::vector<int>{1});
    EXPECT_EQ(s.modules.ProgList.Prog(0).ActSuccess, TActSuccess::NotSelected);
    EXPECT_FALSE(TakesPart(s.modules.ProgList.Prog(0)));
    EXPECT_TRUE(s.run.FileErrorOccurred);
}

// However a module came to be selected after the comparison, only what this run compared is
// downloaded, installed and cleaned.
TEST_F(PassesTest, AModuleNotComparedInThisRunIsNeitherDownloadedNorInstalled) {
    TSession& s = Start();
    s.modules.ProgList.Prog(1).ActSuccess = TActSuccess::NotSelected;
    EXPECT_EQ(Compared(s), std::vector<int>{0});
    s.modules.ProgList.Prog(1).ActSuccess = TActSuccess::Selected;
    BuildListsPass(s);
    EXPECT_TRUE(DownloadPass(s, false));
    EXPECT_EQ(InstallModule(s, 1, false), TInstallEnd::NotTakingPart);
    EXPECT_EQ(InstallModule(s, 0, false), TInstallEnd::Installed);
    EXPECT_TRUE(fs::exists(site.ModuleDir("Vantora") / "dane/cennik.txt"));
    EXPECT_FALSE(fs::exists(site.ModuleDir("Raporty") / "raporty.cfg"));
    for (const auto& request : http->Requests())
        EXPECT_EQ(request.path.find("/Tessivane/Raporty/"), std::string::npos) << request.path;
}

TEST_F(PassesTest, TheFirstFailedDownloadEndsThePassForEveryModule) {
    Reconfigure("ParallelDownloads=1\r\n");
    TSession& s = Start();
    Compared(s);
    BuildListsPass(s);
    ASSERT_EQ(s.modules.ProgList.Prog(0).FilesList.at(0).Nazwa, "dane\\cennik.txt");
    http->SetFault("/Tessivane/Vantora/files/dane/cennik.txt", TestHttpServer::Fault::Status, 404);
    EXPECT_FALSE(DownloadPass(s, true));
    EXPECT_TRUE(s.run.StepFailed);
    EXPECT_EQ(http->CountRequests("/Tessivane/Vantora/files/vantora"), 0);
    EXPECT_EQ(http->CountRequests("/Tessivane/Raporty/files/raporty.cfg"), 0);
    EXPECT_EQ(ui.statuses.back(), "Pobieranie pliku dane\\cennik.txt");
}

TEST_F(PassesTest, AModuleWhoseProgramRunsIsLeftWholeAndTheNextOneIsInstalled) {
    test::CopySleepTo((site.ModuleDir("Vantora") / "vantora").string());
    test::RunningProgram program({(site.ModuleDir("Vantora") / "vantora").string(), "30"});
    ASSERT_TRUE(
        test::WaitUntilExecuted(program.Pid(), (site.ModuleDir("Vantora") / "vantora").string()));
    TSession& s = Start();
    Compared(s);
    BuildListsPass(s);
    ASSERT_TRUE(DownloadPass(s, false));

    ui.answers = {false}; // the user does not close the program
    EXPECT_EQ(InstallModule(s, 0, false), TInstallEnd::ProgramInUse);
    EXPECT_FALSE(fs::exists(site.ModuleDir("Vantora") / "dane/cennik.txt"));
    EXPECT_TRUE(program.Running());

    EXPECT_EQ(InstallModule(s, 1, false), TInstallEnd::Installed);
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Raporty") / "raporty.cfg"), "[raporty]\n");
    EXPECT_FALSE(fs::exists(s.ModuleTempDirFor(1)));
    EXPECT_FALSE(s.run.FileErrorOccurred);
}

// The names of the staged copies (".name.tsv-XXXXXX") anywhere in the folder.
std::vector<std::string> StagedCopiesIn(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().find(".tsv-") != std::string::npos)
            found.push_back(e.path().string());
    return found;
}

// A module of which one file cannot be staged keeps its old installation whole: no file of it is
// replaced and none of its obsolete files deleted.
TEST_F(PassesTest, AModuleIsInstalledWholeOrNotAtAll) {
    const fs::path module = site.ModuleDir("Vantora");
    test::WriteFile(module / "vantora", "old program\n");
    const utimbuf older{kReleaseTime - 3600, kReleaseTime - 3600};
    ::utime((module / "vantora").c_str(), &older);
    test::WriteFile(module / "stary.txt", "obsolete\n");
    site.Folder().Write("tree/Tessivane/Vantora/index.tsd-del", "stary.txt\r\n");
    TSession& s = Start();
    Compared(s);
    BuildListsPass(s);
    ASSERT_EQ(s.modules.ProgList.Prog(0).FilesNumber, 2);
    ASSERT_TRUE(DownloadPass(s, false));
    // The folder of one file turns into a file before the installation.
    fs::remove_all(module / "dane");
    test::WriteFile(module / "dane", "in the way");

    s.run.TaskMode = true; // errors as lines
    EXPECT_EQ(InstallModule(s, 0, false), TInstallEnd::Installed);
    EXPECT_EQ(test::ReadFile(module / "vantora"), "old program\n");
    EXPECT_EQ(test::ReadFile(module / "stary.txt"), "obsolete\n");
    EXPECT_TRUE(StagedCopiesIn(module).empty());
    EXPECT_TRUE(s.run.FileErrorOccurred);
    EXPECT_EQ(s.reporter.ErrorList,
              std::vector<std::string>{"Błąd: Błąd kopiowania pliku dane\\cennik.txt!"});

    // The next module is installed as usual.
    EXPECT_EQ(InstallModule(s, 1, false), TInstallEnd::Installed);
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Raporty") / "raporty.cfg"), "[raporty]\n");
}

// Staged copies a killed run left in the module's folder go before anything is installed;
// copies of others and the same names elsewhere stay.
TEST_F(PassesTest, StagedCopiesOfAKilledRunAreRemovedBeforeInstalling) {
    const fs::path module = site.ModuleDir("Vantora");
    for (const char* leftover :
         {".vantora.tsv-AbC123", "dane/.cennik.txt.tsv-x0Y9z8", "inna/.plik.tsv-QQQQQQ"})
        site.Folder().Write("app/Vantora/" + std::string(leftover), "half a file");
    site.Folder().Write("app/.obcy.tsv-AbC123", "not in the module's folder");
    TSession& s = Start();
    Compared(s);
    BuildListsPass(s);
    ASSERT_TRUE(DownloadPass(s, false));

    EXPECT_EQ(InstallModule(s, 0, false), TInstallEnd::Installed);
    EXPECT_TRUE(StagedCopiesIn(module).empty());
    EXPECT_TRUE(fs::exists(site.App() / ".obcy.tsv-AbC123"));
    EXPECT_EQ(test::ReadFile(module / "dane/cennik.txt"), "ceny\n");
}

// Plain files are downloaded straight into their staged copies beside their targets, one at a
// time (FTP's way) or several: nothing of them goes through the temporary folder, and the
// installation only puts them in place, with their mode and the release's time.
TEST_F(PassesTest, PlainDownloadsAreStagedBesideTheirTargets) {
    for (const char* window : {"1", "4"}) {
        SCOPED_TRACE(window);
        const fs::path module = site.ModuleDir("Vantora");
        fs::remove_all(module);
        fs::create_directories(module);
        Reconfigure("ParallelDownloads=" + std::string(window) + "\r\n");
        TSession& s = Listed();
        ASSERT_TRUE(DownloadPass(s, false));
        EXPECT_EQ(StagedCopiesIn(module).size(), 2u);
        for (const auto& e : fs::recursive_directory_iterator(s.ModuleTempDirFor(0)))
            EXPECT_FALSE(e.is_regular_file() &&
                         (e.path().filename() == "vantora" || e.path().filename() == "cennik.txt"))
                << e.path();

        EXPECT_EQ(InstallModule(s, 0, false), TInstallEnd::Installed);
        EXPECT_FALSE(s.run.FileErrorOccurred);
        EXPECT_TRUE(StagedCopiesIn(module).empty());
        EXPECT_EQ(test::ReadFile(module / "dane/cennik.txt"), "ceny\n");
        struct stat st {};
        ASSERT_EQ(::stat((module / "vantora").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        EXPECT_EQ(st.st_mtime, kReleaseTime);
        session.reset();
    }
}

// One transfer at a time asks for the files in list order, as the download pass always has.
TEST_F(PassesTest, OneDownloadAtATimeAsksForTheFilesInListOrder) {
    ManyFiles(6, 1000);
    Reconfigure("ParallelDownloads=1\r\n");
    TSession& s = Listed();
    const std::size_t before = http->Requests().size();
    ASSERT_TRUE(DownloadPass(s, true));
    EXPECT_EQ(RequestedSince(before), ListedPaths(s));
}

// Several transfers at a time: every file arrives and is installed as before.
TEST_F(PassesTest, ParallelDownloadsBringEveryFileAndInstallIt) {
    ManyFiles(12, 20000);
    TSession& s = Listed(); // the default window
    const std::size_t before = http->Requests().size();
    ASSERT_TRUE(DownloadPass(s, false));
    std::vector<std::string> requested = RequestedSince(before);
    std::vector<std::string> listed = ListedPaths(s);
    std::sort(requested.begin(), requested.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(requested, listed);
    EXPECT_EQ(s.transfer.Progress.ProgressBytes, totals.TotalBytes);

    EXPECT_EQ(InstallModule(s, 0, false), TInstallEnd::Installed);
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Vantora") / "paczka/plik11"), std::string(20000, 'l'));
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Vantora") / "dane/cennik.txt"), "ceny\n");
    EXPECT_FALSE(s.run.FileErrorOccurred);
}

// A file missing in the middle of parallel transfers: no later transfer starts once the failure is
// known, the pass ends, and nothing reaches the module's folder. The files before it (and one
// after, started with them) are slower than the failure, so it is known while they still run.
TEST_F(PassesTest, AFailureAmongParallelDownloadsStartsNothingLaterAndInstallsNothing) {
    ManyFiles(10, 1000);
    Reconfigure("ParallelDownloads=4\r\n");
    TSession& s = Listed();
    const std::vector<std::string> paths = ListedPaths(s);
    ASSERT_GE(paths.size(), 8u);
    for (const std::size_t slow : {0, 1, 3})
        http->SetFault(paths[slow], TestHttpServer::Fault::Delay, 200,
                       std::chrono::milliseconds(400));
    http->SetFault(paths[2], TestHttpServer::Fault::Status, 404);
    const fs::path module = site.ModuleDir("Vantora");
    const std::size_t before = http->Requests().size();

    EXPECT_FALSE(DownloadPass(s, true));
    EXPECT_TRUE(s.run.StepFailed);
    std::vector<std::string> requested = RequestedSince(before);
    std::sort(requested.begin(), requested.end());
    std::vector<std::string> firstFour(paths.begin(), paths.begin() + 4);
    std::sort(firstFour.begin(), firstFour.end());
    EXPECT_EQ(requested, firstFour);
    // The download pass makes the files' folders; no file of the run reaches them.
    EXPECT_TRUE(!fs::exists(module / "paczka") || fs::is_empty(module / "paczka"));
    EXPECT_FALSE(fs::exists(module / "dane/cennik.txt"));
    EXPECT_TRUE(StagedCopiesIn(module).empty());
    for (const auto& e : fs::recursive_directory_iterator(s.run.TempDir))
        EXPECT_EQ(e.path().string().find(".part-"), std::string::npos) << e.path();
}

} // namespace
} // namespace tsv
