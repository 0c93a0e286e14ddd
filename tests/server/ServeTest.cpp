/*
 * Runs the serve command as a child process on a loopback port and checks over HTTP what it hands
 * out. It covers plain, HEAD and ranged reads of files under the root, and 404 refusals for paths
 * outside the root, directories, and the publish lock and staged files. It also checks how reports
 * sent to log.php are stored and which start-up options are rejected. Each test gets a fresh
 * temporary folder from the fixture, and a server runs only as long as its TServeProcess exists.
 */
#include "Reports.h"
#include "ToolProcess.h"
#include "engine/transfer/Url.h"
#include "reporting/Submission.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>

namespace fs = std::filesystem;
using namespace tsv;
using namespace tsv::test;

namespace {

class ServeTest : public ::testing::Test {
protected:
    // Builds a root holding one ordinary ten-byte file, a dot-file inside a release folder, a lock
    // file and a staged index, with secret.txt placed beside the root rather than in it.
    void SetUp() override {
        tmp.Write("root/Tessivane/Vantora/files/a.txt", "0123456789");
        tmp.Write("root/bin/.libs/x", "a release's own dot-file");
        tmp.Write("root/.tessivane-publish.lock", "");
        tmp.Write("root/Tessivane/.tsv-staged-1-0-index.tsd", "half published");
        tmp.Write("secret.txt", "outside");
        // escape.txt is an absolute symlink that leaves the root; inside.txt is a relative one
        // whose target stays in it.
        fs::create_symlink(tmp.Path() / "secret.txt", tmp.Path() / "root/escape.txt");
        fs::create_symlink("Tessivane/Vantora/files/a.txt", tmp.Path() / "root/inside.txt");
    }

    std::string Root() const { return (tmp.Path() / "root").string(); }
    std::string Reports() const { return (tmp.Path() / "reports").string(); }

