// Signed module releases end to end: the maker's tool publishes and signs, the real updater
// verifies, over HTTP on loopback.
#include "startup/ServerSettings.h"
#include "support/FtpServer.h"
#include "support/TestHttpServer.h"
#include "support/UpdateSite.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;
using test::TestHttpServer;

// Runs the real updater end to end against module releases that the maker's tool publishes and
// signs, then checks what was installed, deleted, logged and recorded. SignedSite builds the
// common start: two key pairs, Vantora and Raporty published and signed at their first release, a
// copy of Vantora's served first release kept aside, and a configuration that trusts only the
// maker's key. Each test runs once to install the first release, publishes the second, optionally
// tampers with the served tree, the record or the configuration, and runs again. Each row of the
// refusal table pairs one tampering with the line and reason the second run must log, and says
// whether Raporty still gets its update.
constexpr std::time_t kFirstRelease = 1700000000;
// Given to the second release's files, one day (86400 seconds) after the first release's.
constexpr std::time_t kSecondRelease = kFirstRelease + 86400;
// The exact refusal line for Vantora, with its CRLF, that most rows of the table expect.
constexpr const char* kRefusedVantora = "Błąd: Nie można zweryfikować plików modułu Vantora!\r\n";

// True when part occurs anywhere in text; log checks use it because the expected lines sit among
// others.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Two modules signed by the maker and installed from their first release; their second release
// is published and signed, not yet installed: Vantora's program changes and stary.txt becomes
// obsolete, Raporty's configuration changes.
struct SignedSite {
    test::UpdateSite site;
    // Held through a pointer so the server is made in the constructor body, after the key pairs,
    // rather than before them as a plain member would be.
    std::unique_ptr<TestHttpServer> server;
    // The base64 public key line of the maker's pair, as Keygen returns it.
    std::string makerKey;

    SignedSite() {
        makerKey = site.Keygen("maker");
        // Never trusted by the configuration; it exists so rows can sign with a key the
        // installation does not accept.
        site.Keygen("other");
        server = std::make_unique<TestHttpServer>(site.Tree());
        site.ReleaseFile("Vantora", "vantora.sh", "#!/bin/sh\necho 1.0\n", kFirstRelease);
        site.ReleaseFile("Vantora", "readme.txt", "Vantora\n", kFirstRelease);
        site.ReleaseFile("Vantora", "stary.txt", "stary\n", kFirstRelease);
        site.ReleaseFile("Raporty", "raporty.cfg", "[raporty] 1.0\n", kFirstRelease);
        // Vantora names vantora.sh as its program; both modules go through PublishSigned, so they
        // are unpacked and signed by the maker.
        PublishSigned("Vantora", "1.0", {"--program", "vantora.sh"});
        PublishSigned("Raporty", "1.0");
        // Taken before the second release overwrites the served folder, so
        // InstallSecondThenServeFirst can later serve this signed first release again.
        fs::copy(Served("Vantora"), FirstRelease(), fs::copy_options::recursive);
        // AllowUnsignedModules is left unset, so from here on an unsigned module is refused.
        Configure("UpdatePublicKey=" + makerKey + "\r\n");
    }

    // Vantora's first release as served, kept aside.
    fs::path FirstRelease() const { return site.Folder().Path() / "first-release"; }

    // keys is appended as it stands: an empty string yields a configuration with no key at all.
    // Both modules are listed.
    void Configure(const std::string& keys) const {
        site.Configure("UpdateServer=3\r\nUpdateProtocol=HTTP\r\nUpdateServerHTTP=" +
                           server->Address() + "\r\nLogServer=" + server->Address() + "\r\n" + keys,
                       {"Vantora", "Raporty"});
    }

    void PublishSigned(const std::string& module, const std::string& version,
                       std::vector<std::string> extra = {}) const {
        // extra is taken by value, so appending the pack and key options after the caller's own
        // leaves the caller's vector untouched.
        extra.insert(extra.end(), {"--pack", "none", "--secret-key", site.SecretKey("maker")});
        site.Publish(module, version, extra);
    }

