/*
 * Tests the engine's fetch calls against the fixture's local HTTP and FTP servers: merging the
 * modules list, fetching one module's index, and fetching the obsolete-file list that drives
 * deletions. Each test serves files, sets the fixture's run and settings flags, opens a
 * TEngineScope from the fixture, calls the fetch and then checks the returned flag, what was
 * filled into the list or TProg, what reached ui.messages and reporter.ErrorList, and which
 * connection stayed open. TaskMode decides whether a failure becomes an ErrorList line or a
 * message box, and DebugMode whether an unreachable file gets an explaining message. A
 * parameterised table covers the index fetch outcomes per protocol.
 */
#include "engine/Fetch.h"

#include "NetworkFixture.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;

using FetchTest = test::NetworkFixture;

// One configured module, selected and with its own program directory, which a fetched list must
// keep when it merges its line for the same module.
TProgList ConfiguredAlpha() {
    TProgList list;
    TProg& alpha = list.Add("Alpha");
    alpha.ProgramDirectory = "/opt/alpha/";
    alpha.ActSuccess = TActSuccess::Selected;
    return list;
}

TEST_F(FetchTest, ModulesListIsMergedOverHttpAndFtp) {
    // The "alpha" line merges into the configured "Alpha" (the count stays 2 and ProgramDirectory
    // is kept), its backslashed source folder coming back as "alpha/files/"; "Nowy" is added and
    // sets NewModulesFound.
    Serve("Tessivane/ModulesList.tsm",
          "alpha;/alpha/index.tsd;alpha\\files;bin\\alpha.exe\r\nNowy;/n/index.tsd;n;n.exe\r\n");
    for (const bool overFtp : {false, true}) {
        SCOPED_TRACE(overFtp ? "FTP" : "HTTP");
        // UseFtp switches the fixture to FTP for this and every later fetch.
        if (overFtp)
            UseFtp();
        TProgList list = ConfiguredAlpha();
        run.NewModulesFound = false;
        TEngineScope scope = Scope();
        ASSERT_TRUE(FetchModulesList(scope, list));
        ASSERT_EQ(list.Count(), 2);
        EXPECT_EQ(list.Prog(0).IndexFile, "/alpha/index.tsd");
        EXPECT_EQ(list.Prog(0).SourceDirectory, "alpha/files/");
        EXPECT_EQ(list.Prog(0).ProgramDirectory, "/opt/alpha/");
        EXPECT_EQ(list.Name(1), "Nowy");
        EXPECT_TRUE(run.NewModulesFound);
        // HTTP closes its connection; the FTP login stays for the transfers that follow.
        EXPECT_FALSE(transfer->IdHTTP.Connected());
        EXPECT_EQ(transfer->IdFTP.Connected(), overFtp);
    }
    // One HTTP request and one RETR in all: each pass fetched over its own protocol only.
    EXPECT_EQ(http.CountRequests("/Tessivane/ModulesList.tsm"), 1);
    EXPECT_EQ(ftp->CountCommands("RETR Tessivane/ModulesList.tsm"), 1);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(FetchTest, AnEmptyHttpListStopsStartUpAnEmptyFtpListDoesNot) {
    // An empty body over HTTP; the first call runs without task mode, so the failure shows as an
    // error box and no ErrorList line.
    Serve("Tessivane/ModulesList.tsm", "");
    TProgList list = ConfiguredAlpha();
    TEngineScope scope = Scope();
    EXPECT_FALSE(FetchModulesList(scope, list));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Błąd pobierania informacji o modułach!");
    EXPECT_EQ(ui.messages[0].icon, TMsgIcon::Error);
    EXPECT_TRUE(reporter.ErrorList.empty()) << "the wizard's box says it all";
    // An unattended run's log must say why it stopped.
    run.TaskMode = true;
    // In task mode the same failure also becomes one ErrorList line carrying the box's text after
    // the error prefix.
    EXPECT_FALSE(FetchModulesList(scope, list));
    EXPECT_EQ(reporter.ErrorList,
              std::vector<std::string>{"Błąd: Błąd pobierania informacji o modułach!"});
    // Trims back to one box so the FTP call below can be seen adding none.
    ui.messages.resize(1);

    UseFtp();
    // Over FTP the same empty list is taken: true, no new box, and only the configured module
    // remains.
    EXPECT_TRUE(FetchModulesList(scope, list));
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(list.Count(), 1);
}

// A list that cannot be had leaves the configured modules to update; only debug mode says why.
TEST_F(FetchTest, AnUnreachableListGoesOnWithTheConfiguredModules) {
    struct Case {
        const char* label;
        bool overFtp;
        // prefix is null when no message may appear, and otherwise the start of the one debug
        // message.
        bool refused; // otherwise the server answers that the file is missing
        bool debug;
        const char* prefix;
    };
    const Case cases[] = {
        {"HTTP refused", false, true, false, nullptr},
        {"HTTP missing, debug", false, false, true, "Błąd 3: "},
        {"FTP refused, debug", true, true, true, "Błąd 4: "},
        {"FTP missing", true, false, false, nullptr},
    };
    // A local port nobody listens on, so connecting there is refused.
    test::ClosedPort closed;
    const std::string closedAddress = "127.0.0.1:" + std::to_string(closed.Port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ui.messages.clear();
        run.DebugMode = c.debug;
        // The FTP server starts with the first FTP case and later cases reuse it.
        if (c.overFtp && !ftp)
            UseFtp();
        settings.UpdateProtocol = c.overFtp ? "FTP" : "HTTP";
        // A refused case points the client at the closed port; a missing case uses the real
        // server, which serves no modules list in this test.
        transfer->IdHTTP.SetServerAddress(c.refused ? closedAddress : http.Address());
        transfer->IdFTP.SetLogin({c.refused ? closedAddress
                                  : ftp     ? ftp->Host()
                                            : "",
                                  "vantora", "pw", true});

        TProgList list = ConfiguredAlpha();
        run.NewModulesFound = false;
        TEngineScope scope = Scope();
        // Every case goes on with just the configured module, no new modules and no ErrorList
        // line.
        EXPECT_TRUE(FetchModulesList(scope, list));
        EXPECT_EQ(list.Count(), 1);
        EXPECT_FALSE(run.NewModulesFound);
        EXPECT_TRUE(reporter.ErrorList.empty());
        // Only debug cases show a box, starting with a numbered prefix that differs by protocol
        // and failure kind, followed by more text.
        if (c.prefix) {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_TRUE(ui.messages[0].text.starts_with(c.prefix)) << ui.messages[0].text;
            EXPECT_GT(ui.messages[0].text.size(), std::string(c.prefix).size());
        } else {
            EXPECT_TRUE(ui.messages.empty());
        }
    }
}

// The index fetch in an automatic run (errors go to ErrorList).
struct IndexCase {
    const char* label;
    const char* protocol;
    // Served serves the index, Missing serves nothing, NoServer points HTTP at the closed port,
    // and Bind rebuilds the transfer through MakeTransfer with the closed port, which the expected
    // lines report as a local-port failure.
    enum { Served, Missing, NoServer, Bind } where;
    bool debug;
    bool loaded;
    // The expected ErrorList in order, with address placeholders filled in by the test.
    std::vector<std::string> errors;
    const char* debugPrefix;
};
// Test names and failure messages show the case by its label.
void PrintTo(const IndexCase& c, std::ostream* os) {
    *os << c.label;
}

class FetchIndexTest : public test::NetworkFixture,
                       public ::testing::WithParamInterface<IndexCase> {};

// A header line naming module Mod, then one entry line for a.dll; a load must yield exactly that
// entry and name, and a byte-for-byte copy in the module temp folder.
constexpr const char* kIndexText = "Mod;2.0;7;2024-05-21;\r\na.dll;2024-05-21 14:03;120;0;0\r\n";
// The line every failed case reports for module Mod.
const std::string kUnreadable = "Błąd: Nieprawidłowy plik index modułu Mod!";

TEST_P(FetchIndexTest, FetchesOrEndsTheRunWithAClearError) {
    const IndexCase& c = GetParam();
    run.TaskMode = true;
    run.DebugMode = c.debug;
    if (std::string(c.protocol) == "FTP")
        UseFtp();
    settings.UpdateProtocol = c.protocol;
    if (c.where == IndexCase::Served)
        Serve("Tessivane/mod/index.tsd", kIndexText);
    // Made in every case so the "{closed}" placeholder always has an address.
    test::ClosedPort closed;
    if (c.where == IndexCase::NoServer)
        transfer->IdHTTP.SetServerAddress("127.0.0.1:" + std::to_string(closed.Port()));
    if (c.where == IndexCase::Bind)
        MakeTransfer(closed.Port());
    const std::string moduleTemp = local.Dir() + "temp/0/";
    fs::create_directories(moduleTemp);

    TProg prog;
    prog.IndexFile = "/Tessivane/mod/index.tsd";
    TEngineScope scope = Scope();
    EXPECT_EQ(FetchIndex(scope, prog, "Mod", moduleTemp), c.loaded);
    // ErrorOccurred is set exactly when the index was not loaded.
    EXPECT_EQ(run.ErrorOccurred, !c.loaded);
    // "{http}", "{ftp}" and "{closed}" in the lines stand for the addresses concerned.
    std::vector<std::string> errors = c.errors;
    // Replaces the first occurrence of each placeholder per line, e.g. "{http}" becomes the HTTP
    // server's address.
    for (std::string& line : errors)
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"{http}", http.Address()},
              {"{ftp}", ftp ? ftp->Host() : ""},
              {"{closed}", "127.0.0.1:" + std::to_string(closed.Port())}})
            if (const auto at = line.find(key); at != std::string::npos)
                line.replace(at, key.size(), value);
    EXPECT_EQ(reporter.ErrorList, errors);
    // HTTP is left disconnected whether the fetch succeeded or not.
    EXPECT_FALSE(transfer->IdHTTP.Connected());
    if (c.loaded) {
        ASSERT_EQ(prog.ImageStringList.size(), 1u);
        EXPECT_EQ(prog.ImageStringList[0].Nazwa, "a.dll");
        EXPECT_EQ(prog.NazwaProgramu, "Mod");
        EXPECT_EQ(test::ReadFile(moduleTemp + "index.tsd"), kIndexText);
        // The FTP connection stays for the downloads.
        EXPECT_EQ(transfer->IdFTP.Connected(), std::string(c.protocol) == "FTP");
    }
    if (c.debugPrefix) {
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_TRUE(ui.messages[0].text.starts_with(c.debugPrefix)) << ui.messages[0].text;
    } else {
        EXPECT_TRUE(ui.messages.empty());
    }
    if (std::string(c.protocol) == "XYZ") {
        // With an unknown protocol the served index is never requested, yet the unreadable-index
        // line is still reported.
        EXPECT_TRUE(http.Requests().empty());
    }
}

