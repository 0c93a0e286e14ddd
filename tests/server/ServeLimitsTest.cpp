// serve under clients that misbehave: slow senders, stalled readers, and a stop while they are
// connected.
#include "RawClient.h"
#include "ToolProcess.h"
#include "support/TempFolder.h"
#include "support/UpdateSite.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using namespace tsv::test;
using Clock = std::chrono::steady_clock;

namespace {

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Clients that send a request's head one line a second, as long as they are let.
class SlowClients {
public:
    // Each client sends the request line and Host but never the blank line that ends the head, so
    // no request completes; one background thread then adds a header line to every client about
    // once a second.
    SlowClients(int port, int count, const std::string& path) {
        for (int i = 0; i < count; ++i) {
            clients_.push_back(std::make_unique<RawClient>(port));
            clients_.back()->Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        }
        thread_ = std::thread([this] {
            for (int line = 0; !stop_; ++line) {
                for (auto& c : clients_)
                    c->Send("X-Slow-" + std::to_string(line) + ": 1\r\n");
                // Sleeping in 100 ms steps lets the destructor's stop take effect within a tenth
                // of a second instead of a whole second.
                for (int i = 0; i < 10 && !stop_; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    // The thread is stopped and joined before clients_ is destroyed, since members outlive the
    // destructor body, so it never sends on a destroyed client.
    ~SlowClients() {
        stop_ = true;
        thread_.join();
    }
    // How many the server has closed so far.
    int Closed() {
        int closed = 0;
        for (auto& c : clients_)
            closed += c->ClosedByServer() ? 1 : 0;
        return closed;
    }

private:
    std::vector<std::unique_ptr<RawClient>> clients_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(ServeLimitsTest, SlowClientsStarveNobodyAndAreCutOffAtTheDeadline) {
    UpdateSite site;
    site.ReleaseFile("Vantora", "readme.txt", "Vantora 2.0\n");
    site.ReleaseFile("Vantora", "bin/vantora.dat", std::string(300000, 'v'));
    site.Publish("Vantora", "2.0");
    TServeProcess server(
        {"--root", site.Tree().string(), "--reports", (site.Folder().Path() / "reports").string()});

    const auto slowStart = Clock::now();
    // 200 connections are held open at once, all started before the normal client and the updater.
    SlowClients slow(server.Port(), 200, "/Tessivane/Vantora/files/readme.txt");

    // A normal client, while all 200 keep sending.
    httplib::Client cli("127.0.0.1", server.Port());
    cli.set_connection_timeout(5);
    cli.set_read_timeout(5);
    const auto fetchStart = Clock::now();
    const auto res = cli.Get("/Tessivane/Vantora/files/readme.txt");
    const double fetchSeconds = SecondsSince(fetchStart);
    ASSERT_TRUE(res) << "the normal client got no answer";
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "Vantora 2.0\n");

    // The real updater, too.
    site.Configure("UpdateServer=3\r\nUpdateProtocol=HTTP\r\nUpdateServerHTTP=127.0.0.1:" +
                       std::to_string(server.Port()) +
                       "\r\nLogServer=127.0.0.1:" + std::to_string(server.Port()) + "\r\n",
                   {"Vantora"});
    const auto runStart = Clock::now();
    const auto run = site.Run();
    const double runSeconds = SecondsSince(runStart);
    EXPECT_EQ(run.exitCode, 0) << run.err << site.Log();
    EXPECT_EQ(ReadFile(site.ModuleDir("Vantora") / "bin/vantora.dat"), std::string(300000, 'v'));

    // The slow ones are closed once their 10 s are up, though they never stop sending.
    while (slow.Closed() < 200 && SecondsSince(slowStart) < 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double cutOff = SecondsSince(slowStart);
    EXPECT_EQ(slow.Closed(), 200);
    EXPECT_LT(cutOff, 15.0);
    std::cout << "[ figures ] with 200 slow clients: normal fetch " << fetchSeconds * 1000
              << " ms, updater run " << runSeconds << " s, all slow clients cut off after "
              << cutOff << " s\n";

    EXPECT_EQ(server.Stop(), 0);
    EXPECT_TRUE(Contains(server.Log(), "408 request not whole within 10 s")) << server.Log();
}

TEST(ServeLimitsTest, StopLetsRepliesUnderWayFinishThenCutsTheRest) {
    TempFolder tmp;
    // 64 << 20 is 64 MiB; resize_file fills it with zeros without writing them, and a client that
    // never reads keeps such a reply under way.
    const std::uint64_t bigSize = 64 << 20;
    tmp.Write("root/big.bin", "");
    fs::resize_file(tmp.Path() / "root/big.bin", bigSize);
    tmp.Write("root/a.txt", "a");
    TServeProcess server({"--root", (tmp.Path() / "root").string()});

    // One client that keeps sending header lines, two that asked for the big file and do not
    // read.
    SlowClients slow(server.Port(), 1, "/a.txt");
    RawClient patient(server.Port());
    patient.Send("GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n");
    RawClient stalled(server.Port());
    stalled.Send("GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n");
    // Gives serve time to accept all three connections and start both replies before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const auto sigterm = Clock::now();
    ASSERT_EQ(::kill(server.Pid(), SIGTERM), 0);
    // New connections are refused at once.
    while (CanConnect(server.Port()) && SecondsSince(sigterm) < 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double refusedAfter = SecondsSince(sigterm);
    EXPECT_LT(refusedAfter, 1.0);
    // The slow client's half request is not under way: it is closed at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(slow.Closed(), 1);
    // A reply under way may finish within the grace.
    const std::string got = patient.ReadUntilClosed(std::chrono::seconds(10));
    const auto headEnd = got.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    // The body is what follows the blank line: the total minus the head and its four-byte
    // terminator.
    EXPECT_EQ(got.size() - headEnd - 4, bigSize);

    const int exitCode = server.Stop();
    const double exitAfter = SecondsSince(sigterm);
    EXPECT_EQ(exitCode, 0);
    EXPECT_LT(exitAfter, 8.0);
    // The one that never read is cut off when the grace ends.
    EXPECT_LT(stalled.ReadUntilClosed(std::chrono::seconds(5)).size(), bigSize);
    std::cout << "[ figures ] SIGTERM with a slow client and a stalled download: listener closed "
                 "after "
              << refusedAfter * 1000 << " ms, exit after " << exitAfter << " s\n";
}

TEST(ServeLimitsTest, RefusesWhatItCannotReadWhole) {
    TempFolder tmp;
    tmp.Write("root/a.txt", "a");
    TServeProcess server({"--root", (tmp.Path() / "root").string()});
    struct Case {
        std::string request;
        std::string status;
    };
    const Case cases[] = {
        {"GET /a.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET /a.txt HTTP/1.0\n\n", "HTTP/1.1 200 OK"},
        {"GET /" + std::string(70 * 1024, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 414 "},
        {"GET /a.txt HTTP/1.1\r\nX: " + std::string(20 * 1024, 'x') + "\r\n\r\n", "HTTP/1.1 431 "},
        {"GET /a.txt HTTP/2.0\r\n\r\n", "HTTP/1.1 505 "},
        {"GET a.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
        {"GET /a.txt HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n", "HTTP/1.1 400 "},
        {"GET /a.txt HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 400 "},
        {"POST /a.txt HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 "},
        // A proxy that takes the last length sends one request; the first length would make
        // its body a second one.
        {"GET /a.txt HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 24\r\n\r\n"
         "GET /a.txt HTTP/1.1\r\n\r\n",
         "HTTP/1.1 400 "},
        {"GET /a.txt HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 400 "},
        {std::string("GET /a.txt HTTP/1.1\r\nX-Name: a") + '\0' + "b\r\n\r\n", "HTTP/1.1 400 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 40));
        RawClient client(server.Port());
        client.Send(c.request);
        // For a 200 only the status line is read, capped at its length, because the connection
        // stays open and ReadUntilClosed would wait the full 5 s.
        if (c.status.find(" 200 ") != std::string::npos) {
            EXPECT_EQ(client.ReadSome(std::chrono::seconds(5), c.status.size()), c.status);
            continue;
        }
        // A refusal answers once and closes.
        const auto reply = client.ReadUntilClosed(std::chrono::seconds(5));
        EXPECT_EQ(reply.substr(0, c.status.size()), c.status);
        // No second status line follows the first, so request bytes sent after a refusal, such as
        // the second GET, get no answer.
        EXPECT_EQ(reply.find("HTTP/1.1", 1), std::string::npos) << reply;
    }
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_TRUE(Contains(server.Log(), "414 request line too long (over 64 KB)")) << server.Log();
}

TEST(ServeLimitsTest, RangesAsHttpAsks) {
    TempFolder tmp;
    tmp.Write("root/six.txt", "012345");
    TServeProcess server({"--root", (tmp.Path() / "root").string()});
    httplib::Client cli("127.0.0.1", server.Port());
    struct Case {
        const char* range;
        int status;
        const char* contentRange; // "" = none
        const char* body;
    };
    const Case cases[] = {
        {"bytes=2-3", 206, "bytes 2-3/6", "23"},  {"bytes=4-", 206, "bytes 4-5/6", "45"},
        {"bytes=-2", 206, "bytes 4-5/6", "45"},   {"bytes=-10", 206, "bytes 0-5/6", "012345"},
        {"bytes=5-100", 206, "bytes 5-5/6", "5"}, {"bytes=100-200", 416, "bytes */6", ""},
        {"bytes=6-", 416, "bytes */6", ""},       {"bytes=-0", 416, "bytes */6", ""},
        {"bytes=0-1,3-4", 200, "", "012345"},     {"bytes=3-1", 200, "", "012345"},
        {"bytes=x-y", 200, "", "012345"},         {"lines=0-1", 200, "", "012345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const auto res = cli.Get("/six.txt", {{"Range", c.range}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange);
        EXPECT_EQ(res->body, c.body);
    }
}

} // namespace
