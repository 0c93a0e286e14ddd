// A download that breaks off goes on from the bytes it wrote, as long as the server vouches that
// the rest is of the same file; the pauses come from the options' clock, so nothing sleeps here.
#include "common/Sha256.h"
#include "engine/transfer/FtpClient.h"
#include "engine/transfer/HttpClient.h"
#include "engine/transfer/ParallelFetch.h"
#include "engine/transfer/TransferSink.h"
#include "support/FtpServer.h"
#include "support/TempFolder.h"
#include "support/TestHttpServer.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace tsv {
namespace {

using namespace std::chrono_literals;
using test::TestHttpServer;
using Validators = TestHttpServer::Validators;

constexpr const char* kPath = "/Vantora/big.bin";
constexpr std::size_t kSize = 3 * 1024 * 1024 + 17;

std::string Content() {
    std::string content(kSize, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 7919) % 251);
    return content;
}

// A clock that moves only when the transfer sleeps.
struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    std::chrono::milliseconds slept{0};

    void Install(TClientOptions& options) {
        options.Now = [this] { return now; };
        options.Sleep = [this](std::chrono::milliseconds pause) {
            now += pause;
            slept += pause;
        };
    }
};

struct ResumeTest : ::testing::Test {
    test::TempFolder served;
    test::TempFolder local;
    TestHttpServer server{served.Path()};
    FakeClock clock;
    const std::string content = Content();
    const std::string target = local.Dir() + "big.bin";

    ResumeTest() { served.Write(std::string(kPath).substr(1), content); }

    TClientOptions Options() {
        TClientOptions options;
        options.ConnectTimeout = 5s;
        options.StallTimeout = 2s;
        clock.Install(options);
        return options;
    }

    // The Range and If-Range headers of every request for the file, in order ("" when absent).
    std::vector<std::pair<std::string, std::string>> Ranges() const {
        const auto range = server.HeaderOfRequests(kPath, "Range");
        const auto ifRange = server.HeaderOfRequests(kPath, "If-Range");
        std::vector<std::pair<std::string, std::string>> ranges;
        for (std::size_t i = 0; i < range.size(); ++i)
            ranges.emplace_back(range[i], ifRange[i]);
        return ranges;
    }
};

TEST_F(ResumeTest, ABrokenDownloadGoesOnFromItsBytesOnlyForTheSameFile) {
    const std::string half = "bytes=" + std::to_string(kSize / 2) + "-";
    struct Case {
        const char* what;
        int cuts;
        TestHttpServer::Fault fault;
        Validators validators;
        bool ok;
        std::vector<std::string> ranges; // the Range of each request
        std::chrono::milliseconds slept;
    };
    const Case cases[] = {
        {"cut once: the rest is asked for",
         1,
         TestHttpServer::Fault::None,
         Validators::Both,
         true,
         {"", half},
         1s},
        {"a server that sends the whole file again",
         1,
         TestHttpServer::Fault::WholeOnRange,
         Validators::Both,
         true,
         {"", half},
         1s},
        {"without an ETag, Last-Modified guards the range",
         1,
         TestHttpServer::Fault::None,
         Validators::LastModifiedOnly,
         true,
         {"", half},
         1s},
        {"without a validator the file comes again whole",
         1,
         TestHttpServer::Fault::None,
         Validators::None,
         true,
         {"", ""},
         1s},
        {"three pauses, then it fails",
         4,
         TestHttpServer::Fault::None,
         Validators::Both,
         false,
         {"", half, "", ""},
         7s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHttpServer fresh(served.Path());
        fresh.CutReplies(kPath, c.cuts);
        fresh.SetFault(kPath, c.fault);
        fresh.SetValidators(c.validators);
        clock = {};
        THttpClient client(Options());
        client.SetServerAddress(fresh.Address());
        // The digest is checked over the whole file, however many pieces it came in.
        const TSha256 sha = Sha256(content);
        const TTransferResult r =
            client.FetchToFile(kPath, target, static_cast<std::int64_t>(kSize), &sha);
        EXPECT_EQ(r.Ok(), c.ok) << r.Message;
        EXPECT_EQ(clock.slept, c.slept);
        const std::vector<std::string> ranges = fresh.HeaderOfRequests(kPath, "Range");
        // After a cut the reply's rest is cut too: the later ranges are not fixed.
        ASSERT_EQ(ranges.size(), c.ranges.size());
        for (std::size_t i = 0; i < ranges.size() && i < 2; ++i)
            EXPECT_EQ(ranges[i], c.ranges[i]) << i;
        if (c.ok) {
            EXPECT_EQ(test::ReadFile(target), content);
        } else {
            EXPECT_TRUE(r.Broken);
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(local.Path()),
                                std::filesystem::directory_iterator()),
                  c.ok ? 1 : 0)
            << "no partial file is left";
        std::filesystem::remove(target);
    }
}

TEST_F(ResumeTest, TheRangeIsGuardedByTheFirstReplysValidator) {
    server.CutReplies(kPath, 1);
    THttpClient client(Options());
    client.SetServerAddress(server.Address());
    ASSERT_TRUE(client.FetchToFile(kPath, target, static_cast<std::int64_t>(kSize)).Ok());
    const auto ranges = Ranges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].second, "");
    EXPECT_TRUE(ranges[1].second.starts_with("\"")) << "a strong ETag: " << ranges[1].second;
}

