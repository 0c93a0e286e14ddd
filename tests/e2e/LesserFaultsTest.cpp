// The lesser faults against the real executable: server text in the log, names no file system
// holds, a newer updater that cannot be had, a debug run whose first step failed, a module
// folder that is not absolute, the report's query and an authenticating proxy.
#include "TreeEdits.h"
#include "support/TestHttpServer.h"
#include "support/UpdateSite.h"
#include "support/ZipBuilder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;
using test::TestHttpServer;

// Declared ahead of Case so that each case's hooks can take the fixture by reference before the
// fixture is defined.
struct LesserFaultsTest;

// One scenario for TheRunEndsAsAUserExpects. The run takes words as its command-line arguments and
// must end with exitCode. prepare runs before the configuration is written, so it may change
// address and more. check runs last, for whatever the log cannot show.
struct Case {
    const char* name;
    std::function<void(LesserFaultsTest&)> prepare;
    std::vector<std::string> words;
    int exitCode;
    std::vector<std::string> lines;  // each is a line of the log
    std::vector<std::string> absent; // no line of the log holds these
    std::function<void(LesserFaultsTest&)> check;
};

// GoogleTest prints a parameter through PrintTo. Printing only the name keeps the two
// std::function members out of failure messages.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

struct LesserFaultsTest : ::testing::TestWithParam<Case> {
    test::UpdateSite site;
    // Serves the site's tree from construction on. address starts as this server's own address,
    // and a case may point it elsewhere in prepare.
    TestHttpServer server{site.Tree()};
    std::string address = server.Address(); // the update server's address in the configuration
    std::string more;                       // more of the configuration

    fs::path Index() const { return site.Tree() / "Tessivane/Vantora/index.tsd"; }
    fs::path Module() const { return site.ModuleDir("Vantora"); }

    // Each case starts from release 2.0 of Vantora with a.txt holding "A2". A check that finds
    // "A2" in the module therefore shows that the ordinary update still went through despite the
    // fault.
    void SetUp() override {
        site.ReleaseFile("Vantora", "a.txt", "A2");
        site.Publish("Vantora", "2.0");
    }

    // Keeps the requests to the log script, in the order the server saw them; each one counts as a
    // report.
    std::vector<TestHttpServer::Request> Reports() const {
        std::vector<TestHttpServer::Request> out;
        for (const auto& r : server.Requests())
            if (r.path == "/Tessivane/log.php")
                out.push_back(r);
        return out;
    }
};

TEST_P(LesserFaultsTest, TheRunEndsAsAUserExpects) {
    const Case& c = GetParam();
    // Runs before Configure, because the configuration text below is built from address and more
    // as prepare leaves them.
    c.prepare(*this);
    // The update server and the log server are the same address. The case's extra keys or sections
    // follow the [Main] keys.
    site.Configure("UpdateServer=3\r\nUpdateProtocol=HTTP\r\nUpdateServerHTTP=" + address +
                       "\r\nLogServer=" + address + "\r\n" + more,
                   {"Vantora"});
    const auto r = site.Run(c.words);
    const std::string log = site.Log();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err << log;
    // Each expected line is searched with a CRLF after it, so its text must run to the end of a
    // log line, though it may start anywhere on that line.
    for (const std::string& line : c.lines)
        EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << line << "\n" << log;
    // An absent text is searched anywhere in the log, across line ends too.
    for (const std::string& text : c.absent)
        EXPECT_EQ(log.find(text), std::string::npos) << text << "\n" << log;
    // Runs even after failed expectations above, since EXPECT_* does not stop the test.
    c.check(*this);
}

// A name longer than any path, 2,000 folders deep.
std::string DeepName() {
    // Three characters per folder times 2,000, plus "x.dll", gives a name of 6,005 characters.
    std::string name;
    for (int i = 0; i < 2000; ++i)
        name += "ab\\";
    return name + "x.dll";
}