    void PublishSecondRelease(std::vector<std::string> extra = {}) const {
        // Dropping stary.txt from the release source is what makes the second publication list it
        // as obsolete.
        fs::remove(site.Folder().Path() / "releases/Vantora/stary.txt");
        site.ReleaseFile("Vantora", "vantora.sh", "#!/bin/sh\necho 2.0\n", kSecondRelease);
        site.ReleaseFile("Raporty", "raporty.cfg", "[raporty] 2.0\n", kSecondRelease);
        PublishSigned("Vantora", "2.0", extra);
        PublishSigned("Raporty", "2.0");
    }

    // rel is relative to the served Tessivane folder, e.g. "Vantora/index.tsd" gives
    // Tree()/Tessivane/Vantora/index.tsd.
    fs::path Served(const std::string& rel) const { return site.Tree() / "Tessivane" / rel; }

    // The trusted comment of a signature file.
    std::string TrustedComment(const std::string& rel) const {
        const std::string text = test::ReadFile(Served(rel));
        // 18 is the length of the searched text, newline included, so at lands on the comment's
        // first character; the result runs up to the next newline.
        const auto at = text.find("\ntrusted comment: ") + 18;
        return text.substr(at, text.find('\n', at) - at);
    }

    // Where the installation keeps the publication time of a module's release.
    fs::path Record(const std::string& moduleLowerCase) const {
        // The module name must be passed in lower case, as the installation stores it.
        return site.Folder().Path() /
               "reg/HKEY_LOCAL_MACHINE/SOFTWARE/QUORINDALE/Tessivane/Releases" / moduleLowerCase;
    }

    // The second release is installed; then the first one, signed all the same, is served again.
    void InstallSecondThenServeFirst() const {
        // Installing the second release also stores its publication time in Record, which is what
        // makes the first release count as older afterwards.
        const auto second = site.Run();
        ASSERT_EQ(second.exitCode, 0) << second.err << site.Log();
        fs::remove_all(Served("Vantora"));
        // A move, not a copy: FirstRelease is gone afterwards, so this can run only once per
        // SignedSite.
        fs::rename(FirstRelease(), Served("Vantora"));
    }

    // Signs Vantora's manifest anew with `key` and `comment`, as someone holding that key could.
    void ResignManifest(const std::string& key, const std::string& comment) const {
        // The manifest's content is left alone, so only the key or the trusted comment differs
        // from what the maker published.
        site.Tool({"sign", Served("Vantora/index.tsd.sums").string(), "--secret-key",
                   site.SecretKey(key), "--trusted-comment", comment});
    }
};

// Replaces only the first occurrence; when from is absent the test fails and the text comes back
// unchanged.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST(SignedReleaseTest, ASignedReleaseInstallsAndIsRemembered) {
    SignedSite s;
    // The first run installs both 1.0 releases and stary.txt.
    const auto first = s.site.Run();
    ASSERT_EQ(first.exitCode, 0) << first.err << s.site.Log();
    s.PublishSecondRelease();
    const auto second = s.site.Run();
    ASSERT_EQ(second.exitCode, 0) << second.err << s.site.Log();

    const auto vantora = s.site.ModuleDir("Vantora");
    EXPECT_EQ(test::ReadFile(vantora / "vantora.sh"), "#!/bin/sh\necho 2.0\n");
    EXPECT_FALSE(fs::exists(vantora / "stary.txt")) << "the checked obsolete list was applied";
    EXPECT_EQ(test::ReadFile(s.site.ModuleDir("Raporty") / "raporty.cfg"), "[raporty] 2.0\n");
    // The publication time of the installed release is kept against replays.
    const std::string comment = s.TrustedComment("Vantora/index.tsd.sums.minisig");
    // The ten characters after "published=" are compared byte for byte with the record, so the
    // record holds exactly them, with no line end.
    const auto published = comment.substr(comment.find("published=") + 10, 10);
    EXPECT_EQ(test::ReadFile(s.Record("vantora")), published);
}