    TempFolder tmp;
};

TEST_F(ServeTest, ServesFilesOfTheTreeOnly) {
    TServeProcess server({"--root", Root()});
    httplib::Client cli("127.0.0.1", server.Port());
    cli.set_connection_timeout(5);
    cli.set_read_timeout(5);

    auto res = cli.Get("/Tessivane/Vantora/files/a.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "0123456789");

    res = cli.Head("/Tessivane/Vantora/files/a.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Content-Length"), "10");
    EXPECT_EQ(res->body, "");

    // Ranges are inclusive: bytes 4 through 6 of "0123456789" are "456".
    res = cli.Get("/Tessivane/Vantora/files/a.txt", {{"Range", "bytes=4-6"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 206);
    EXPECT_EQ(res->body, "456");
    // A range guarded by the file's own validator is served; by another, the whole file is.
    const std::string etag = res->get_header_value("ETag");
    EXPECT_TRUE(etag.starts_with("\"a-")) << etag;
    for (const auto& [guard, body] :
         {std::pair<std::string, std::string>{etag, "456"}, {"\"a-1\"", "0123456789"}}) {
        // The second guard shares the prefix but not the value, so only an exact match keeps the
        // response partial.
        res = cli.Get("/Tessivane/Vantora/files/a.txt",
                      {{"Range", "bytes=4-6"}, {"If-Range", guard}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body, body) << guard;
    }

    // A dot in the path alone does not block serving: this file inside bin/.libs comes back, while
    // the lock and staged files below do not.
    res = cli.Get("/bin/.libs/x");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "a release's own dot-file");

    // A symlink whose target stays inside the root is followed.
    res = cli.Get("/inside.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "0123456789");

    // Each of these must get 404 and never the content of secret.txt: a symlink out of the root,
    // plain and percent-encoded dot-dot segments, directories and the root itself, the lock and
    // staged files, a missing file and a backslash path.
    for (const char* path :
         {"/escape.txt", "/../secret.txt", "/Tessivane/../../secret.txt",
          "/Tessivane/%2e%2e/%2e%2e/secret.txt", "/Tessivane/", "/Tessivane", "/",
          "/.tessivane-publish.lock", "/Tessivane/.tsv-staged-1-0-index.tsd", "/missing.txt",
          "/Tessivane\\Vantora"}) {
        SCOPED_TRACE(path);
        res = cli.Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
        EXPECT_EQ(res->body.find("outside"), std::string::npos);
    }

    // Log is read only after Stop, when stderr is complete, and must list the GET and HEAD
    // requests with their status.
    EXPECT_EQ(server.Stop(), 0);
    const auto log = server.Log();
    EXPECT_NE(log.find("GET /Tessivane/Vantora/files/a.txt 200"), std::string::npos) << log;
    EXPECT_NE(log.find("HEAD /Tessivane/Vantora/files/a.txt 200"), std::string::npos) << log;
}

TEST_F(ServeTest, StoresReportsWithTheirTextRestored) {
    TServeProcess server({"--root", Root(), "--reports", Reports()});
    httplib::Client cli("127.0.0.1", server.Port());
    // The expected text below shows !sp! becoming a space, !br! a CRLF, and %C5%82 the UTF-8 bytes
    // of ł.
    const std::string query =
        "/Tessivane/log.php?filename=9999-99_08-12-2013_14-05-09.txt"
        "&message=Wersja:!sp!5.2!br!Modu%C5%82!sp!Vantora!sp!zaktualizowany!br!";
    // Sending the same name twice makes the server store a second report beside the first.
    for (int i = 0; i < 2; ++i) {
        auto res = cli.Get(query);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    const std::string text = "Wersja: 5.2\r\nModuł Vantora zaktualizowany\r\n";
    EXPECT_EQ(ReadFile(Reports() + "/9999-99_08-12-2013_14-05-09.txt"), text);
    // A second report of the same name is kept beside the first.
    EXPECT_EQ(ReadFile(Reports() + "/9999-99_08-12-2013_14-05-09-2.txt"), text);

    // The updater's own query: characters that mean something in a URL arrive as they were.
    const std::vector<std::string> lines = {"Wersja: 5.2", "Moduł A&B #1 100% C++ a=b?",
                                            "  wcięty  "};
    // HttpUrl gives a full URL with host h; cutting at /Tessivane leaves only the path and query
    // for the client.
    const std::string url = HttpUrl("h", "/Tessivane/log.php", LogQuery("u_1.txt", lines));
    auto res = cli.Get(url.substr(url.find("/Tessivane")));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(ReadFile(Reports() + "/u_1.txt"),
              "Wersja: 5.2\r\nModuł A&B #1 100% C++ a=b?\r\n  wcięty  \r\n");

    // Names that could leave the reports folder or break a file name get 400: an encoded slash or
    // backslash, dot-dot, a leading dot, an empty name and an encoded newline.
    for (const char* name : {"..%2Fx.txt", "a%2Fb.txt", "a%5Cb.txt", ".hidden", "", "x%0A.txt"}) {
        SCOPED_TRACE(name);
        auto res = cli.Get(std::string("/Tessivane/log.php?filename=") + name + "&message=x");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
    }
    ASSERT_TRUE(cli.Head("/Tessivane/log.php?filename=head.txt&message=x")); // stores nothing
    // Three files: the two copies of the first report and u_1.txt, so neither the refused names
    // nor the HEAD request added one, and ..%2Fx.txt did not land beside the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(Reports()), fs::directory_iterator()), 3);
    EXPECT_FALSE(fs::exists(tmp.Path() / "x.txt"));
    EXPECT_EQ(server.Stop(), 0);
}

TEST_F(ServeTest, RefusesBadSetUps) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // Each case must exit with 2: a reports folder inside the root, a missing root, a listen
    // address without a port, a port above 65535, and --listen given together with --port.
    const Case cases[] = {
        {{"serve", "--root", Root(), "--reports", Root() + "/reports"}, 2},
        {{"serve", "--root", Root() + "/none"}, 2},
        {{"serve", "--root", Root(), "--listen", "127.0.0.1"}, 2},
        {{"serve", "--root", Root(), "--listen", "127.0.0.1:99999"}, 2},
        {{"serve", "--root", Root(), "--listen", "127.0.0.1:1", "--port", "2"}, 2},
    };
    for (const auto& c : cases) {
        // The last argument tells the cases apart in a failure message.
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(RunTool(c.args).exitCode, c.exitCode);
    }
    // Without a reports folder, reports are refused, not dropped silently.
    TServeProcess server({"--root", Root()});
    httplib::Client cli("127.0.0.1", server.Port());
    auto res = cli.Get("/Tessivane/log.php?filename=a.txt&message=x");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
}

} // namespace