const Case kCases[] = {
    {"ControlCharactersInARefusedName",
     [](LesserFaultsTest& t) {
         // The refused name climbs out with "..\\" and carries an escape byte and a carriage
         // return, then text shaped like a log entry. The expected line shows those two bytes as
         // the visible symbols ␛ and ␍. The absent list makes sure neither the raw escape nor the
         // forged line start reaches the log.
         test::AppendIndexLine(t.Index(), "..\\\x1B[31mevil\r08-12-2013 14:05 => forged;2013-05-21 "
                                          "14:03:10;1;0;0");
     },
     {"task"},
     1,
     {"Błąd: Niedozwolona nazwa pliku ..\\␛[31mevil␍08-12-2013 14:05 => forged!"},
     {"\x1B", "\r08-12-2013 14:05 => forged"},
     [](LesserFaultsTest& t) {
         EXPECT_EQ(test::ReadFile(t.Module() / "a.txt"), "A2");
         const auto reports = t.Reports();
         ASSERT_EQ(reports.size(), 1u);
         // The one report's message must not carry the raw escape byte either.
         EXPECT_EQ(reports[0].params.at("message").find('\x1B'), std::string::npos);
     }},
    {"ANameNoFileSystemHolds",
     [](LesserFaultsTest& t) {
         test::AppendIndexLine(t.Index(), DeepName() + ";2013-05-21 14:03:10;1;0;0");
     },
     {"task"},
     1,
     {"Błąd: Niedozwolona nazwa pliku " + DeepName() + "!"},
     {},
     [](LesserFaultsTest& t) {
         // The refused name leaves no folder behind, while a.txt is still updated.
         EXPECT_FALSE(fs::exists(t.Module() / "ab")) << "no folder is made for it";
         EXPECT_EQ(test::ReadFile(t.Module() / "a.txt"), "A2");
     }},
    {"NewerUpdaterWhoseArchiveIsMissing",
     [](LesserFaultsTest& t) {
         // Update.ver announces a newer updater, but no archive is published. The task run only
         // warns, exits 0, and still updates a.txt.
         t.site.Folder().Write("tree/Tessivane/Update.ver", "1.05\r\n100\r\n");
     },
     {"task"},
     0,
     {"Ostrzeżenie: Nie udało się pobrać nowej wersji programu Tessivane!"},
     {},
     [](LesserFaultsTest& t) { EXPECT_EQ(test::ReadFile(t.Module() / "a.txt"), "A2"); }},
    {"SelfUpdateModeWithAnArchiveThatCannotBeVerified",
     [](LesserFaultsTest& t) {
         t.site.Folder().Write("tree/Tessivane/Update.ver", "1.05\r\n100\r\n");
         // The archive holds only a shell script as _Tessivane. In selfupdate mode the run cannot
         // verify it, exits 1, and neither unpacks it nor fetches an index or touches the module.
         test::ZipBuilder()
             .Add("_Tessivane", "#!/bin/sh\n")
             .Write((t.site.Tree() / "Tessivane/Tessivane.zip").string());
     },
     {"selfupdate"},
     1,
     {"Ostrzeżenie: Nie można zweryfikować nowej wersji programu Tessivane!"},
     {"Nieprawidłowy plik index"},
     [](LesserFaultsTest& t) {
         EXPECT_EQ(t.server.CountRequests("/"), 0) << "no index is fetched";
         EXPECT_FALSE(fs::exists(t.site.App() / "_Tessivane"));
         EXPECT_FALSE(fs::exists(t.Module() / "a.txt"));
     }},
    {"DebugEndsTheRunWhenTheUpdatersVersionCannotBeHad",
     [](LesserFaultsTest& t) {
         // A tree without the updater's folder: neither the modules list nor Update.ver.
         fs::remove(t.site.Tree() / "Tessivane/ModulesList.tsm");
         fs::remove(t.site.Tree() / "Tessivane/Update.ver");
         // Without the modules list and Update.ver, and with an update public key set, the debug
         // run stops at the updater-version step. The module's verification message is absent, and
         // neither /.sums nor the index is requested.
         t.more = "UpdatePublicKey=" + t.site.Keygen("maker") + "\r\n";
     },
     {"task", "debug"},
     1,
     {"Błąd: Nieokreślony błąd podczas pobierania informacji o wersji programu Tessivane!"},
     {"Nie można zweryfikować plików modułu"},
     [](LesserFaultsTest& t) {
         EXPECT_EQ(t.server.CountRequests("/.sums"), 0);
         EXPECT_EQ(t.server.CountRequests("/Tessivane/Vantora/index.tsd"), 0);
     }},
    {"ARelativeModuleFolderIsLeftOutNotTakenFromTheWorkingFolder",
     [](LesserFaultsTest& t) {
         t.site.ReleaseFile("Raporty", "raporty.cfg", "[raporty]\n");
         t.site.Publish("Raporty", "1.0");
         // The run's working folder holds a folder of that name.
         fs::create_directories(t.site.Folder().Path() / "Raporty");
         // Section [5] gives the Raporty module the relative folder "Raporty". Because the working
         // folder holds a folder of that name, resolving the path against it would leave files
         // there for the check to find.
         t.more = "[5]\r\nID=Raporty\r\nActualization=1\r\nProgramDirectory=Raporty\r\n";
     },
     {"task"},
     1,
     {"Błąd: Katalog instalacji modułu Raporty (Raporty/) nie jest ścieżką bezwzględną - moduł "
      "zostanie pominięty!"},
     {},
     [](LesserFaultsTest& t) {
         // The module is skipped with exit code 1. The folder in the working folder stays empty,
         // while Vantora is still updated.
         EXPECT_TRUE(fs::is_empty(t.site.Folder().Path() / "Raporty"));
         EXPECT_EQ(test::ReadFile(t.Module() / "a.txt"), "A2") << "the other module goes on";
     }},
    {"ReportQueryEscapesOnlyWhatItMust",
     [](LesserFaultsTest&) {},
     {"task"},
     0,
     {},
     {},
     [](LesserFaultsTest& t) {
         const auto reports = t.Reports();
         ASSERT_EQ(reports.size(), 1u);
         const std::string& target = reports[0].target;
         EXPECT_NE(target.find("Zaktualizowano!sp!program!sp!Vantora"), std::string::npos)
             << target;
         // '!', ':' and '/' must stay literal in the query; their percent escapes %21, %3A and %2F
         // must not appear.
         for (const char* needless : {"%21", "%3A", "%2F"})
             EXPECT_EQ(target.find(needless), std::string::npos) << needless << " in " << target;
         EXPECT_NE(reports[0].params.at("message").find("Wersja:!sp!2.0!br!"), std::string::npos);
     }},
    {"AProxyThatWantsDigestIsAnsweredAtOnceAfterItsFirstChallenge",
     [](LesserFaultsTest& t) {
         t.server.RequireProxyLogin(TestHttpServer::ProxyLogin::Digest);
         t.address = "update.example.com";
         t.more = "[Proxy]\r\nUseServer=1\r\nAdres=127.0.0.1\r\nPort=" +
                  std::to_string(t.server.Port()) +
                  "\r\nAutoryzacja=1\r\nNazwa=jan\r\nHaslo=proxy-haslo\r\n";
     },
     {"task"},
     0,
     {},
     {},
     [](LesserFaultsTest& t) {
         EXPECT_EQ(test::ReadFile(t.Module() / "a.txt"), "A2");
         EXPECT_EQ(t.Reports().size(), 1u);
         // The modules list, Update.ver, the index, the file, the obsolete list and the report
         // went through it: only the very first request met a challenge.
         EXPECT_GE(t.server.Requests().size(), 7u);
         // A single challenge over at least seven requests means the answer went with every
         // request after the first, unasked.
         EXPECT_EQ(t.server.ProxyChallenges(), 1);
     }},
};

// Each test is named after its Case's name, so every name must be a valid test name.
INSTANTIATE_TEST_SUITE_P(Lesser, LesserFaultsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tsv
