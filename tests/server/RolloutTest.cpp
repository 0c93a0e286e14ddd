// A phased release end to end: the maker's tool publishes a signed release for half of the
// installations and widens it, `serve` serves the tree and receives the reports, and forty real
// updaters (one tree, each its own folder and UserID) take it or wait for it.
#include "formats/Rollout.h"

#include "ToolProcess.h"
#include "support/UpdateSite.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

namespace tsv {
namespace {

namespace fs = std::filesystem;

constexpr int kInstallations = 40;
constexpr std::time_t kRelease = 1700000000;

class RolloutTest : public ::testing::Test {
protected:
    void SetUp() override {
        key_ = site_.Keygen("maker");
        site_.ReleaseFile("Vantora", "vantora.txt", "1.0\n", kRelease);
        Publish("1.0", {});
        fs::create_directories(Reports());
        server_ = std::make_unique<test::TServeProcess>(std::vector<std::string>{
            "--root", site_.Tree().string(), "--reports", Reports().string()});
        for (int i = 0; i < kInstallations; ++i)
            Install(i);
    }

    fs::path Reports() const { return site_.Folder().Path() / "reports"; }
    fs::path Home(int i) const { return site_.Folder().Path() / "inst" / std::to_string(i); }
    static std::string UserId(int i) { return "7000-" + std::to_string(100 + i); }
    std::string Installed(int i) const { return test::ReadFile(Home(i) / "Vantora/vantora.txt"); }
    std::string Log(int i) const { return test::ReadFile(Home(i) / "Tessivane.log"); }

    void Publish(const std::string& version, std::vector<std::string> extra) {
        extra.insert(extra.end(), {"--pack", "none", "--secret-key", site_.SecretKey("maker")});
        site_.Publish("Vantora", version, extra);
    }
    void Rollout(const std::string& percent) {
        site_.Tool({"rollout", "--root", site_.Tree().string(), "--module", "Vantora", "--percent",
                    percent, "--secret-key", site_.SecretKey("maker")});
    }

    // The updater in a folder of its own, holding the first release as it was published.
    void Install(int i) {
        const fs::path home = Home(i);
        for (const char* dir : {"Vantora", "tmp", "reg"})
            fs::create_directories(home / dir);
        fs::create_hard_link(site_.App() / "Tessivane", home / "Tessivane");
        fs::copy_file(site_.Folder().Path() / "releases/Vantora/vantora.txt",
                      home / "Vantora/vantora.txt", fs::copy_options::copy_symlinks);
        fs::last_write_time(
            home / "Vantora/vantora.txt",
            fs::last_write_time(site_.Folder().Path() / "releases/Vantora/vantora.txt"));
        const std::string server = "127.0.0.1:" + std::to_string(server_->Port());
        test::WriteFile(home / "Tessivane.ini",
                        "[Main]\r\nIniVer=2\r\nUserID=" + UserId(i) +
                            "\r\nUpdateServer=3\r\nUpdateProtocol=HTTP\r\nUpdateServerHTTP=" +
                            server + "\r\nLogServer=" + server + "\r\nUpdatePublicKey=" + key_ +
                            "\r\n[0]\r\nID=Vantora\r\nActualization=1\r\nProgramDirectory=" +
                            (home / "Vantora").string() + "/\r\n");
    }

    // Runs the updaters of `which` a few at a time; each must end with status 0.
    void RunAll(const std::vector<int>& which) {
        constexpr std::size_t kAtOnce = 8;
        for (std::size_t first = 0; first < which.size(); first += kAtOnce) {
            std::vector<std::pair<int, int>> running; // installation, pid
            for (std::size_t k = first; k < std::min(which.size(), first + kAtOnce); ++k) {
                const int i = which[k];
                auto options = site_.RunOptions();
                options.env["TEMP"] = (Home(i) / "tmp").string();
                options.env["TESSIVANE_REGISTRY_ROOT"] = (Home(i) / "reg").string();
                options.cwd = Home(i).string();
                running.emplace_back(
                    i, test::SpawnProcess({(Home(i) / "Tessivane").string(), "task"}, options));
            }
            for (const auto& [i, pid] : running)
                EXPECT_EQ(Wait(pid), 0) << "installation " << i << "\n" << Log(i);
        }
    }

    // The exit status; -1 when it did not end within two minutes (it is killed then).
    static int Wait(int pid) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    test::UpdateSite site_;
    std::string key_;
    std::unique_ptr<test::TServeProcess> server_;
};

TEST_F(RolloutTest, HalfTakesTheReleaseThenEveryoneAndNoneLosesIt) {
    std::vector<int> all, in, out;
    for (int i = 0; i < kInstallations; ++i) {
        all.push_back(i);
        (InRollout(UserId(i), "Vantora", 50) ? in : out).push_back(i);
    }
    ASSERT_GE(in.size(), 10u);
    ASSERT_GE(out.size(), 10u);
    const std::string waiting =
        "Wersja 2.0 programu Vantora jest udostępniana stopniowo; ta instalacja otrzyma ją "
        "później.\r\n";

    site_.ReleaseFile("Vantora", "vantora.txt", "2.0\n", kRelease + 86400);
    Publish("2.0", {"--rollout", "50"});
    RunAll(all);
    for (const int i : in)
        EXPECT_EQ(Installed(i), "2.0\n") << i;
    for (const int i : out) {
        EXPECT_EQ(Installed(i), "1.0\n") << i;
        EXPECT_TRUE(Log(i).ends_with(waiting)) << Log(i);
    }

    // Halted: whoever took it keeps it (its signature is still good for them), nobody new gets
    // it.
    Rollout("0");
    RunAll({in[0], in[1], out[0], out[1]});
    for (const int i : {in[0], in[1]}) {
        EXPECT_EQ(Installed(i), "2.0\n");
        EXPECT_TRUE(Log(i).ends_with("Posiadana wersja jest aktualna (2.0)\r\n")) << Log(i);
    }
    EXPECT_EQ(Installed(out[0]), "1.0\n");

    Rollout("100");
    RunAll(out);
    for (const int i : all)
        EXPECT_EQ(Installed(i), "2.0\n") << i;

    // Every update reached serve, and the dashboard counts them from what it stored.
    const auto page = site_.Folder().Path() / "page.html";
    site_.Tool({"dashboard", "--reports", Reports().string(), "--out", page.string()});
    EXPECT_NE(test::ReadFile(page).find("<tr><td>2.0</td><td class=\"n\">40</td>"),
              std::string::npos);
}

} // namespace
} // namespace tsv
