// The updater killed at random moments while it installs: every file stays whole (old or new),
// a large one rebuilt from chunks included, and the next run leaves no staged copy behind and
// brings every file.
#include "support/RenameTrap.h"
#include "support/RunProcess.h"
#include "support/TestHttpServer.h"
#include "support/UpdateSite.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 120;
constexpr int kRounds = 30;
constexpr std::time_t kOld = 1700000000;

std::string Content(const char* version, int i) {
    return std::string(version) + " of file " + std::to_string(i) + "\n" +
           std::string(16 * 1024, static_cast<char>('a' + i % 26));
}

std::string FileName(int i) {
    return "f" + std::to_string(i) + ".dat";
}

// A large file as well, which the run rebuilds from chunks (its new version changes a few
// kilobytes of the old).
const std::string kBig = "baza.bin";
std::string BigContent(const char* version) {
    std::mt19937 random(5);
    std::string s(2 * 1024 * 1024, '\0');
    for (auto& c : s)
        c = static_cast<char>(random());
    if (std::string(version) == "new")
        for (std::size_t at = 100000; at < s.size(); at += 400000)
            s.replace(at, 4096, std::string(4096, 'n'));
    return s;
}

// Waits until a staged copy appears in `folder` or the process ends; true for the copy.
bool WaitForStaging(int inotify, int pid, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return false;
        pollfd p{inotify, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0)
            continue;
        alignas(inotify_event) char buf[64 * 1024];
        const ssize_t n = ::read(inotify, buf, sizeof buf);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (e->len > 0 && std::string(e->name).find(".tsv-") != std::string::npos)
                return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return false;
}

struct KillRerunTest : ::testing::Test {
    test::UpdateSite site;
    const std::string bigOld = BigContent("old");
    const std::string bigNew = BigContent("new");
    std::unique_ptr<test::TestHttpServer> server;

    fs::path Module() const { return site.ModuleDir("Vantora"); }

    // The installed old version, older than the release: every file is fetched.
    void InstallOld() const {
        const utimbuf times{kOld, kOld};
        for (int i = 0; i < kFiles; ++i) {
            test::WriteFile(Module() / FileName(i), Content("old", i));
            ::utime((Module() / FileName(i)).c_str(), &times);
        }
        test::WriteFile(Module() / kBig, bigOld);
        ::utime((Module() / kBig).c_str(), &times);
    }

