/*
 * Tests TFtpClient against a loopback FtpServer that serves a temporary root and checks a password
 * containing a space and a non-ASCII letter. Each test fetches to memory or to a file, or uploads,
 * then reads the server's command log to count logins and transfers. One logged-in connection
 * serves several calls until Disconnect, and the next call logs in again. Failures come back as
 * TransferError, with no partial local file and no password in the message.
 */
#include "engine/transfer/FtpClient.h"

#include "support/FtpServer.h"
#include "support/TempFolder.h"
#include "support/TestHttpServer.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tsv {
namespace {

using namespace std::chrono_literals;

class FtpClientTest : public ::testing::Test {
protected:
    FtpClientTest()
        : root(folder.Path() / "root"),
          server((std::filesystem::create_directories(root), root), "vantora", "s3cret ł") {
        TClientOptions options;
        options.ConnectTimeout = 5s;
        options.StallTimeout = 2s;
        client = std::make_unique<TFtpClient>(options);
        // The last login field chooses passive mode; ActiveModeWorksToo passes false.
        client->SetLogin({server.Host(), server.User(), server.Password(), true});
        folder.Write("root/Tessivane/ModulesList.tsm", "Vantora\r\n");
        folder.Write("root/Vantora/empty.txt", "");
        // A name with Polish letters and a space, and a body far larger than the list file, are
        // both carried through RETR.
        folder.Write("root/Vantora/Zażółć gęślą.dll", std::string(70'000, 'z'));
    }

    std::string Local(const std::string& name) const { return local.Dir() + name; }

    test::TempFolder folder; // the served root and the command log
    test::TempFolder local;
    std::filesystem::path root;
    test::FtpServer server;
    std::unique_ptr<TFtpClient> client;
};

TEST_F(FtpClientTest, LogsInOnceForSeveralTransfers) {
    EXPECT_FALSE(client->Connected());
    std::string body;
    TTransferResult r = client->FetchToMemory("Tessivane/ModulesList.tsm", body);
    ASSERT_TRUE(r.Ok()) << r.Message;
    EXPECT_EQ(body, "Vantora\r\n");
    EXPECT_TRUE(client->Connected());

    // The third argument is the size expected; the failure test shows that a limit of 12 fails and
    // leaves no file.
    r = client->FetchToFile("Vantora/Zażółć gęślą.dll", Local("a.dll"), 70'000);
    ASSERT_TRUE(r.Ok()) << r.Message;
    EXPECT_EQ(std::filesystem::file_size(Local("a.dll")), 70'000u);
    // A 0-byte success still writes an empty file.
    ASSERT_TRUE(client->FetchToFile("Vantora/empty.txt", Local("empty.txt"), 0).Ok());
    EXPECT_EQ(std::filesystem::file_size(Local("empty.txt")), 0u);

    EXPECT_EQ(server.CountCommands("CONNECT"), 1);
    EXPECT_EQ(server.CountCommands("USER"), 1);
    EXPECT_EQ(server.CountCommands("PASS"), 1);
    EXPECT_EQ(server.CountCommands("TYPE I"), 1); // binary, kept on the connection
    EXPECT_EQ(server.CountCommands("RETR"), 3);

    client->Disconnect();
    EXPECT_FALSE(client->Connected());
    ASSERT_TRUE(client->FetchToMemory("Tessivane/ModulesList.tsm", body).Ok());
    // After Disconnect the next fetch logs in again, raising the USER count to 2.
    EXPECT_EQ(server.CountCommands("USER"), 2);
}

TEST_F(FtpClientTest, RelativePathsStartAtTheLoginFolderAbsoluteOnesAtTheRoot) {
    std::string body;
    ASSERT_TRUE(client->FetchToMemory("Tessivane/ModulesList.tsm", body).Ok());
    // The login folder is the server's root here, so both forms name the same file.
    ASSERT_TRUE(client->FetchToMemory("/Tessivane/ModulesList.tsm", body).Ok());
    EXPECT_EQ(body, "Vantora\r\n");
    const auto commands = server.Commands();
    // The paths reach RETR exactly as given, so the leading "/" is kept and no change of folder is
    // needed.
    EXPECT_NE(std::find(commands.begin(), commands.end(), "RETR Tessivane/ModulesList.tsm"),
              commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), "RETR /Tessivane/ModulesList.tsm"),
              commands.end());
}

TEST_F(FtpClientTest, ActiveModeWorksToo) {
    client->SetLogin({server.Host(), server.User(), server.Password(), false});
    std::string body;
    const TTransferResult r = client->FetchToMemory("Tessivane/ModulesList.tsm", body);
    ASSERT_TRUE(r.Ok()) << r.Message;
    EXPECT_EQ(body, "Vantora\r\n");
    // One PORT or EPRT and no PASV or EPSV shows the data connection was opened in active mode.
    EXPECT_EQ(server.CountCommands("PORT") + server.CountCommands("EPRT"), 1);
    EXPECT_EQ(server.CountCommands("PASV") + server.CountCommands("EPSV"), 0);
}

TEST_F(FtpClientTest, FailuresAreTransferErrorsAndLeaveNoFile) {
    // The body starts out non-empty so the test can show that a failed fetch clears it.
    std::string body = "stale";
    TTransferResult r = client->FetchToFile("Vantora/missing.dll", Local("m.dll"));
    EXPECT_EQ(r.Failure, TFailure::TransferError);
    EXPECT_FALSE(r.Message.empty());
    EXPECT_EQ(client->FetchToMemory("Vantora/missing.dll", body).Failure, TFailure::TransferError);
    EXPECT_TRUE(body.empty());

    r = client->FetchToFile("Vantora/Zażółć gęślą.dll", Local("a.dll"), 12);
    EXPECT_EQ(r.Failure, TFailure::TransferError);
    // Neither the missing file nor the cut-off download left anything in the local folder.
    EXPECT_TRUE(std::filesystem::is_empty(local.Path()));

    client->SetLogin({server.Host(), server.User(), "wrong", true});
    r = client->FetchToMemory("Tessivane/ModulesList.tsm", body);
    EXPECT_EQ(r.Failure, TFailure::TransferError);
    EXPECT_EQ(r.Message.find("wrong"), std::string::npos) << "no password in messages";

    // Nothing listens on ClosedPort's port, so the connection fails and is reported as a
    // TransferError too.
    test::ClosedPort closed;
    client->SetLogin({"127.0.0.1:" + std::to_string(closed.Port()), "u", "p", true});
    EXPECT_EQ(client->FetchToMemory("x", body).Failure, TFailure::TransferError);
}

TEST_F(FtpClientTest, UploadsIntoAnExistingFolder) {
    std::filesystem::create_directories(root / "Tessivane/Users/Vantora");
    local.Write("9999_99 raport.txt", "raport\r\n");
    const TTransferResult r = client->UploadFile(Local("9999_99 raport.txt"),
                                                 "Tessivane/Users/Vantora/9999_99 raport.txt");
    ASSERT_TRUE(r.Ok()) << r.Message;
    EXPECT_EQ(test::ReadFile(root / "Tessivane/Users/Vantora/9999_99 raport.txt"), "raport\r\n");
    // A remote folder that does not exist is not created, so the upload fails.
    EXPECT_EQ(client->UploadFile(Local("9999_99 raport.txt"), "No/Such/Folder/r.txt").Failure,
              TFailure::TransferError);
}

} // namespace
} // namespace tsv
