/*
 * Exercises THttpClient against a local test server that serves files from a temporary folder:
 * fetches into a string or onto a path, connection reuse, URL encoding, request headers, failure
 * categories and messages, digest checks, and the gauge a TTransfer drives. The fixture writes
 * three served files. Each test then reads back what the server recorded (decoded paths, raw
 * targets, headers, remote ports) to check what went over the wire. File tests also list the local
 * folder, so a partial or temporary file left beside a target fails them.
 */
#include "engine/transfer/HttpClient.h"

#include "engine/transfer/Transfer.h"
#include "support/ScriptedUi.h"
#include "support/TempFolder.h"
#include "support/TestHttpServer.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tsv {
namespace {

using namespace std::chrono_literals;
using Fault = test::TestHttpServer::Fault;

// Options shared by the fixture's client, the client bound to a taken port and the gauge test's
// TTransfer.
TClientOptions ShortTimeouts() {
    TClientOptions options;
    options.ConnectTimeout = 5s;
    options.StallTimeout = 1s;
    // A cut reply is continued (ResumeTest); here it is cut every time, without waiting.
    options.ResumePauses = {0ms, 0ms, 0ms};
    return options;
}

// The files under the final name and any temporary siblings left in the folder.
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted so tests can compare against a literal list whatever order the directory yields.
    std::sort(names.begin(), names.end());
    return names;
}