// The bytes an earlier run kept in a file made beforehand: only the rest is asked for, with the
// validator that run learnt, and the digest covers the whole file, the kept bytes too.
TEST_F(ResumeTest, BytesAnEarlierRunKeptAreContinuedAndHashedWithTheRest) {
    const std::int64_t half = static_cast<std::int64_t>(kSize / 2);
    const TSha256 sha = Sha256(content);
    for (const bool changedOnDisk : {false, true}) {
        SCOPED_TRACE(changedOnDisk ? "kept bytes changed on disk" : "kept bytes as written");
        TClientOptions options = Options();
        options.ResumePauses = {};
        THttpClient client(options);
        client.SetServerAddress(server.Address());
        const std::string copy = local.Dir() + "copy";
        const auto open = [&] {
            TDirectTarget direct;
            direct.Fd.Reset(::open(copy.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
            return direct;
        };
        // The earlier run: cut halfway, its validator learnt when the first bytes came.
        server.CutReplies(kPath, 1);
        std::string learnt;
        TDirectTarget first = open();
        first.Learned = [&](const std::string& validator) { learnt = validator; };
        EXPECT_FALSE(
            client.FetchToFile(kPath, copy, static_cast<std::int64_t>(kSize), &sha, &first).Ok());
        ASSERT_EQ(std::filesystem::file_size(copy), static_cast<std::uintmax_t>(half));
        ASSERT_FALSE(learnt.empty());
        if (changedOnDisk)
            test::WriteFile(copy, std::string(static_cast<std::size_t>(half), 'x'));

        TDirectTarget next = open();
        next.Kept = half;
        next.Validator = learnt;
        const TTransferResult r =
            client.FetchToFile(kPath, copy, static_cast<std::int64_t>(kSize), &sha, &next);
        EXPECT_EQ(r.Ok(), !changedOnDisk) << r.Message;
        EXPECT_EQ(r.ContentMismatch, changedOnDisk);
        EXPECT_EQ(Ranges().back(), std::make_pair("bytes=" + std::to_string(half) + "-", learnt));
        if (!changedOnDisk) {
            EXPECT_EQ(test::ReadFile(copy), content);
        }
        std::filesystem::remove(copy);
    }
}

TEST_F(ResumeTest, FilesFetchedSideBySideGoOnToo) {
    served.Write("Vantora/small.bin", "small");
    server.CutReplies(kPath, 1);
    THttpClient client(Options());
    client.SetServerAddress(server.Address());
    TParallelFetch fetch(client, 2);
    fetch.Start(0, kPath, target, static_cast<std::int64_t>(kSize), nullptr);
    fetch.Start(1, "/Vantora/small.bin", local.Dir() + "small.bin", 5, nullptr);
    std::vector<TFetchEnded> ended;
    while (!fetch.Idle())
        for (auto& e : fetch.Wait())
            ended.push_back(std::move(e));
    ASSERT_EQ(ended.size(), 2u);
    for (const auto& e : ended)
        EXPECT_TRUE(e.Result.Ok()) << e.Tag << ": " << e.Result.Message;
    EXPECT_EQ(test::ReadFile(target), content);
    const auto ranges = Ranges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[1].first, "bytes=" + std::to_string(kSize / 2) + "-");
    EXPECT_EQ(clock.slept, 1s);
}

TEST_F(ResumeTest, FtpGoesOnWithRest) {
    test::FtpServer ftp(served.Path(), "vantora", "pw", false, true);
    TFtpClient client(Options());
    client.SetLogin({ftp.Host(), ftp.User(), ftp.Password(), true});
    const TSha256 sha = Sha256(content);
    const TTransferResult r =
        client.FetchToFile(kPath, target, static_cast<std::int64_t>(kSize), &sha);
    ASSERT_TRUE(r.Ok()) << r.Message;
    EXPECT_EQ(test::ReadFile(target), content);
    EXPECT_EQ(ftp.CountCommands("REST " + std::to_string(kSize / 2)), 1);
    EXPECT_EQ(clock.slept, 1s);
}

// Time the program spends on its own (a question open in the progress event, the caller busy
// between two waits for the parallel transfers) is not the server's: it fails no rate window.
// The server stops after a few blocks while the program is away and goes on once it is back.
TEST_F(ResumeTest, OurOwnPauseIsNotTheServerBeingSlow) {
    constexpr std::int64_t kMark = 128 * 1024;
    TClientOptions options = Options();
    options.StallTimeout = 1s;
    options.ResumePauses = {}; // a failure shows as it is

    THttpClient client(options);
    client.SetServerAddress(server.Address());
    server.HoldReplies(kPath, kMark);
    bool held = false;
    client.OnWork() = [&](std::int64_t bytes, bool) {
        if (bytes >= kMark && !std::exchange(held, true)) {
            std::this_thread::sleep_for(2500ms);
            server.Release();
        }
    };
    const TTransferResult alone = client.FetchToFile(kPath, target);
    EXPECT_TRUE(alone.Ok()) << alone.Message;
    EXPECT_TRUE(held);
    client.OnWork() = nullptr;
    std::filesystem::remove(target);

    served.Write("Vantora/small.bin", "small");
    server.SetFault("/Vantora/small.bin", TestHttpServer::Fault::Delay, 200, 300ms);
    server.HoldReplies(kPath, kMark);
    TParallelFetch fetch(client, 2);
    fetch.Start(0, kPath, target, static_cast<std::int64_t>(kSize), nullptr);
    fetch.Start(1, "/Vantora/small.bin", local.Dir() + "small.bin", 5, nullptr);
    std::vector<TFetchEnded> ended = fetch.Wait();
    // The caller away, deciding what ended, while the big file's server waits for it.
    std::this_thread::sleep_for(2500ms);
    server.Release();
    while (!fetch.Idle())
        for (auto& e : fetch.Wait())
            ended.push_back(std::move(e));
    ASSERT_EQ(ended.size(), 2u);
    for (const auto& e : ended)
        EXPECT_TRUE(e.Result.Ok()) << e.Tag << ": " << e.Result.Message;
}

} // namespace
} // namespace tsv