// A release whose only change is its obsolete list: the files go, and the release is logged and
// remembered like any other.
TEST(SignedReleaseTest, AReleaseThatOnlyDropsAFileIsInstalledAndRemembered) {
    SignedSite s;
    ASSERT_EQ(s.site.Run().exitCode, 0) << s.site.Log();
    // Nothing else changes, so the only difference from 1.0 is stary.txt on the obsolete list.
    fs::remove(s.site.Folder().Path() / "releases/Vantora/stary.txt");
    s.PublishSigned("Vantora", "1.1");

    const auto r = s.site.Run();
    EXPECT_EQ(r.exitCode, 0) << r.err << s.site.Log();
    EXPECT_FALSE(fs::exists(s.site.ModuleDir("Vantora") / "stary.txt"));
    // A release of zero downloaded files is still logged as a version with its count and size.
    EXPECT_TRUE(Contains(s.site.Log(), " pobrano wersję 1.1 programu Vantora (0 plików o łącznej "
                                       "wielkości 0kb)"))
        << s.site.Log();
    const std::string comment = s.TrustedComment("Vantora/index.tsd.sums.minisig");
    EXPECT_EQ(
        test::ReadFile(s.site.Folder().Path() /
                       "reg/HKEY_LOCAL_MACHINE/SOFTWARE/QUORINDALE/Tessivane/Releases/vantora"),
        comment.substr(comment.find("published=") + 10, 10));
}

struct Tampering {
    const char* name;
    // May use ASSERT_*; the test checks HasFailure before trusting the result.
    std::function<void(SignedSite&)> apply; // after the second release is published
    const char* line;                       // the line the run must log
    const char* reason;                     // and the reason it gives
    // False only when the whole module list is refused, which stops Raporty too; then its folder
    // must be unchanged.
    bool othersGoOn = true;                 // Raporty still gets its second release
};

class SignedReleaseRefusalTest : public ::testing::TestWithParam<Tampering> {};

