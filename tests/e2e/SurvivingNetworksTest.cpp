// The unattended run on an ordinary network: a reply cut halfway is continued, not fetched
// again from its first byte, and the run ends installed.
#include "support/TestHttpServer.h"
#include "support/UpdateSite.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace tsv {
namespace {

namespace fs = std::filesystem;
using test::TestHttpServer;

constexpr const char* kBigPath = "/Tessivane/Vantora/files/baza.dat";
constexpr std::size_t kBigSize = 3 * 1024 * 1024 + 5;

// Bytes no packer can shrink, so the file is published as it is.
std::string BigContent(char version) {
    std::string content(kBigSize, '\0');
    std::uint32_t x = 2463534242u + static_cast<unsigned char>(version);
    for (char& c : content) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return content;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct SurvivingNetworksTest : ::testing::Test {
    test::UpdateSite site;
    std::unique_ptr<TestHttpServer> server;

    fs::path Module() const { return site.ModuleDir("Vantora"); }

    void Publish(char version) {
        site.ReleaseFile("Vantora", "baza.dat", BigContent(version));
        site.ReleaseFile("Vantora", "readme.txt", std::string("Vantora ") + version + "\n");
        site.Publish("Vantora", std::string("2.") + version);
    }

    void Serve(const std::string& keys = {}) {
        server = std::make_unique<TestHttpServer>(site.Tree());
        site.Configure("UpdateServer=3\r\nUpdateServerHTTP=" + server->Address() +
                           "\r\nLogServer=" + server->Address() + "\r\n" + keys,
                       {"Vantora"});
    }

    // The staged copies beside the module's files (their records left out).
    std::vector<std::string> StagedCopies() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(Module())) {
            const std::string name = e.path().filename().string();
            if (name.find(".tsv-") != std::string::npos && !name.ends_with(".partial"))
                found.push_back(name);
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // The Range header of each request for the big file ("" for a whole one).
    std::vector<std::string> BigRanges() const {
        return server->HeaderOfRequests(kBigPath, "Range");
    }
};

TEST_F(SurvivingNetworksTest, AReplyCutHalfwayIsContinuedAndTheRunEndsInstalled) {
    struct Case {
        const char* what;
        const char* keys;
        TestHttpServer::Fault fault;
    };
    const Case cases[] = {
        {"side by side", "ParallelDownloads=4\r\n", TestHttpServer::Fault::None},
        {"one after another", "ParallelDownloads=1\r\n", TestHttpServer::Fault::None},
        {"a server that answers the range with the whole file", "",
         TestHttpServer::Fault::WholeOnRange},
    };
    Publish('1');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Module());
        fs::create_directories(Module());
        fs::remove(site.App() / "Tessivane.log");
        Serve(c.keys);
        server->CutReplies(kBigPath, 1);
        server->SetFault(kBigPath, c.fault);

        const auto r = site.Run();
        EXPECT_EQ(r.exitCode, 0) << r.err << site.Log();
        EXPECT_EQ(test::ReadFile(Module() / "baza.dat"), BigContent('1'));
        EXPECT_EQ(BigRanges(),
                  (std::vector<std::string>{"", "bytes=" + std::to_string(kBigSize / 2) + "-"}));
        EXPECT_TRUE(Contains(site.Log(), " pobrano wersję 2.1 programu Vantora (2 plików"))
            << site.Log();
    }
}

// A run killed in the middle of a large file leaves its bytes beside the target; the next run
// asks only for the rest, guarded by the first reply's validator, and installs the whole file.
TEST_F(SurvivingNetworksTest, ARunKilledInTheMiddleOfALargeFileIsContinuedByTheNext) {
    Publish('1');
    Serve("ParallelDownloads=1\r\n");
    const std::int64_t held = 1536 * 1024;
    server->HoldReplies(kBigPath, held);
    const int pid = test::SpawnProcess(site.Command({"task"}), site.RunOptions());
    // Killed once the held bytes are in the copy and its record names the reply's validator.
    const auto kept = [&] {
        std::string copy;
        for (const auto& e : fs::directory_iterator(Module())) {
            const std::string name = e.path().filename().string();
            if (name.starts_with(".baza.dat.tsv-") && name.ends_with(".partial") &&
                test::ReadFile(e.path()).find("validator=\"") != std::string::npos)
                copy = name.substr(0, name.size() - 8);
        }
        return !copy.empty() && fs::exists(Module() / copy) &&
               fs::file_size(Module() / copy) == static_cast<std::uintmax_t>(held);
    };
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !kept() && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        ;
    ASSERT_TRUE(kept()) << "the first run never wrote its bytes";
    ::kill(pid, SIGKILL);
    test::WaitForExit(pid);
    server->Release();
    EXPECT_FALSE(fs::exists(Module() / "baza.dat"));

    const auto r = site.Run();
    EXPECT_EQ(r.exitCode, 0) << r.err << site.Log();
    EXPECT_EQ(test::ReadFile(Module() / "baza.dat"), BigContent('1'));
    EXPECT_EQ(BigRanges(), (std::vector<std::string>{"", "bytes=" + std::to_string(held) + "-"}));
    int guarded = 0;
    for (const auto& request : server->Requests())
        guarded += request.path == kBigPath && request.headers.count("If-Range") == 1;
    EXPECT_EQ(guarded, 1) << "the rest is asked for with the first reply's validator";
    EXPECT_TRUE(StagedCopies().empty());
    EXPECT_TRUE(Contains(site.Log(), " pobrano wersję 2.1 programu Vantora (2 plików"))
        << site.Log();
}

// Two unattended runs at once (cron and a start by hand): the second waits for the first, or
// gives up after its wait with a clear line, and touches nothing of the first.
TEST_F(SurvivingNetworksTest, ASecondRunWaitsAndLeavesTheFirstAlone) {
    Publish('1');
    Serve("RunLockWait=1\r\n");
    server->HoldReplies(kBigPath, 1024 * 1024);
    const int first = test::SpawnProcess(site.Command({"task"}), site.RunOptions());
    std::vector<std::string> staged;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         staged.empty() && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        staged = StagedCopies();
    ASSERT_FALSE(staged.empty()) << "the first run never staged its download";

    const auto second = site.Run();
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(Contains(site.Log(), "Błąd: Program Tessivane jest już uruchomiony!\r\n"))
        << site.Log();
    EXPECT_EQ(StagedCopies(), staged) << "the first run's copies stay";
    EXPECT_TRUE(fs::exists(site.Temp() / "temp_tsd/0")) << "and so does its temporary folder";

    // A third run that may wait long enough goes on once the first has ended.
    site.Configure("UpdateServer=3\r\nUpdateServerHTTP=" + server->Address() +
                       "\r\nLogServer=" + server->Address() + "\r\nRunLockWait=120\r\n",
                   {"Vantora"});
    const int third = test::SpawnProcess(site.Command({"task"}), site.RunOptions());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    server->Release();
    EXPECT_EQ(test::WaitForExit(first), 0) << site.Log();
    EXPECT_EQ(test::WaitForExit(third), 0) << site.Log();
    EXPECT_EQ(test::ReadFile(Module() / "baza.dat"), BigContent('1'));
    EXPECT_TRUE(Contains(site.Log(), "Posiadana wersja jest aktualna (2.1)")) << site.Log();
}

} // namespace
} // namespace tsv