// Members are built in declaration order, so served exists before server is given its folder;
// client learns the server's address only in the constructor body.
class HttpClientTest : public ::testing::Test {
protected:
    HttpClientTest() : server(served.Path()), client(ShortTimeouts()) {
        client.SetServerAddress(server.Address());
        served.Write("Tessivane/ModulesList.tsm", "Vantora\r\n");
        served.Write("Vantora/empty.txt", "");
        served.Write("Vantora/Łódź nowy.dll", std::string(100'000, 'x'));
    }

    test::TempFolder served;
    test::TempFolder local;
    test::TestHttpServer server;
    THttpClient client;
};

// The first fetch opens a connection (count 1), the file fetch reports 0 new ones, and all three
// requests share one remote port, so the connection is kept alive between fetches. Starting with
// "old" checks that the body replaces earlier content rather than appending to it.
TEST_F(HttpClientTest, FetchesIntoMemoryAndFilesOverOneKeptAliveConnection) {
    std::string body = "old";
    ASSERT_TRUE(client.FetchToMemory("/Tessivane/ModulesList.tsm", body).Ok());
    EXPECT_EQ(body, "Vantora\r\n");
    EXPECT_EQ(client.LastConnectCount(), 1);
    EXPECT_TRUE(client.Connected());

    const std::string target = local.Dir() + "nowy.dll";
    TTransferResult r = client.FetchToFile("Vantora/Łódź nowy.dll", target, 100'000);
    ASSERT_TRUE(r.Ok()) << r.Message;
    EXPECT_EQ(std::filesystem::file_size(target), 100'000u);
    EXPECT_EQ(client.LastConnectCount(), 0);

    // A 0-byte success still writes an empty file.
    ASSERT_TRUE(client.FetchToFile("/Vantora/empty.txt", local.Dir() + "empty.txt", 0).Ok());
    EXPECT_TRUE(std::filesystem::exists(local.Path() / "empty.txt"));
    EXPECT_EQ(std::filesystem::file_size(local.Path() / "empty.txt"), 0u);
    EXPECT_EQ(FilesIn(local.Path()), (std::vector<std::string>{"empty.txt", "nowy.dll"}));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The path given without a leading slash is sent with one. The raw target carries the space as
    // %20 and each non-ASCII letter as its percent-encoded UTF-8 bytes, while the server's decoded
    // path equals the original.
    EXPECT_EQ(requests[1].path, "/Vantora/Łódź nowy.dll");
    EXPECT_EQ(requests[1].target, "/Vantora/%C5%81%C3%B3d%C5%BA%20nowy.dll");
    EXPECT_EQ(requests[0].remotePort, requests[1].remotePort);
    EXPECT_EQ(requests[1].remotePort, requests[2].remotePort);
    EXPECT_EQ(requests[0].headers.find("User-Agent")->second, THttpClient::kUserAgent);
    EXPECT_EQ(requests[0].headers.find("Accept")->second, THttpClient::kAccept);

    // After Disconnect the next fetch must connect again, so the count is back to 1.
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    ASSERT_TRUE(client.FetchToMemory("/Tessivane/ModulesList.tsm", body).Ok());
    EXPECT_EQ(client.LastConnectCount(), 1);
}

// A truncated reply leaves the old file untouched. Only a complete fetch replaces it, and no
// temporary sibling is left beside it.
TEST_F(HttpClientTest, ReplacesAnExistingFileOnlyWhenTheNewOneIsComplete) {
    const std::string target = local.Dir() + "nowy.dll";
    local.Write("nowy.dll", "previous version");
    server.SetFault("/Vantora/Łódź nowy.dll", Fault::Truncate);
    EXPECT_EQ(client.FetchToFile("/Vantora/Łódź nowy.dll", target).Failure,
              TFailure::TransferError);
    EXPECT_EQ(local.Read("nowy.dll"), "previous version");

    server.SetFault("/Vantora/Łódź nowy.dll", Fault::None);
    ASSERT_TRUE(client.FetchToFile("/Vantora/Łódź nowy.dll", target).Ok());
    EXPECT_EQ(local.Read("nowy.dll"), std::string(100'000, 'x'));
    EXPECT_EQ(FilesIn(local.Path()), std::vector<std::string>{"nowy.dll"});
}

TEST_F(HttpClientTest, FailuresAreTransferErrorsAndLeaveNoFile) {
    struct Case {
        const char* what;
        Fault fault;
        int status;
        std::int64_t expectedSize;
        const char* message; // part of the message
    };
    // Each case serves its own path named after the case, 100,000 bytes of 'y'. The wrong-size
    // case expects 99,999, one byte short, so its message must name 99999. An empty message part
    // matches any message.
    const Case cases[] = {
        {"missing file", Fault::None, 0, -1, "HTTP/1.1 404 Not Found"},
        {"server error", Fault::Status, 503, -1, "HTTP/1.1 503 Service Unavailable"},
        {"short body", Fault::Truncate, 0, -1, ""},
        {"dropped after headers", Fault::Drop, 0, -1, ""},
        {"stalled server", Fault::Stall, 0, -1, ""},
        {"wrong size", Fault::None, 0, 99'999, "99999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = std::string("/Vantora/") + c.what;
        served.Write(path.substr(1), std::string(100'000, 'y'));
        // Only the missing-file case has no fault, no status and no expected size, so only its
        // file is removed and the server answers 404.
        if (c.status == 0 && c.fault == Fault::None && c.expectedSize < 0)
            std::filesystem::remove(served.Path() / path.substr(1));
        server.SetFault(path, c.fault, c.status, 3s);

        const std::string target = local.Dir() + "file.bin";
        const TTransferResult r = client.FetchToFile(path, target, c.expectedSize);
        EXPECT_EQ(r.Failure, TFailure::TransferError);
        EXPECT_NE(r.Message.find(c.message), std::string::npos) << r.Message;
        // Every failure, wherever it happens, must leave the local folder empty: no target and no
        // partial file.
        EXPECT_TRUE(FilesIn(local.Path()).empty());

        if (c.expectedSize >= 0)
            continue; // only files have an expected size
        // Starting from "stale" checks that a failed memory fetch clears the caller's string
        // instead of leaving old content.
        std::string body = "stale";
        EXPECT_EQ(client.FetchToMemory(path, body).Failure, TFailure::TransferError);
        EXPECT_TRUE(body.empty()) << body.size();
    }
}

// The old file stays unless the body matches both the expected size and the digest. A wrong
// digest, or an expected size of 99,999 against the 100,000 served, sets ContentMismatch. A
// truncated reply fails without it. Only the last case replaces the file, and no case leaves a
// second file.
TEST_F(HttpClientTest, AnExpectedDigestKeepsEveryOtherBodyFromTheFinalName) {
    const std::string content(100'000, 'x');
    const TSha256 right = Sha256(content);
    const TSha256 wrong = Sha256(std::string(100'000, 'y'));
    const std::string target = local.Dir() + "nowy.dll";
    const std::string path = "/Vantora/Łódź nowy.dll";
    local.Write("nowy.dll", "previous version");
    struct Case {
        const char* what;
        std::int64_t size;
        const TSha256* digest;
        Fault fault;
        bool ok;
        bool mismatch;
    };
    const Case cases[] = {
        {"another body of the same size", 100'000, &wrong, Fault::None, false, true},
        {"a body of another size", 99'999, &right, Fault::None, false, true},
        {"a cut connection is no mismatch", 100'000, &right, Fault::Truncate, false, false},
        {"the expected body", 100'000, &right, Fault::None, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.SetFault(path, c.fault);
        const TTransferResult r = client.FetchToFile(path, target, c.size, c.digest);
        EXPECT_EQ(r.Ok(), c.ok) << r.Message;
        EXPECT_EQ(r.ContentMismatch, c.mismatch) << r.Message;
        EXPECT_EQ(local.Read("nowy.dll"), c.ok ? content : "previous version");
        EXPECT_EQ(FilesIn(local.Path()), std::vector<std::string>{"nowy.dll"});
    }
}

// The target's folder does not exist, so the file cannot be opened. This is reported as a
// TransferError whose message names the path.
TEST_F(HttpClientTest, ALocalFileThatCannotBeWrittenIsATransferError) {
    const TTransferResult r =
        client.FetchToFile("/Tessivane/ModulesList.tsm", local.Dir() + "no/such/folder/f");
    EXPECT_EQ(r.Failure, TFailure::TransferError);
    EXPECT_NE(r.Message.find("no/such/folder/f"), std::string::npos) << r.Message;
}

// A refused connect and a peer that closes are both plain TransferErrors. Only a local port that
// cannot be bound gets its own BindFailure, which IsSocketFailure counts as a socket failure.
TEST_F(HttpClientTest, ConnectionFailuresHaveTheirCategories) {
    std::string body;
    {
        test::ClosedPort closed;
        client.SetServerAddress("127.0.0.1:" + std::to_string(closed.Port()));
        const TTransferResult refused = client.FetchToMemory("/x", body);
        EXPECT_EQ(refused.Failure, TFailure::TransferError);
        EXPECT_FALSE(refused.Message.empty());
    }
    {
        test::ClosingPeer peer;
        client.SetServerAddress("127.0.0.1:" + std::to_string(peer.Port()));
        EXPECT_EQ(client.FetchToMemory("/x", body).Failure, TFailure::TransferError);
    }
    {
        // The local end cannot be bound: its port is taken.
        test::ClosedPort occupied;
        TClientOptions options = ShortTimeouts();
        options.LocalPort = occupied.Port();
        THttpClient bound(options);
        bound.SetServerAddress(server.Address());
        const TTransferResult r = bound.FetchToMemory("/Tessivane/ModulesList.tsm", body);
        EXPECT_EQ(r.Failure, TFailure::BindFailure) << r.Message;
        EXPECT_TRUE(r.IsSocketFailure());
    }
}

// ProgressBytes is what the phase already counted before this fetch, so the last gauge position is
// (2048 + 100,000) / 1024 = 99 whole kilobytes. The UI must also have processed events at least
// once during the fetch.
TEST_F(HttpClientTest, TransfersDriveTheGaugeInKilobytesFromThePhaseStart) {
    test::ScriptedUi ui;
    TTransfer transfer(ui, ShortTimeouts());
    transfer.IdHTTP.SetServerAddress(server.Address());
    transfer.Progress.ProgressBytes = 2048;
    ASSERT_TRUE(transfer.IdHTTP.FetchToFile("/Vantora/Łódź nowy.dll", local.Dir() + "f").Ok());
    ASSERT_FALSE(ui.gaugePositions.empty());
    EXPECT_EQ(ui.gaugePositions.back(), (2048 + 100'000) / 1024);
    EXPECT_GE(ui.processEventsCalls, 1);
}

// A path starting with '@' and no slash still goes, as "/@…", to the configured server, so the
// text before the first slash is never taken as a host.
TEST_F(HttpClientTest, AServerPathNeverChangesTheHost) {
    served.Write("@evil.example/x", "ours");
    std::string body;
    ASSERT_TRUE(client.FetchToMemory("@evil.example/x", body).Ok());
    EXPECT_EQ(body, "ours");
    EXPECT_EQ(server.Requests().at(0).path, "/@evil.example/x");
}

// Get takes its host per call. Parameter values containing '&', a space and non-ASCII letters must
// reach the server intact after its decoding, so the client has to encode them.
TEST_F(HttpClientTest, QueryGoesToTheGivenHostEncoded) {
    std::string body;
    served.Write("Tessivane/log.php", "OK");
    ASSERT_TRUE(client
                    .Get(server.Address(), "/Tessivane/log.php",
                         {{"filename", "9999_99.txt"}, {"message", "zażółć & więcej"}}, body)
                    .Ok());
    EXPECT_EQ(body, "OK");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].params.at("message"), "zażółć & więcej");
    EXPECT_EQ(requests[0].params.at("filename"), "9999_99.txt");
}

} // namespace
} // namespace tsv