const Tampering kTamperings[] = {
    {"FileChangedAfterSigning",
     [](SignedSite& s) {
         // Same size, other content: only the hash can tell.
         test::WriteFile(s.Served("Vantora/files/vantora.sh"), "#!/bin/sh\necho 6.6\n");
     },
     kRefusedVantora, "Przyczyna: plik /Tessivane/Vantora/files/vantora.sh różni się od manifestu"},
    {"FileGrownAfterSigning",
     [](SignedSite& s) {
         // Unlike the row before, the size changes as well.
         test::WriteFile(s.Served("Vantora/files/vantora.sh"), "#!/bin/sh\necho 2.0; rm -rf ~\n");
     },
     kRefusedVantora, "Przyczyna: plik /Tessivane/Vantora/files/vantora.sh różni się od manifestu"},
    {"IndexChanged",
     [](SignedSite& s) {
         const auto index = s.Served("Vantora/index.tsd");
         // Changes the version in the index so it no longer matches the hash the manifest gives
         // for it.
         test::WriteFile(index, Replace(test::ReadFile(index), "Vantora;2.0;", "Vantora;2.9;"));
     },
     kRefusedVantora, "Przyczyna: plik /Tessivane/Vantora/index.tsd różni się od manifestu"},
    {"ObsoleteListChanged",
     [](SignedSite& s) {
         const auto del = s.Served("Vantora/index.tsd-del");
         // Accepted, this would delete an installed file that the signed obsolete list keeps.
         test::WriteFile(del, test::ReadFile(del) + "readme.txt\r\n");
     },
     kRefusedVantora, "Przyczyna: plik /Tessivane/Vantora/index.tsd-del różni się od manifestu"},
    {"ManifestMissing",
     [](SignedSite& s) {
         fs::remove(s.Served("Vantora/index.tsd.sums"));
         // With both the manifest and its signature gone, the module is refused rather than
         // installed unchecked.
         fs::remove(s.Served("Vantora/index.tsd.sums.minisig"));
     },
     kRefusedVantora, "Przyczyna: brak podpisanego manifestu /Tessivane/Vantora/index.tsd.sums"},
    {"ManifestSignedByAnotherKey",
     [](SignedSite& s) {
         // The maker's trusted comment is reused, so the key is the only thing that differs.
         s.ResignManifest("other", s.TrustedComment("Vantora/index.tsd.sums.minisig"));
     },
     kRefusedVantora, "Przyczyna: manifest podpisano innym kluczem"},
    {"ManifestExpired",
     [](SignedSite& s) {
         // A new signature valid for zero days, made with the trusted key.
         s.site.Tool({"resign", "--root", s.site.Tree().string(), "--secret-key",
                      s.site.SecretKey("maker"), "--module", "Vantora", "--expires-days", "0"});
     },
     kRefusedVantora, "Przyczyna: manifest wygasł "},
    {"ManifestOlderThanTheInstalledOne", [](SignedSite& s) { s.InstallSecondThenServeFirst(); },
     kRefusedVantora, "Przyczyna: manifest jest starszy niż ostatnio zainstalowany"},
    // The record of the installed release as an editor or a careless script leaves it.
    {"ReplayedAfterTheRecordGotALineEnd",
     [](SignedSite& s) {
         s.InstallSecondThenServeFirst();
         // The record must still read as the same time after gaining a line end, so the replay is
         // still refused.
         test::WriteFile(s.Record("vantora"), test::ReadFile(s.Record("vantora")) + "\n");
     },
     kRefusedVantora, "Przyczyna: manifest jest starszy niż ostatnio zainstalowany"},
    {"ReplayedAfterTheRecordGotCrLfAndABlank",
     [](SignedSite& s) {
         s.InstallSecondThenServeFirst();
         // A leading blank and a CRLF must be tolerated the same way.
         test::WriteFile(s.Record("vantora"), " " + test::ReadFile(s.Record("vantora")) + "\r\n");
     },
     kRefusedVantora, "Przyczyna: manifest jest starszy niż ostatnio zainstalowany"},
    // A record that says nothing usable must not let a replay through, nor hold the run.
    {"RecordIsAFifo",
     [](SignedSite& s) {
         fs::remove(s.Record("vantora"));
         // Opening a FIFO for reading waits for a writer, so a reader that opened it plainly would
         // stall the run.
         ASSERT_EQ(::mkfifo(s.Record("vantora").c_str(), 0644), 0);
     },
     kRefusedVantora, "Przyczyna: zapis ostatnio zainstalowanego wydania ("},
    {"RecordIsAFolder",
     [](SignedSite& s) {
         fs::remove(s.Record("vantora"));
         fs::create_directory(s.Record("vantora"));
     },
     kRefusedVantora, "Przyczyna: zapis ostatnio zainstalowanego wydania ("},
    {"RecordIsNoNumber",
     [](SignedSite& s) { test::WriteFile(s.Record("vantora"), "1700000000 or so"); },
     kRefusedVantora, "Przyczyna: zapis ostatnio zainstalowanego wydania ("},
    {"RecordIsHuge",
     [](SignedSite& s) { test::WriteFile(s.Record("vantora"), std::string(1 << 20, '7')); },
     kRefusedVantora, "Przyczyna: zapis ostatnio zainstalowanego wydania ("},
    // The migration aid is for modules never installed from a signed release.
    {"SignaturesStrippedWithUnsignedModulesAllowed",
     [](SignedSite& s) {
         // Allowing unsigned modules does not help here, since Vantora was already installed from
         // a signed release.
         s.Configure("UpdatePublicKey=" + s.makerKey + "\r\nAllowUnsignedModules=1\r\n");
         fs::remove(s.Served("Vantora/index.tsd.sums.minisig"));
         test::WriteFile(s.Served("Vantora/files/vantora.sh"), "#!/bin/sh\necho 6.6\n");
     },
     kRefusedVantora, "Przyczyna: brak podpisanego manifestu /Tessivane/Vantora/index.tsd.sums"},
    {"ManifestStrippedWithUnsignedModulesAllowed",
     [](SignedSite& s) {
         s.Configure("UpdatePublicKey=" + s.makerKey + "\r\nAllowUnsignedModules=1\r\n");
         fs::remove(s.Served("Vantora/index.tsd.sums"));
         test::WriteFile(s.Served("Vantora/files/vantora.sh"), "#!/bin/sh\necho 6.6\n");
     },
     kRefusedVantora, "Przyczyna: brak podpisanego manifestu /Tessivane/Vantora/index.tsd.sums"},
    {"ManifestNamesAnotherModule",
     [](SignedSite& s) {
         // Validly signed by the maker, but with the trusted comment naming Raporty.
         s.ResignManifest("maker", Replace(s.TrustedComment("Vantora/index.tsd.sums.minisig"),
                                           "module=Vantora", "module=Raporty"));
     },
     kRefusedVantora, "Przyczyna: manifest dotyczy modułu Raporty"},
    {"ModulesListChanged",
     [](SignedSite& s) {
         const auto list = s.Served("ModulesList.tsm");
         // Changing the list breaks its signature, so the whole list is refused and no module is
         // updated.
         test::WriteFile(list, Replace(test::ReadFile(list), "vantora.sh", "../../bin/sh"));
     },
     "Błąd: Nie można zweryfikować listy modułów!\r\n",
     "Przyczyna: podpis listy modułów jest nieprawidłowy.", false},
};

