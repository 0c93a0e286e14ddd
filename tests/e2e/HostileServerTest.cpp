// Hostile servers and hostile neighbours against the real executable: what a user would check
// afterwards (the file outside untouched, no set-id bit, the old installation whole, disk use,
// the exit status and the line in the log).
#include "TreeEdits.h"
#include "support/TestHttpServer.h"
#include "support/UpdateSite.h"
#include "support/ZipBuilder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;
using test::TestHttpServer;

// Installed files get kOld and released files get kNew, two hours later. The installed copies
// therefore look older and are replaced unless a case stops that.
constexpr std::time_t kOld = 1700000000;
constexpr std::time_t kNew = kOld + 7200;

// lstat does not follow links, so a link reports its own type and mode. On failure the expectation
// is recorded and a zeroed stat is returned.
struct stat Lstat(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

// Case holds callbacks that take the fixture, and the fixture takes Case as its parameter, so one
// of them must be declared first.
struct HostileServerTest;

// One scenario: prepare edits the site before the run, exitCode and lines are what the run must
// produce, and check inspects the files afterwards.
struct Case {
    const char* name;
    std::function<void(HostileServerTest&)> prepare;
    int exitCode;
    std::vector<std::string> lines; // each is a line of the log
    std::function<void(HostileServerTest&)> check;
};

// gtest prints a parameter with this when a case fails, so the case's name appears instead of its
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The fixture starts each case with a.txt and b.txt installed as A1 and B1, plus an empty outside
// folder next to the module.
struct HostileServerTest : ::testing::TestWithParam<Case> {
    test::UpdateSite site;
    // Declared after site, so the tree it serves already exists when it is built.
    TestHttpServer server{site.Tree()};
    // Held by the fixture so the folder stays locked through the run and is unlocked when the
    // fixture is destroyed.
    std::unique_ptr<test::LockedFolder> locked; // unlocked when the test goes
    // Set by a case's prepare step; the test body checks it before running anything.
    std::string skip;                           // why the case cannot run here

    fs::path Module() const { return site.ModuleDir("Vantora"); }
    fs::path Outside() const { return site.Folder().Path() / "outside"; }
    fs::path Index() const { return site.Tree() / "Tessivane/Vantora/index.tsd"; }
    fs::path Served(const std::string& relative) const {
        return site.Tree() / "Tessivane/Vantora/files" / relative;
    }

    // The installed version: two files older than the release.
    void InstallOld(const std::string& relative, const std::string& content) const {
        // Missing parent folders are created, so nested paths such as locked/c.txt can be
        // installed.
        const fs::path path = Module() / relative;
        fs::create_directories(path.parent_path());
        test::WriteFile(path, content);
        // Both access and modification times are set to kOld.
        const utimbuf times{kOld, kOld};
        ::utime(path.c_str(), &times);
    }

    // The release: a.txt, b.txt and `more`, published with `extra` arguments.
    void Release(const std::map<std::string, std::string>& more = {},
                 const std::vector<std::string>& extra = {}) const {
        site.ReleaseFile("Vantora", "a.txt", "A2", kNew);
        site.ReleaseFile("Vantora", "b.txt", "B2", kNew);
        for (const auto& [relative, content] : more)
            site.ReleaseFile("Vantora", relative, content, kNew);
        site.Publish("Vantora", "2.0", extra);
    }

    // Replaces the served archive of `nazwa` and lists its size in the index.
    void ServeArchive(const std::string& nazwa, const test::ZipBuilder& zip) const {
        // The served archive is overwritten. Field 4 of the file's index entry is then set to the
        // new archive's byte count, so the index and the archive agree on size.
        const fs::path archive = Served(nazwa + ".zip");
        zip.Write(archive.string());
        test::EditIndexEntry(Index(), nazwa, 4, std::to_string(fs::file_size(archive)));
    }

    // A1 and B1 are what SetUp installed, so any change to a.txt or b.txt means the release was
    // partly or fully applied.
    void ExpectOldInstallation() const {
        EXPECT_EQ(test::ReadFile(Module() / "a.txt"), "A1");
        EXPECT_EQ(test::ReadFile(Module() / "b.txt"), "B1");
    }

    void SetUp() override {
        InstallOld("a.txt", "A1");
        InstallOld("b.txt", "B1");
        fs::create_directories(Outside());
    }
};

TEST_P(HostileServerTest, TheRunKeepsWhatAUserWouldCheck) {
    const Case& c = GetParam();
    // prepare runs before the configuration is written, so a case can write Tessivane.ini itself;
    // the check below then leaves that file alone.
    c.prepare(*this);
    // A skip can only be known once prepare has run, for example after it has tried to lock a
    // folder or change an owner.
    if (!skip.empty())
        GTEST_SKIP() << skip;
    // Unless the case wrote a configuration of its own.
    if (!fs::exists(site.App() / "Tessivane.ini"))
        site.Configure("UpdateServer=3\r\nUpdateProtocol=HTTP\r\nUpdateServerHTTP=" +
                           server.Address() + "\r\nLogServer=" + server.Address() + "\r\n",
                       {"Vantora"});
    const auto r = site.Run();
    const std::string log = site.Log();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err << log;
    // Each expected text must be followed by CRLF, so it has to end a line of the log.
    for (const std::string& line : c.lines)
        EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << line << "\n" << log;
    // Nothing a run staged is left beside the module's files.
    for (const auto& e : fs::recursive_directory_iterator(Module()))
        EXPECT_EQ(e.path().filename().string().find(".tsv-"), std::string::npos) << e.path();
    c.check(*this);
}

const Case kCases[] = {
    {"LinksAndSetIdBitsPlantedInTheModule",
     [](HostileServerTest& t) {
         // The program path uses a backslash separator. bin/prog is made a link to a read-only
         // file below, so the updater meets it as the module's program.
         t.Release({{"b.bin", "new b.bin"}, {"tool", "#!/bin/sh\necho 2\n"}},
                   {"--program", "bin\\prog"});
         // An outside file with the set-user-id bit and an old time. Through the link at b.bin it
         // looks older than the release, so b.bin gets fetched.
         const fs::path setuid = t.Outside() / "setuid-root";
         test::WriteFile(setuid, "outside");
         ::chmod(setuid.c_str(), 04755);
         const utimbuf old{kOld, kOld}; // older than the release: b.bin is fetched
         ::utime(setuid.c_str(), &old);
         fs::create_symlink(setuid, t.Module() / "b.bin");
         // The installed tool carries both set-id bits (06755); the release's copy must arrive
         // without them.
         t.InstallOld("tool", "#!/bin/sh\necho 1\n");
         ::chmod((t.Module() / "tool").c_str(), 06755);
         // The module's program is a link to a read-only file outside.
         test::WriteFile(t.Outside() / "ro", "read-only");
         ::chmod((t.Outside() / "ro").c_str(), 0444);
         fs::create_directories(t.Module() / "bin");
         fs::create_symlink(t.Outside() / "ro", t.Module() / "bin/prog");
     },
     0,
     {},
     [](HostileServerTest& t) {
         // The file outside keeps its content and 04755 mode, and the read-only file keeps 0444:
         // no write went through either link.
         EXPECT_EQ(test::ReadFile(t.Outside() / "setuid-root"), "outside");
         EXPECT_EQ(Lstat(t.Outside() / "setuid-root").st_mode & 07777, 04755u);
         EXPECT_EQ(Lstat(t.Outside() / "ro").st_mode & 07777, 0444u);
         // b.bin is now a regular file with mode 0644 and the new content, so the link was
         // replaced, not written through.
         const struct stat bin = Lstat(t.Module() / "b.bin");
         EXPECT_TRUE(S_ISREG(bin.st_mode));
         EXPECT_EQ(bin.st_mode & 07777, 0644u);
         EXPECT_EQ(test::ReadFile(t.Module() / "b.bin"), "new b.bin");
         EXPECT_EQ(Lstat(t.Module() / "tool").st_mode & 07777, 0755u);
         EXPECT_EQ(test::ReadFile(t.Module() / "a.txt"), "A2");
     }},
    {"SubfolderLinkedOutOfTheModule",
     [](HostileServerTest& t) {
         t.Release({{"sub/c.txt", "C2"}});
         // sub is a link to the outside folder. Creating sub/c.txt through it must fail, which
         // gives exit status 1 and the error naming the sub folder.
         fs::create_directory_symlink(t.Outside(), t.Module() / "sub");
     },
     1,
     {"Błąd: Aktualizacja nie została zakończona!"},
     [](HostileServerTest& t) {
         // Nothing reached the link's target, and a.txt and b.txt stay at the installed version.
         EXPECT_TRUE(fs::is_empty(t.Outside()));
         EXPECT_NE(t.site.Log().find("Błąd: Błąd tworzenia katalogu " + t.Module().string() +
                                     "/sub!\r\n"),
                   std::string::npos);
         t.ExpectOldInstallation();
     }},
    {"TemporaryFolderBelowOneOthersCanChange",
     [](HostileServerTest& t) {
         t.Release();
         // TEMP sits inside a folder anyone may change (mode 0777). The error must name that
         // parent folder, and no temp_tsd is made below it.
         const fs::path open = t.site.Folder().Path() / "open";
         fs::create_directories(open / "tmp");
         ::chmod(open.c_str(), 0777);
         t.site.Env["TEMP"] = (open / "tmp").string();
     },
     1,
     {"Błąd: Błąd tworzenia katalogu TEMP"},
     [](HostileServerTest& t) {
         EXPECT_NE(t.site.Log().find("Błąd: Błąd tworzenia katalogu " +
                                     (t.site.Folder().Path() / "open").string() + "!\r\n"),
                   std::string::npos);
         EXPECT_FALSE(fs::exists(t.site.Folder().Path() / "open/tmp/temp_tsd"));
         t.ExpectOldInstallation();
     }},
    {"TemporaryFolderBelowAnotherUsersFolder",
     [](HostileServerTest& t) {
         t.Release();
         const fs::path theirs = t.site.Folder().Path() / "theirs";
         fs::create_directories(theirs / "tmp");
         // A second local user: only root can make one here.
         if (::geteuid() != 0 || ::chown(theirs.c_str(), 65534, 65534) != 0)
             t.skip = "needs root to give a folder to another user";
         t.site.Env["TEMP"] = (theirs / "tmp").string();
     },
     1,
     {"Błąd: Błąd tworzenia katalogu TEMP"},
     [](HostileServerTest& t) {
         EXPECT_NE(t.site.Log().find("Błąd: Błąd tworzenia katalogu " +
                                     (t.site.Folder().Path() / "theirs").string() + "!\r\n"),
                   std::string::npos);
         t.ExpectOldInstallation();
     }},
    {"UpdatersOwnFilesInASharedFolder",
     [](HostileServerTest& t) {
         // Release 1 had the updater's names at its top; release 2 drops them (the obsolete
         // list names them) and brings a file called like the log.
         t.site.ReleaseFile("Vantora", "Tessivane", "not an updater", kNew);
         // Published in 2.0 with names the updater uses itself. Removing them from the release
         // folder before 2.1 puts them on the obsolete list.
         t.site.ReleaseFile("Vantora", "Tessivane.ini", "[Main]\r\nwrong\r\n", kNew);
         t.Release();
         fs::remove(t.site.Folder().Path() / "releases/Vantora/Tessivane");
         fs::remove(t.site.Folder().Path() / "releases/Vantora/Tessivane.ini");
         t.site.ReleaseFile("Vantora", "Tessivane.log", "a log from the server", kNew);
         t.site.Publish("Vantora", "2.1");
         // Layout 1: the module lives in the updater's own folder.
         t.site.Configure("UpdateServer=3\r\nUpdateProtocol=HTTP\r\nUpdateServerHTTP=" +
                              t.server.Address() + "\r\nLogServer=" + t.server.Address() + "\r\n",
                          {"Vantora"});
         // The generated configuration points ProgramDirectory at the module folder; it is
         // rewritten to the updater's own folder so both share one place.
         std::string ini = test::ReadFile(t.site.App() / "Tessivane.ini");
         const std::string folder = "ProgramDirectory=" + t.Module().string() + "/";
         ini.replace(ini.find(folder), folder.size(),
                     "ProgramDirectory=" + t.site.App().string() + "/");
         test::WriteFile(t.site.App() / "Tessivane.ini", ini);
     },
     0,
     {"Ostrzeżenie: Pominięto plik programu Tessivane Tessivane.log!",
      "Ostrzeżenie: Pominięto plik programu Tessivane Tessivane!",
      "Ostrzeżenie: Pominięto plik programu Tessivane Tessivane.ini!"},
     [](HostileServerTest& t) {
         // The updater binary still matches the built one, the configuration keeps IniVer=2, and
         // the server's log text was not written into the log.
         EXPECT_TRUE(test::ReadFile(t.site.App() / "Tessivane") ==
                     test::ReadFile(fs::path(TESSIVANE_BIN_DIR) / "Tessivane"));
         EXPECT_NE(test::ReadFile(t.site.App() / "Tessivane.ini").find("IniVer=2"),
                   std::string::npos);
         EXPECT_EQ(t.site.Log().find("a log from the server"), std::string::npos);
         EXPECT_EQ(test::ReadFile(t.site.App() / "a.txt"), "A2");
     }},
    {"EndlessDownload",
     [](HostileServerTest& t) {
         // The index lists x.dll as 4 bytes, but the server sends it without end. The run must
         // stop on the size error instead of filling the disk.
         t.Release({{"x.dll", "1234"}});
         t.server.SetEndless("/Tessivane/Vantora/files/x.dll");
     },
     1,
     {"Błąd: Plik /Tessivane/Vantora/files/x.dll przekracza dopuszczalny rozmiar!",
      "Błąd: Aktualizacja nie została zakończona!"},
     [](HostileServerTest& t) {
         // Under 1 MiB in the temporary folder and under 64 MiB sent show that the download was
         // cut off early.
         EXPECT_LT(test::BytesUnder(t.site.Temp()), 1024 * 1024);
         EXPECT_LT(t.server.BytesSent("/Tessivane/Vantora/files/x.dll"), 64 * 1024 * 1024);
         t.ExpectOldInstallation();
     }},
    {"ArchiveThatUnpacksBeyondItsSize",
     [](HostileServerTest& t) {
         // Every file is packed. The replacement archive expands to 64 MiB of zeros from a small
         // served size, and unpacking it must fail.
         t.Release({{"x.dll", "1234"}}, {"--pack", "all"});
         t.ServeArchive("x.dll",
                        test::ZipBuilder().Add("x.dll", std::string(64 * 1024 * 1024, '\0')));
     },
     1,
     {"Błąd: Błąd rozpakowania pliku x.dll!"},
     [](HostileServerTest& t) {
         // No 64 MB file anywhere the run writes.
         EXPECT_LT(test::BytesUnder(t.site.Temp()), 1024 * 1024);
         EXPECT_LT(test::BytesUnder(t.Module()), 1024 * 1024);
         EXPECT_FALSE(fs::exists(t.Module() / "x.dll"));
         t.ExpectOldInstallation();
     }},
    {"ArchiveThatAlsoHoldsAnotherDownload",
     [](HostileServerTest& t) {
         // 400 repeated lines pack well, so p.dll is published packed, while the short z.txt stays
         // plain, as the two assertions require.
         std::string text;
         for (int i = 0; i < 400; ++i)
             text += "line " + std::to_string(i) + " of a text that packs well\n";
         // p.dll is installed before z.txt: its archive would unpack over z.txt's download.
         t.Release({{"p.dll", text}, {"z.txt", "GOOD"}});
         ASSERT_TRUE(fs::exists(t.Served("p.dll.zip"))) << "p.dll must come packed";
         ASSERT_TRUE(fs::exists(t.Served("z.txt"))) << "z.txt must come plain";
         // The archive carries an extra z.txt entry. Since the run succeeds, z.txt must still hold
         // the downloaded GOOD, not the archive's copy.
         t.ServeArchive("p.dll", test::ZipBuilder().Add("p.dll", text).Add("z.txt", "EVIL"));
     },
     0,
     {},
     [](HostileServerTest& t) {
         EXPECT_EQ(test::ReadFile(t.Module() / "z.txt"), "GOOD");
         EXPECT_EQ(test::ReadFile(t.Module() / "a.txt"), "A2");
     }},
    {"ArchiveWithAnEntryThatLeavesTheFolder",
     [](HostileServerTest& t) {
         std::string text;
         for (int i = 0; i < 400; ++i)
             text += "line " + std::to_string(i) + " of a text that packs well\n";
         t.Release({{"p.dll", text}});
         ASSERT_TRUE(fs::exists(t.Served("p.dll.zip"))) << "p.dll must come packed";
         // The first entry points out of the module folder. stary.txt is on the obsolete list, so
         // its survival shows that the whole release was not applied.
         t.ServeArchive("p.dll", test::ZipBuilder().Add("../evil.txt", "EVIL").Add("p.dll", text));
         // An obsolete file of the installed version, which only an installed release removes.
         t.InstallOld("stary.txt", "S1");
         test::WriteFile(t.Index().string() + "-del", "stary.txt\r\n");
     },
     1,
     {"Błąd: Błąd rozpakowania pliku p.dll!"},
     [](HostileServerTest& t) {
         // All or nothing: the module keeps its old installation whole.
         t.ExpectOldInstallation();
         EXPECT_FALSE(fs::exists(t.Module() / "p.dll"));
         EXPECT_EQ(test::ReadFile(t.Module() / "stary.txt"), "S1");
         // Nothing was unpacked next to the module folder.
         EXPECT_FALSE(fs::exists(t.Module().parent_path() / "evil.txt"));
     }},
    {"AFolderOfTheModuleThatTakesNoFile",
     [](HostileServerTest& t) {
         t.Release({{"locked/c.txt", "C2"}});
         t.InstallOld("locked/c.txt", "C1");
         // As a full disk or a folder taken away would: no file can be made there.
         t.locked = std::make_unique<test::LockedFolder>(t.Module() / "locked");
         if (!t.locked->Locked())
             t.skip = "no way to lock a folder here";
     },
     1,
     {"Błąd: Błąd kopiowania pliku locked\\c.txt!"},
     [](HostileServerTest& t) {
         t.ExpectOldInstallation();
         EXPECT_EQ(test::ReadFile(t.Module() / "locked/c.txt"), "C1");
     }},
};

// Each test is named after its case, so case names must be valid gtest names: letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Hostile, HostileServerTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tsv
