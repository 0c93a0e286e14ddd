// The tree and the report receiver on real web servers: nginx with the shipped configuration,
// log.php on php-fpm, and the real updater against them.
#include "formats/ChunkStore.h"
#include "formats/DeltaIndex.h"
#include "support/TempFolder.h"
#include "support/UpdateSite.h"
#include "support/WebServers.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;

// Root of the source tree: the shipped nginx snippets and log.php are read from here, so the test
// runs the files that are deployed.
const fs::path kSource = TESSIVANE_SOURCE_DIR;

TEST(DeployTest, UpdaterAgainstNginxAndPhpFpm) {
    if (test::NginxBinary().empty() || test::PhpFpmBinary().empty())
        GTEST_SKIP() << "nginx or php-fpm is not installed (scripts/deps installs them)";
    test::UpdateSite site;
    site.ReleaseFile("Vantora", "vantora.sh", "#!/bin/sh\necho vantora\n");
    // At 20000 bytes this is the only file above the 10000 passed as --delta-min below. Its
    // non-ASCII name with a blank must survive nginx and the updater, and it is read back under
    // that name after the run.
    site.ReleaseFile("Vantora", "dane/Łódź raport.txt", std::string(20000, 'x'));
    const std::string makerKey = site.Keygen("maker");
    site.Publish("Vantora", "2.0",
                 {"--program", "vantora.sh", "--secret-key", site.SecretKey("maker"), "--delta-min",
                  "10000"});
    // The published chunk index must hold exactly one entry, for the large file. That entry's list
    // path becomes a URL whose caching is checked below.
    const auto delta =
        ParseDeltaIndex(test::ReadFile(site.Tree() / "Tessivane/Vantora/index.tsd.chunks"));
    ASSERT_TRUE(delta && delta->Entries.size() == 1);
    const std::string chunkList = "/" + ChunkStorePath(delta->Entries[0].ListSha256);
    // Leftovers a publish can leave in the tree (a staged chunk, the publish lock, a staged index)
    // and a link to a system file. Each one must be refused by nginx in the second loop below.
    fs::create_directories(site.Tree() / "Tessivane/chunks/00");
    test::WriteFile(site.Tree() / "Tessivane/chunks/00/.tsv-staged-1-0-x.zst", "half");
    test::WriteFile(site.Tree() / ".tessivane-publish.lock", "");
    test::WriteFile(site.Tree() / "Tessivane/Vantora/.tsv-staged-1-0-index.tsd", "half");
    fs::create_symlink("/etc/passwd", site.Tree() / "Tessivane/passwd");

    const auto work = site.Folder().Path() / "web";
    const auto reports = site.Folder().Path() / "reports";
    fs::create_directories(work);
    const auto snippets = kSource / "tools/server/deploy/nginx";
    // The server block is built from the shipped snippets, and the set variables give them the log
    // script, the report folder and its limits. The 80k header buffers let the 60 KiB report
    // request at the end fit as a request line.
    test::NginxWithPhpFpm web(work, "large_client_header_buffers 4 80k;\n"
                                    "root " +
                                        site.Tree().string() +
                                        ";\n"
                                        "set $tessivane_log_php " +
                                        (kSource / "tools/server/log.php").string() +
                                        ";\n"
                                        "set $tessivane_reports " +
                                        reports.string() +
                                        ";\n"
                                        "set $tessivane_reports_max_mb 1024;\n"
                                        "set $tessivane_reports_per_minute 60;\n"
                                        "include " +
                                        (snippets / "tessivane-tree.conf").string() +
                                        ";\n"
                                        "include " +
                                        (snippets / "tessivane-log.conf").string() + ";\n");

    // A 10 s read timeout keeps a hung server from stalling the test.
    httplib::Client cli("127.0.0.1", web.Port());
    cli.set_read_timeout(10);
    // Files may be cached when asked again; the index and lists never.
    const std::pair<const char*, const char*> cached[] = {
        {"/Tessivane/Vantora/files/vantora.sh", "public, no-cache"},
        {"/Tessivane/Vantora/index.tsd", "no-store"},
        {"/Tessivane/Vantora/index.tsd-del", "no-store"},
        {"/Tessivane/ModulesList.tsm", "no-store"},
        {"/Tessivane/ModulesList.tsm.minisig", "no-store"},
        {"/Tessivane/Vantora/index.tsd.sums", "no-store"},
        {"/Tessivane/Vantora/index.tsd.sums.minisig", "no-store"},
        {"/Tessivane/Update.ver", "no-store"},
        {"/Tessivane/Vantora/index.tsd.chunks", "no-store"},
        // A chunk's name is its content's digest: it never changes.
        {chunkList.c_str(), "public, max-age=31536000, immutable"},
    };
    for (const auto& [path, cacheControl] : cached) {
        SCOPED_TRACE(path);
        const auto res = cli.Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Cache-Control"), cacheControl);
    }
    // Folder listings and every planted name must get an error status. A body containing root:
    // would mean the linked system file was served.
    for (const char* path : {"/", "/Tessivane/", "/.tessivane-publish.lock",
                             "/Tessivane/Vantora/.tsv-staged-1-0-index.tsd",
                             "/Tessivane/chunks/00/.tsv-staged-1-0-x.zst", "/Tessivane/passwd"}) {
        SCOPED_TRACE(path);
        const auto res = cli.Get(path);
        ASSERT_TRUE(res);
        EXPECT_GE(res->status, 400);
        EXPECT_EQ(res->body.find("root:"), std::string::npos);
    }

    // Updates and reports both go to the nginx port. The key made by Keygen for maker pairs with
    // the secret key the release was published with.
    site.Configure("UpdateServer=3\r\nUpdateProtocol=HTTP\r\nUpdateServerHTTP=127.0.0.1:" +
                       std::to_string(web.Port()) + "\r\nLogServer=127.0.0.1:" +
                       std::to_string(web.Port()) + "\r\nUpdatePublicKey=" + makerKey + "\r\n",
                   {"Vantora"});
    const auto run = site.Run();
    // On failure the updater's stderr, its log and nginx's error log are printed together.
    ASSERT_EQ(run.exitCode, 0) << run.err << site.Log() << web.ErrorLog();
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Vantora") / "dane/Łódź raport.txt"),
              std::string(20000, 'x'));

    // Names starting with a dot are not counted, so only stored reports remain; the run must have
    // sent exactly one.
    std::vector<fs::path> stored;
    for (const auto& e : fs::directory_iterator(reports))
        if (!e.path().filename().string().starts_with("."))
            stored.push_back(e.path());
    ASSERT_EQ(stored.size(), 1u) << web.ErrorLog();
    EXPECT_TRUE(stored[0].filename().string().starts_with("1234-56_")) << stored[0];
    const auto report = test::ReadFile(stored[0]);
    EXPECT_NE(report.find("Zaktualizowano program Vantora"), std::string::npos) << report;
    // The report keeps its CRLF line ends after passing through nginx and php-fpm.
    EXPECT_NE(report.find("\r\n"), std::string::npos);

    // A long report passes nginx too.
    std::string text;
    // The 24-character piece repeats until the text reaches 60 KiB. 61440 is exactly 2560 pieces,
    // so the loop stops there.
    while (text.size() < 60 * 1024)
        text += "Raport!sp!d%C5%82ugi!br!";
    const auto res = cli.Get("/Tessivane/log.php?filename=long.txt&message=" + text);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << web.ErrorLog();
    // Each 24-character piece is expected to be stored as 15 bytes, so 2560 pieces give 38400
    // bytes.
    EXPECT_EQ(test::ReadFile(reports / "long.txt").size(), text.size() / 24 * 15);
}

} // namespace
} // namespace tsv