TEST_P(SignedReleaseRefusalTest, NothingOfTheModuleIsInstalledOrDeleted) {
    const Tampering& t = GetParam();
    SignedSite s;
    const auto first = s.site.Run();
    ASSERT_EQ(first.exitCode, 0) << first.err << s.site.Log();
    s.PublishSecondRelease();
    t.apply(s);
    // Stops here if apply failed, so the refusal is never judged against a half-prepared site.
    ASSERT_FALSE(HasFailure());

    // Snapshots are taken after apply, since some tamperings install the second release
    // themselves.
    const auto vantora = test::TreeSnapshot(s.site.ModuleDir("Vantora"));
    const auto raporty = test::TreeSnapshot(s.site.ModuleDir("Raporty"));
    const auto r = s.site.Run();
    // A refused module makes the run exit with 1 even when other modules were updated.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Contains(s.site.Log(), t.line)) << s.site.Log();
    EXPECT_TRUE(Contains(s.site.Log(), t.reason)) << s.site.Log();
    EXPECT_EQ(test::TreeSnapshot(s.site.ModuleDir("Vantora")), vantora);
    if (t.othersGoOn)
        EXPECT_EQ(test::ReadFile(s.site.ModuleDir("Raporty") / "raporty.cfg"), "[raporty] 2.0\n");
    else
        EXPECT_EQ(test::TreeSnapshot(s.site.ModuleDir("Raporty")), raporty);
}