// The bind case expects its own fatal line and cause before the unreadable-index line; each
// instance is named after its label.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchIndexTest,
    ::testing::Values(
        IndexCase{"HttpServed", "HTTP", IndexCase::Served, false, true, {}, nullptr},
        IndexCase{"FtpServed", "FTP", IndexCase::Served, false, true, {}, nullptr},
        // What the fetch ran into follows the line, in Polish.
        IndexCase{"HttpMissingDebug",
                  "HTTP",
                  IndexCase::Missing,
                  true,
                  false,
                  {kUnreadable, "Przyczyna: serwer {http} odpowiedział kodem HTTP 404."},
                  "Błąd 1: "},
        IndexCase{"FtpMissingDebug",
                  "FTP",
                  IndexCase::Missing,
                  true,
                  false,
                  {kUnreadable, "Przyczyna: brak pliku na serwerze {ftp}."},
                  "Błąd 2: "},
        IndexCase{"HttpNoServer",
                  "HTTP",
                  IndexCase::NoServer,
                  false,
                  false,
                  {kUnreadable, "Przyczyna: serwer {closed} odmówił połączenia."},
                  nullptr},
        // A bind failure is fatal on its own; the unreadable index is said after it.
        IndexCase{"HttpBindFailure",
                  "HTTP",
                  IndexCase::Bind,
                  true,
                  false,
                  {"Błąd: Brak pliku index!",
                   "Przyczyna: nie można użyć lokalnego portu połączenia.", kUnreadable},
                  nullptr},
        IndexCase{"UnknownProtocolFetchesNothing",
                  "XYZ",
                  IndexCase::Served,
                  false,
                  false,
                  {kUnreadable},
                  nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FetchTest, ObsoleteListComesOverHttpEvenForFtpAndDeletesListedFiles) {
    UseFtp();
    // The first line names a file in a subfolder by a backslashed path; none.dll exists nowhere
    // locally.
    Serve("Tessivane/mod/index.tsd-del", "old\\a.dll\r\nnone.dll\r\n");
    const fs::path module = local.Path() / "module";
    local.Write("module/old/a.dll", "a");
    local.Write("module/keep.dll", "k");
    TProg prog;
    prog.IndexFile = "/Tessivane/mod/index.tsd";
    prog.ProgramDirectory = local.Dir() + "module/";
    TEngineScope scope = Scope();

    // With deletion off the list is not even requested.
    settings.DeleteFiles = "no";
    FetchAndDeleteOldFiles(scope, prog);
    EXPECT_TRUE(fs::exists(module / "old/a.dll"));
    EXPECT_TRUE(http.Requests().empty());

    settings.DeleteFiles = "yes";
    FetchAndDeleteOldFiles(scope, prog);
    EXPECT_FALSE(fs::exists(module / "old/a.dll"));
    // The listed file goes but its folder stays; the unlisted keep.dll is untouched and a copy of
    // the list is saved in the temporary folder.
    EXPECT_TRUE(fs::is_directory(module / "old"));
    EXPECT_TRUE(fs::exists(module / "keep.dll"));
    EXPECT_EQ(local.Read("temp/index.tsd-del"), "old\\a.dll\r\nnone.dll\r\n");
    EXPECT_FALSE(transfer->IdHTTP.Connected());
    // FTP was in use yet no RETR was sent: the list came over HTTP.
    EXPECT_EQ(ftp->CountCommands("RETR"), 0);

    // No list on the server: nothing deleted, nothing said.
    prog.IndexFile = "/Tessivane/other/index.tsd";
    // No list is served for this module; a missing list is silent and raises no flag.
    FetchAndDeleteOldFiles(scope, prog);
    EXPECT_TRUE(fs::exists(module / "keep.dll"));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(reporter.ErrorList.empty());
    EXPECT_FALSE(run.ErrorOccurred || run.StepFailed || run.FileErrorOccurred);

    // No place for the list's copy: nothing deleted, and the log says that old files stayed.
    prog.IndexFile = "/Tessivane/mod/index.tsd";
    local.Write("module/old/a.dll", "a");
    run.TaskMode = true;
    // A temporary folder that does not exist, so the list's copy cannot be written: nothing is
    // deleted and only a warning line is logged, with no error flags.
    run.TempDir = local.Dir() + "gone/";
    FetchAndDeleteOldFiles(scope, prog);
    EXPECT_TRUE(fs::exists(module / "old/a.dll"));
    EXPECT_EQ(reporter.ErrorList,
              std::vector<std::string>{"Ostrzeżenie: Nie można zapisać pliku " + run.TempDir +
                                       "index.tsd-del, stare pliki nie zostały usunięte!"});
    EXPECT_FALSE(run.ErrorOccurred || run.StepFailed || run.FileErrorOccurred);
}

// With the maker's key, only a list the module's signed manifest vouches for deletes a file: a
// module whose release was not verified (refused, or never compared) fetches none.
TEST_F(FetchTest, WithTheMakersKeyAnUnvouchedObsoleteListDeletesNothing) {
    Serve("Tessivane/mod/index.tsd-del", "keep.dll\r\n");
    local.Write("module/keep.dll", "k");
    TProg prog;
    prog.IndexFile = "/Tessivane/mod/index.tsd";
    prog.ProgramDirectory = local.Dir() + "module/";
    // With a public key set, deletion depends on the module's release being verified; this prog
    // has no verified release, so the list is not even requested.
    settings.UpdatePublicKey = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";
    TEngineScope scope = Scope();
    FetchAndDeleteOldFiles(scope, prog);
    EXPECT_TRUE(fs::exists(local.Path() / "module/keep.dll"));
    EXPECT_EQ(http.CountRequests("/Tessivane/mod/index.tsd-del"), 0);

    // Let through without signatures as a migration aid, the module keeps the old way.
    prog.Release.Unsigned = true;
    // With Release.Unsigned set the list is fetched and keep.dll deleted as when no key is set.
    FetchAndDeleteOldFiles(scope, prog);
    EXPECT_FALSE(fs::exists(local.Path() / "module/keep.dll"));
}

} // namespace
} // namespace tsv