    // Runs the updater and kills it `delay` after its first staged copy appeared; returns how
    // long it had been staging when it died (or ran to its end).
    Clock::duration RunAndKill(Clock::duration delay) const {
        const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ::inotify_add_watch(inotify, Module().c_str(), IN_CREATE | IN_MOVED_TO);
        const int pid =
            test::SpawnProcess({(site.App() / "Tessivane").string(), "task"}, site.RunOptions());
        const bool staging = WaitForStaging(inotify, pid, Clock::now() + std::chrono::seconds(60));
        const auto started = Clock::now();
        ::close(inotify);
        if (staging) {
            const auto until = started + delay;
            while (Clock::now() < until && ::waitpid(pid, nullptr, WNOHANG) == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            ::kill(pid, SIGKILL);
        }
        ::waitpid(pid, nullptr, 0);
        return Clock::now() - started;
    }

    // Runs the updater and kills it `delay` after it started.
    Clock::duration RunAndKillFromStart(Clock::duration delay) const {
        const auto started = Clock::now();
        const int pid =
            test::SpawnProcess({(site.App() / "Tessivane").string(), "task"}, site.RunOptions());
        const auto until = started + delay;
        while (Clock::now() < until && ::waitpid(pid, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return Clock::now() - started;
    }

    // The new release of every file, served with the given [Main] keys besides the server's.
    void Publish(const std::string& keys = {}) {
        for (int i = 0; i < kFiles; ++i)
            site.ReleaseFile("Vantora", FileName(i), Content("new", i), kOld + 3600);
        site.ReleaseFile("Vantora", kBig, bigNew, kOld + 3600);
        site.Publish("Vantora", "2.0");
        server = std::make_unique<test::TestHttpServer>(site.Tree());
        site.Configure("UpdateServer=3\r\nUpdateServerHTTP=" + server->Address() +
                           "\r\nLogServer=" + server->Address() + "\r\n" + keys,
                       {"Vantora"});
    }

    // Every file holds the old or the new content, whole; returns how many the new.
    int WholeFiles() const {
        int updated = 0;
        for (int i = 0; i < kFiles; ++i) {
            const std::string content = test::ReadFile(Module() / FileName(i));
            const bool whole = content == Content("old", i) || content == Content("new", i);
            EXPECT_TRUE(whole) << FileName(i) << " holds " << content.size() << " bytes";
            updated += content == Content("new", i) ? 1 : 0;
        }
        const std::string big = test::ReadFile(Module() / kBig);
        EXPECT_TRUE(big == bigOld || big == bigNew) << kBig << " holds " << big.size() << " bytes";
        updated += big == bigNew ? 1 : 0;
        return updated;
    }

    // A rerun brings every file and leaves no staged copy.
    void RerunBringsEveryFile() const {
        const auto rerun = site.Run();
        EXPECT_EQ(rerun.exitCode, 0) << rerun.err << site.Log();
        EXPECT_TRUE(StagedCopies().empty()) << StagedCopies().size() << " staged copies left";
        for (int i = 0; i < kFiles; ++i)
            ASSERT_EQ(test::ReadFile(Module() / FileName(i)), Content("new", i)) << FileName(i);
        ASSERT_TRUE(test::ReadFile(Module() / kBig) == bigNew) << kBig;
    }

    std::vector<std::string> StagedCopies() const {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(Module()))
            if (e.path().filename().string().find(".tsv-") != std::string::npos)
                found.push_back(e.path().filename().string());
        return found;
    }
};

TEST_F(KillRerunTest, EveryFileStaysWholeAndARerunLeavesNoStagedCopy) {
    Publish();

    // How long an installation takes here, from its first staged copy to the end of the run.
    InstallOld();
    const auto whole = RunAndKill(std::chrono::hours(1));
    ASSERT_EQ(test::ReadFile(Module() / FileName(0)), Content("new", 0));

    // Killed among the renames into the module folder, for certain: as it is about to make its
    // second one. The first file is new, every other one old and whole.
    InstallOld();
    const auto intoModule = [this](const fs::path& name) {
        return name.parent_path() == Module() &&
               name.filename().string().find(".tsv-") == std::string::npos;
    };
    EXPECT_EQ(test::KillAtRename({(site.App() / "Tessivane").string(), "task"}, site.RunOptions(),
                                 intoModule, 2),
              1);
    EXPECT_EQ(WholeFiles(), 1);
    RerunBringsEveryFile();

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count());
    const auto deadline = Clock::now() + std::chrono::seconds(150);
    int rounds = 0;
    int leftOver = 0; // killed while staging: staged copies left behind
    for (; rounds < kRounds && Clock::now() < deadline; ++rounds) {
        SCOPED_TRACE("round " + std::to_string(rounds));
        InstallOld();
        RunAndKill(std::chrono::microseconds(moment(random)));
        leftOver += StagedCopies().empty() ? 0 : 1;
        WholeFiles();
        ASSERT_FALSE(HasFailure());
        RerunBringsEveryFile();
    }
    EXPECT_GE(rounds, 10) << "too few rounds in the time given";
    EXPECT_GE(leftOver, 1) << "no kill hit the staging";
    RecordProperty("rounds", rounds);
    RecordProperty("leftOver", leftOver);
}

// Killed at any moment of the run, the downloads that run side by side included: a run that dies
// before its renames leaves every installed file as it was, and none is ever short.
TEST_F(KillRerunTest, AKillAtAnyMomentOfTheRunLeavesEveryFileWhole) {
    Publish("ParallelDownloads=4\r\n");
    InstallOld();
    const auto whole = RunAndKillFromStart(std::chrono::hours(1));
    ASSERT_EQ(test::ReadFile(Module() / FileName(0)), Content("new", 0));

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count());
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    int rounds = 0;
    int untouched = 0; // killed before the renames: every file old
    for (; rounds < kRounds && Clock::now() < deadline; ++rounds) {
        SCOPED_TRACE("round " + std::to_string(rounds));
        InstallOld();
        RunAndKillFromStart(std::chrono::microseconds(moment(random)));
        const int updated = WholeFiles();
        ASSERT_FALSE(HasFailure());
        untouched += updated == 0 ? 1 : 0;
        RerunBringsEveryFile();
    }
    EXPECT_GE(rounds, 10) << "too few rounds in the time given";
    EXPECT_GE(untouched, 1) << "no kill came before the renames";
    RecordProperty("rounds", rounds);
    RecordProperty("untouched", untouched);
}

} // namespace
} // namespace tsv