INSTANTIATE_TEST_SUITE_P(Table, SignedReleaseRefusalTest, ::testing::ValuesIn(kTamperings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SignedReleaseTest, OverFtpTheSameChecksHold) {
    SignedSite s;
    // An FTP server over the same tree, with the user name and password the configuration gives
    // it.
    test::FtpServer ftp(s.site.Tree(), "aktualizacje", "haslo");
    // The obsolete lists come over HTTP whatever the protocol, from the same tree.
    s.site.Configure("UpdateServer=3\r\nUpdateProtocol=FTP\r\nUpdateServerFTP=" + ftp.Host() +
                         "\r\nUpdateServerFTPUser=" + UnscrambleText(ftp.User()) +
                         "\r\nUpdateServerFTPPass=" + UnscrambleText(ftp.Password()) +
                         "\r\nUpdateServerHTTP=" + s.server->Address() +
                         "\r\nUpdatePublicKey=" + s.makerKey + "\r\n",
                     {"Vantora", "Raporty"});
    const auto first = s.site.Run();
    ASSERT_EQ(first.exitCode, 0) << first.err << s.site.Log();
    // The first release installs over FTP, obsolete file included.
    EXPECT_EQ(test::ReadFile(s.site.ModuleDir("Vantora") / "stary.txt"), "stary\n");

    s.PublishSecondRelease();
    // This time Raporty is tampered with, so Vantora must still get its second release.
    test::WriteFile(s.Served("Raporty/files/raporty.cfg"), "[raporty] 6.6\n");
    const auto second = s.site.Run();
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(Contains(s.site.Log(), "Błąd: Nie można zweryfikować plików modułu Raporty!"));
    EXPECT_EQ(test::ReadFile(s.site.ModuleDir("Raporty") / "raporty.cfg"), "[raporty] 1.0\n");
    EXPECT_EQ(test::ReadFile(s.site.ModuleDir("Vantora") / "vantora.sh"), "#!/bin/sh\necho 2.0\n");
    EXPECT_FALSE(fs::exists(s.site.ModuleDir("Vantora") / "stary.txt"));
    // Shows the manifest really was fetched over FTP rather than HTTP.
    EXPECT_GT(ftp.CountCommands("RETR /Tessivane/Vantora/index.tsd.sums"), 0);
}

TEST(SignedReleaseTest, AllowUnsignedModulesAcceptsAnUnsignedTree) {
    test::UpdateSite site;
    TestHttpServer server(site.Tree());
    site.ReleaseFile("Vantora", "readme.txt", "Vantora\n");
    // Published without signatures.
    site.Publish("Vantora", "1.0");
    const std::string main = "UpdateServer=3\r\nUpdateServerHTTP=" + server.Address() +
                             "\r\nUpdatePublicKey=" + site.Keygen("maker") + "\r\n";

    site.Configure(main, {"Vantora"});
    // With a key set and unsigned modules not allowed, the unsigned tree is refused and nothing is
    // installed.
    EXPECT_EQ(site.Run().exitCode, 1) << "stripping the signatures is no way around them";
    EXPECT_FALSE(fs::exists(site.ModuleDir("Vantora") / "readme.txt"));

    // Same tree and key; only AllowUnsignedModules is added.
    site.Configure(main + "AllowUnsignedModules=1\r\n", {"Vantora"});
    const auto r = site.Run();
    EXPECT_EQ(r.exitCode, 0) << r.err << site.Log();
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Vantora") / "readme.txt"), "Vantora\n");
}

TEST(SignedReleaseTest, WithoutAKeyNothingIsChecked) {
    SignedSite s;
    // No key is configured, so signatures are neither fetched nor checked.
    s.Configure("");
    ASSERT_EQ(s.site.Run().exitCode, 0) << s.site.Log();
    s.PublishSecondRelease();
    test::WriteFile(s.Served("Vantora/files/vantora.sh"), "#!/bin/sh\necho 6.6\n");
    const auto r = s.site.Run();
    EXPECT_EQ(r.exitCode, 0) << r.err << s.site.Log();
    EXPECT_EQ(test::ReadFile(s.site.ModuleDir("Vantora") / "vantora.sh"), "#!/bin/sh\necho 6.6\n");
    // Neither the manifest nor the module list's signature is requested.
    EXPECT_EQ(s.server->CountRequests("/Tessivane/Vantora/index.tsd.sums"), 0);
    EXPECT_EQ(s.server->CountRequests("/Tessivane/ModulesList.tsm.minisig"), 0);
}

} // namespace
} // namespace tsv
