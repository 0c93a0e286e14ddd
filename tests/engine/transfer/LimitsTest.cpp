// The bounds of a transfer: a server that sends without end, more than it should, or a trickle
// ends the fetch with a failure that names the bound, long before memory, disk or patience run
// out.
#include "engine/transfer/FtpClient.h"
#include "engine/transfer/HttpClient.h"
#include "engine/transfer/RateWindow.h"
#include "support/FtpServer.h"
#include "support/TempFolder.h"
#include "support/TestHttpServer.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tsv {
namespace {

using namespace std::chrono_literals;

TEST(RateWindowTest, JudgesTheAverageOverTheLastWindowOnly) {
    using TTime = TRateWindow::TTime;
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::int64_t>> samples; // second, bytes so far
        bool tooSlow;                                      // after the last sample
    };
    const Case cases[] = {
        {"a stall before the first window ends is not judged", {{30, 0}, {59, 0}}, false},
        {"a stall for a whole window", {{30, 0}, {60, 0}}, true},
        {"two bytes a second", {{20, 40}, {40, 80}, {61, 122}}, true},
        {"fast, then a stall shorter than the window", {{10, 100'000}, {60, 100'000}}, false},
        {"fast, then a stall for a whole window", {{10, 100'000}, {70, 100'000}}, true},
        {"just the minimum rate", {{30, 30 * 1024}, {60, 60 * 1024}}, false},
        {"a burst each window keeps it going",
         {{59, 61'440}, {118, 122'880}, {170, 184'320}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRateWindow window(1024, 60s);
        const TTime start{};
        window.Start(start);
        bool slow = false;
        for (const auto& [second, bytes] : c.samples)
            slow = window.TooSlow(start + std::chrono::seconds(second), bytes);
        EXPECT_EQ(slow, c.tooSlow);
    }
    TRateWindow off(0, 60s);
    off.Start(TTime{});
    EXPECT_FALSE(off.TooSlow(TTime{} + 600s, 0)) << "a minimum rate of 0 judges nothing";
}

class LimitsTest : public ::testing::Test {
protected:
    LimitsTest() : server(served.Path()) {
        served.Write("Vantora/a.dll", std::string(10'000, 'a'));
        served.Write("Vantora/big.dll", std::string(3 * 1024 * 1024, 'b'));
    }

    TClientOptions Options() const {
        TClientOptions options;
        options.ConnectTimeout = 5s;
        options.StallTimeout = 2s;
        options.FetchLimit = 1024 * 1024;
        // The bounds of one attempt: a broken reply is not continued here (see ResumeTest).
        options.ResumePauses = {};
        return options;
    }

    std::vector<std::string> LocalFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(local.Path()))
            names.push_back(e.path().filename().string());
        return names;
    }

    test::TempFolder served;
    test::TempFolder local;
    test::TestHttpServer server;
};

// A body is given up as soon as it passes what may come: the expected size of a file, or the
// fetch limit for what goes into memory and for a file of unknown size.
TEST_F(LimitsTest, ABodyThatPassesItsBoundEndsTheFetchAtOnce) {
    struct Case {
        const char* what;
        const char* path;
        bool endless;
        bool toFile;
        std::int64_t expected;
        const char* message; // part of the failure's message
    };
    const Case cases[] = {
        {"endless into memory", "/Tessivane/ModulesList.tsm", true, false, -1, "1048576 B"},
        {"endless file listed with 4 bytes", "/Vantora/x.dll", true, true, 4, "ponad 4 B"},
        {"endless file of unknown size", "/Vantora/y.dll", true, true, -1, "ponad 1048576 B"},
        {"file larger than listed", "/Vantora/a.dll", false, true, 4, "ponad 4 B"},
        {"file larger than the limit", "/Vantora/big.dll", false, false, -1, "1048576 B"},
    };
    THttpClient client(Options());
    client.SetServerAddress(server.Address());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.endless)
            server.SetEndless(c.path);
        std::string body = "stale";
        const TTransferResult r = c.toFile
                                      ? client.FetchToFile(c.path, local.Dir() + "f", c.expected)
                                      : client.FetchToMemory(c.path, body);
        EXPECT_EQ(r.Failure, TFailure::TransferError);
        EXPECT_EQ(r.Limit, TLimit::TooLarge);
        EXPECT_NE(r.Message.find(c.message), std::string::npos) << r.Message;
        EXPECT_TRUE(LocalFiles().empty());
        EXPECT_TRUE(c.toFile || body.empty());
        // What an endless body got out before the client went: past the bound, and no more than
        // the socket buffers hold beyond it. (A file is sent whole, whatever the client reads.)
        if (c.endless) {
            EXPECT_GT(server.BytesSent(c.path), c.expected >= 0 ? c.expected : 1024 * 1024);
            EXPECT_LT(server.BytesSent(c.path), 64 * 1024 * 1024);
        }
    }
}

TEST_F(LimitsTest, AnEndlessErrorPageFailsWithItsStatusLine) {
    THttpClient client(Options());
    client.SetServerAddress(server.Address());
    server.SetEndless("/Vantora/gone.dll", 404);
    std::string body;
    const TTransferResult r = client.FetchToMemory("/Vantora/gone.dll", body);
    EXPECT_EQ(r.Failure, TFailure::TransferError);
    EXPECT_EQ(r.Limit, TLimit::None);
    EXPECT_EQ(r.Message, "HTTP/1.1 404 Not Found");
    // The error page is read past up to its own bound, then the connection goes.
    EXPECT_GT(server.BytesSent("/Vantora/gone.dll"), 0);
    EXPECT_LT(server.BytesSent("/Vantora/gone.dll"), 64 * 1024 * 1024);
}

// Two bytes a second never amount to the minimum rate: the fetch ends after one window instead
// of the 10,000 seconds the file would take.
TEST_F(LimitsTest, ATrickleEndsAfterOneWindow) {
    THttpClient client(Options());
    client.SetServerAddress(server.Address());
    server.SetTrickle("/Vantora/a.dll", 500ms);
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "file" : "memory");
        std::string body;
        const TTransferResult r = toFile
                                      ? client.FetchToFile("/Vantora/a.dll", local.Dir() + "a.dll")
                                      : client.FetchToMemory("/Vantora/a.dll", body);
        EXPECT_EQ(r.Failure, TFailure::TransferError);
        EXPECT_EQ(r.Limit, TLimit::TooSlow);
        EXPECT_EQ(r.Message, "Serwer przesyła mniej niż 1024 B/s przez 2 s");
        EXPECT_TRUE(LocalFiles().empty());
    }
}

TEST_F(LimitsTest, OverFtpAFileLargerThanListedStopsAtItsSize) {
    test::FtpServer ftp(served.Path(), "vantora", "pw");
    TFtpClient client(Options());
    client.SetLogin({ftp.Host(), ftp.User(), ftp.Password(), true});
    const TTransferResult r = client.FetchToFile("Vantora/big.dll", local.Dir() + "big.dll", 4);
    EXPECT_EQ(r.Limit, TLimit::TooLarge) << r.Message;
    std::string body;
    EXPECT_EQ(client.FetchToMemory("Vantora/big.dll", body).Limit, TLimit::TooLarge);
    EXPECT_TRUE(body.empty());
    EXPECT_TRUE(LocalFiles().empty());
    // The connection is still good for what fits.
    ASSERT_TRUE(client.FetchToFile("Vantora/a.dll", local.Dir() + "a.dll", 10'000).Ok());
}

} // namespace
} // namespace tsv
