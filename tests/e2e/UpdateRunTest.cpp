// The unattended run of the real executable against a published tree on loopback.
#include "startup/ServerSettings.h"
#include "support/FtpServer.h"
#include "support/RunningProgram.h"
#include "support/TestHttpServer.h"
#include "support/TinyProxy.h"
#include "support/UpdateSite.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;
using test::TestHttpServer;

constexpr std::time_t kReleaseTime = 1700000000; // 2023-11-14 22:13:20 UTC

// Masks off the file type bits, keeping the permission and special bits; st is zeroed, so a failed
// stat records a test failure and returns 0.
unsigned Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// As in Mode, a failed stat records a failure and gives 0.
std::time_t MTime(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mtime;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each test gets its own UpdateSite with a release folder, a published tree and an installation
// that Run drives.
struct UpdateRunTest : ::testing::Test {
    test::UpdateSite site;

    // Two modules: Vantora with a program, a packed text and a file in a subfolder with a
    // Polish name; Raporty with one file.
    void PublishTwoModules() {
        // Publish below names this script with --program, and the first test expects it to be
        // installed with mode 0755 while readme.txt gets 0644.
        site.ReleaseFile("Vantora", "vantora.sh", "#!/bin/sh\necho vantora\n");
        // The subfolder and the name with Polish letters and a blank check that such paths reach
        // the installation unchanged.
        site.ReleaseFile("Vantora", "dane/Łódź raport.txt", std::string(20000, 'x'));
        site.ReleaseFile("Vantora", "readme.txt", "Vantora 2.0\n");
        site.ReleaseFile("Raporty", "raporty.cfg", "[raporty]\n");
        site.Publish("Vantora", "2.0", {"--program", "vantora.sh"});
        site.Publish("Raporty", "1.1");
    }

    // One test server takes both the file requests and the run's reports, since LogServer is set
    // to the same address.
    std::string HttpMain(const TestHttpServer& server) const {
        return "UpdateServer=3\r\nUpdateProtocol=HTTP\r\nUpdateServerHTTP=" + server.Address() +
               "\r\nLogServer=" + server.Address() + "\r\n";
    }

    // Reports are the requests to log.php; the other requests are file downloads.
    static std::vector<TestHttpServer::Request> Reports(const TestHttpServer& server) {
        std::vector<TestHttpServer::Request> out;
        for (const auto& r : server.Requests())
            if (r.path == "/Tessivane/log.php")
                out.push_back(r);
        return out;
    }
};

TEST_F(UpdateRunTest, FirstInstallationThenNothingToDo) {
    PublishTwoModules();
    TestHttpServer server(site.Tree());
    site.Configure(HttpMain(server), {"Vantora", "Raporty"});

    const auto first = site.Run();
    ASSERT_EQ(first.exitCode, 0) << first.err << site.Log();

    const auto vantora = site.ModuleDir("Vantora");
    EXPECT_EQ(test::ReadFile(vantora / "vantora.sh"), "#!/bin/sh\necho vantora\n");
    EXPECT_EQ(test::ReadFile(vantora / "dane/Łódź raport.txt"), std::string(20000, 'x'));
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Raporty") / "raporty.cfg"), "[raporty]\n");
    EXPECT_EQ(Mode(vantora / "vantora.sh"), 0755u);
    EXPECT_EQ(Mode(vantora / "readme.txt"), 0644u);
    // The installed file keeps the modification time the release file was given, not the time of
    // the install.
    EXPECT_EQ(MTime(vantora / "readme.txt"), kReleaseTime);
    EXPECT_FALSE(fs::exists(site.Temp() / "temp_tsd")) << "a finished run removes its folder";

    const std::string log = site.Log();
    EXPECT_TRUE(Contains(log, " pobrano wersję 2.0 programu Vantora (3 plików o łącznej "
                              "wielkości "))
        << log;
    EXPECT_TRUE(Contains(log, "kb) Tessivane w wersji 1.00\r\n")) << log;

    auto reports = Reports(server);
    ASSERT_EQ(reports.size(), 1u);
    // rfind with position 0 is a prefix test on the report's file name.
    EXPECT_TRUE(reports[0].params["filename"].rfind("1234-56_", 0) == 0);
    // In the submitted message the log's blanks appear as "!sp!".
    EXPECT_TRUE(Contains(reports[0].params["message"], "Zaktualizowano!sp!program!sp!Vantora"));

    // Nothing newer: nothing fetched, nothing submitted (the last module is up to date).
    const int fetchedBefore = server.CountRequests("/Tessivane/Vantora/files/readme.txt");
    // The second run's request count for readme.txt is compared with the first run's, so any new
    // fetch would show.
    const auto second = site.Run();
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(server.CountRequests("/Tessivane/Vantora/files/readme.txt"), fetchedBefore);
    EXPECT_TRUE(Contains(site.Log(), " Posiadana wersja jest aktualna (2.0)\r\n"));
    // Still one report: a run that only finds every module up to date submits nothing.
    EXPECT_EQ(Reports(server).size(), 1u);
}

TEST_F(UpdateRunTest, NewReleaseReplacesFilesAndRemovesObsoleteOnes) {
    PublishTwoModules();
    TestHttpServer server(site.Tree());
    site.Configure(HttpMain(server), {"Vantora", "Raporty"});
    ASSERT_EQ(site.Run().exitCode, 0);

    // Deleting the file from the release folder before publishing 2.1 leaves it out of the new
    // release, and the run must then delete the installed copy.
    fs::remove(site.Folder().Path() / "releases/Vantora/readme.txt");
    // The hour later time and the new content make vantora.sh a changed file in 2.1.
    site.ReleaseFile("Vantora", "vantora.sh", "#!/bin/sh\necho 2.1\n", kReleaseTime + 3600);
    site.Publish("Vantora", "2.1");
    const auto r = site.Run();
    EXPECT_EQ(r.exitCode, 0) << r.err << site.Log();
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Vantora") / "vantora.sh"), "#!/bin/sh\necho 2.1\n");
    EXPECT_FALSE(fs::exists(site.ModuleDir("Vantora") / "readme.txt"));
}

// A release whose only change is its obsolete list is installed: the file goes and the log says
// which version came.
TEST_F(UpdateRunTest, AReleaseThatOnlyDropsAFileIsInstalled) {
    PublishTwoModules();
    TestHttpServer server(site.Tree());
    site.Configure(HttpMain(server), {"Vantora"});
    ASSERT_EQ(site.Run().exitCode, 0);

    fs::remove(site.Folder().Path() / "releases/Vantora/readme.txt");
    site.Publish("Vantora", "2.1");
    const auto r = site.Run();
    EXPECT_EQ(r.exitCode, 0) << r.err << site.Log();
    EXPECT_FALSE(fs::exists(site.ModuleDir("Vantora") / "readme.txt"));
    // Nothing needs fetching, so the count and the size are zero, yet the log still names version
    // 2.1 as installed.
    EXPECT_TRUE(Contains(site.Log(), " pobrano wersję 2.1 programu Vantora (0 plików o łącznej "
                                     "wielkości 0kb)"))
        << site.Log();
    EXPECT_FALSE(Contains(site.Log(), "Posiadana wersja jest aktualna")) << site.Log();
}

TEST_F(UpdateRunTest, MissingFileInstallsNothingAndFails) {
    PublishTwoModules();
    TestHttpServer server(site.Tree());
    // A 404 for Raporty's only file must also keep Vantora, which downloads without trouble, from
    // being installed.
    server.SetFault("/Tessivane/Raporty/files/raporty.cfg", TestHttpServer::Fault::Status, 404);
    site.Configure(HttpMain(server), {"Vantora", "Raporty"});

    const auto r = site.Run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(fs::exists(site.ModuleDir("Vantora") / "readme.txt"));
    // The temporary module folder survives the failed run.
    EXPECT_TRUE(fs::exists(site.Temp() / "temp_tsd/0"));
    EXPECT_TRUE(Contains(site.Log(), "Błąd: Aktualizacja nie została zakończona!\r\n"));
    // Nothing was installed: no module is said to be.
    EXPECT_FALSE(Contains(site.Log(), "pobrano wersję")) << site.Log();
    const auto reports = Reports(server);
    ASSERT_EQ(reports.size(), 1u);
    // The failed run still sends one report, and it carries the error line with blanks as "!sp!".
    EXPECT_TRUE(Contains(reports[0].params.at("message"),
                         "Błąd:!sp!Aktualizacja!sp!nie!sp!została!sp!zakończona!"));
    EXPECT_FALSE(Contains(reports[0].params.at("message"), "Zaktualizowano"));
}

TEST_F(UpdateRunTest, RunningProgramStopsTheRunAfterTheEarlierModule) {
    site.ReleaseFile("Vantora", "readme.txt", "Vantora\n");
    site.Publish("Vantora", "2.0");
    // The new release of Raporty carries a copy of the sleep program as its program.
    const auto program = site.Folder().Path() / "releases/Raporty/raporty";
    fs::create_directories(program.parent_path());
    test::CopySleepTo(program.string());
    ::utime(program.c_str(), nullptr);
    site.Publish("Raporty", "1.1", {"--program", "raporty"});
    TestHttpServer server(site.Tree());
    site.Configure(HttpMain(server), {"Vantora", "Raporty"});

    // The installed, older program is running.
    const auto installed = site.ModuleDir("Raporty") / "raporty";
    test::CopySleepTo(installed.string());
    const timespec old[2] = {{kReleaseTime, 0}, {kReleaseTime, 0}};
    ::utimensat(AT_FDCWD, installed.c_str(), old, 0);
    // The installed copy runs with argument 60 and stays busy while the update runs.
    test::RunningProgram running({installed.string(), "60"});
    // The run is started only once the process is executing the installed file, so the file is
    // surely in use.
    ASSERT_TRUE(test::WaitUntilExecuted(running.Pid(), installed.string()));

    const auto r = site.Run();
    EXPECT_EQ(r.exitCode, 1);
    // Vantora comes before Raporty and is installed before the run stops on the busy program.
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Vantora") / "readme.txt"), "Vantora\n");
    // The update fails instead of ending the running program.
    EXPECT_TRUE(running.Running());
    EXPECT_TRUE(Contains(site.Log(), "Błąd: Program raporty w użyciu - aktualizacja niemożliwa!"))
        << site.Log();
}

TEST_F(UpdateRunTest, FtpForFilesAndForTheReport) {
    PublishTwoModules();
    // The FTP report is written as a file under Users/Vantora, which the loop below counts.
    fs::create_directories(site.Tree() / "Tessivane/Users/Vantora");
    test::FtpServer ftp(site.Tree(), "aktualizacje", "tajne haslo");
    // The user name and password from the FTP server are put into the configuration through
    // UnscrambleText.
    site.Configure("UpdateServer=3\r\nUpdateProtocol=FTP\r\nUpdateServerFTP=" + ftp.Host() +
                       "\r\nUpdateServerFTPUser=" + UnscrambleText(ftp.User()) +
                       "\r\nUpdateServerFTPPass=" + UnscrambleText(ftp.Password()) + "\r\n",
                   {"Vantora", "Raporty"});

    const auto r = site.Run();
    EXPECT_EQ(r.exitCode, 0) << r.err << site.Log();
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Raporty") / "raporty.cfg"), "[raporty]\n");
    int reports = 0;
    for (const auto& e : fs::directory_iterator(site.Tree() / "Tessivane/Users/Vantora")) {
        ++reports;
        EXPECT_EQ(e.path().filename().string().rfind("1234-56_", 0), 0u);
        EXPECT_TRUE(Contains(test::ReadFile(e.path()), "Protokol: FTP\r\n"));
    }
    // Exactly one report file, with the expected name prefix and the FTP protocol line in it.
    EXPECT_EQ(reports, 1);
}

TEST_F(UpdateRunTest, ThroughAnAuthenticatingProxy) {
    PublishTwoModules();
    TestHttpServer server(site.Tree());
    test::TinyProxy proxy(site.Folder().Path(), "jan", "proxy-haslo");
    // The [Proxy] section turns the proxy and its login on; the proxy asks for the same name and
    // password.
    site.Configure(HttpMain(server) + "[Proxy]\r\nUseServer=1\r\nAdres=127.0.0.1\r\nPort=" +
                       std::to_string(proxy.Port()) +
                       "\r\nAutoryzacja=1\r\nNazwa=jan\r\nHaslo=proxy-haslo\r\n",
                   {"Vantora", "Raporty"});

    const auto r = site.Run();
    EXPECT_EQ(r.exitCode, 0) << r.err << site.Log();
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Raporty") / "raporty.cfg"), "[raporty]\n");
    // The file name in the proxy's log shows that the download went through the proxy.
    EXPECT_TRUE(Contains(proxy.Log(), "raporty.cfg")) << proxy.Log();
}

// Without a display nobody can choose a module that only the server names: the scheduled run
// leaves it out with a warning and still succeeds.
TEST_F(UpdateRunTest, AModuleOnlyTheServerNamesIsLeftOutWithAWarning) {
    PublishTwoModules();
    site.ReleaseFile("Nowy", "nowy.txt", "nowy\n");
    site.Publish("Nowy", "1.0");
    TestHttpServer server(site.Tree());
    site.Configure(HttpMain(server), {"Vantora", "Raporty"});

    const auto r = site.Run();
    EXPECT_EQ(r.exitCode, 0) << r.err << site.Log();
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Raporty") / "raporty.cfg"), "[raporty]\n");
    // The module the server names but the configuration does not is skipped before its index is
    // fetched.
    EXPECT_EQ(server.CountRequests("/Tessivane/Nowy/index.tsd"), 0);
    const std::string warning =
        "Ostrzeżenie: Nowy moduł Nowy nie został skonfigurowany i zostanie pominięty!\r\n";
    const std::string log = site.Log();
    const auto first = log.find(warning);
    ASSERT_NE(first, std::string::npos) << log;
    // A second search that starts just after the first match checks that the warning is written
    // only once.
    EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << "once per module";
    const auto reports = Reports(server);
    ASSERT_EQ(reports.size(), 1u);
    // The warning also goes into the single report sent to the server.
    EXPECT_TRUE(Contains(reports[0].params.at("message"), "Nowy!sp!moduł!sp!Nowy"));
}

} // namespace
} // namespace tsv
