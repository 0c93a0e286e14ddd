// The updater's hand-over to a newer, signed copy of itself: the real executable against a tree
// that the maker's tool publishes, over HTTP on loopback.
#include "platform/Processes.h"
#include "support/RunProcess.h"
#include "support/TestHttpServer.h"
#include "support/UpdateSite.h"
#include "support/ZipBuilder.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace tsv {
namespace {

namespace fs = std::filesystem;
using test::TestHttpServer;

constexpr const char* kUnverified =
    "Ostrzeżenie: Nie można zweryfikować nowej wersji programu Tessivane!";
// Would leave a trace beside itself if it were ever started.
constexpr const char* kScriptUpdater = "#!/bin/sh\ntouch \"$0.ran\"\n";

unsigned Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string Tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(TESSIVANE_BIN_DIR) + "/tessivane-server"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = test::RunProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

struct SelfUpdateTest : ::testing::Test {
    test::UpdateSite site;
    TestHttpServer server{site.Tree()};
    std::string makerKey;

    void SetUp() override {
        site.ReleaseFile("Vantora", "readme.txt", "Vantora 2.0\n");
        site.Publish("Vantora", "2.0");
        makerKey = Keygen("maker");
    }

    // The updater's own processes may outlive a failed test; none may outlive the test.
    void TearDown() override {
        for (const int pid : UpdaterProcesses())
            ::kill(pid, SIGKILL);
    }

    fs::path Keys() const { return site.Folder().Path() / "keys"; }

    // A key pair made with the maker's tool; returns the base64 line of its public key.
    std::string Keygen(const std::string& name) const {
        fs::create_directories(Keys());
        const auto out = Tool({"keygen", "--secret-key", (Keys() / (name + ".key")).string(),
                               "--public-key", (Keys() / (name + ".pub")).string()});
        const auto at = out.find("public key: ");
        EXPECT_NE(at, std::string::npos) << out;
        return out.substr(at + 12, out.find('\n', at) - at - 12);
    }

    void PublishUpdater(const std::string& version, const fs::path& binary,
                        const std::string& key = "maker") const {
        Tool({"publish-updater", "--root", site.Tree().string(), "--version", version, "--binary",
              binary.string(), "--secret-key", (Keys() / (key + ".key")).string()});
    }

    fs::path ScriptUpdater() const { return site.Folder().Write("script-updater", kScriptUpdater); }
    fs::path Archive() const { return site.Tree() / "Tessivane/Tessivane.zip"; }
    fs::path Signature() const { return site.Tree() / "Tessivane/Tessivane.zip.minisig"; }

    // The module's release is published unsigned: these tests are about the updater's own
    // archive, which is verified whatever the modules' releases are.
    void Configure(const std::string& publicKey) const {
        site.Configure("UpdateServer=3\r\nUpdateProtocol=HTTP\r\nUpdateServerHTTP=" +
                           server.Address() + "\r\nLogServer=" + server.Address() + "\r\n" +
                           (publicKey.empty() ? ""
                                              : "UpdatePublicKey=" + publicKey +
                                                    "\r\nAllowUnsignedModules=1\r\n"),
                       {"Vantora"});
    }

    // Processes whose executable lies in the test's folder.
    std::vector<int> UpdaterProcesses() const {
        std::vector<int> pids;
        const std::string folder = site.Folder().Dir();
        for (const auto& p : platform::ListProcesses())
            if (p.ExePath.starts_with(folder))
                pids.push_back(p.Pid);
        return pids;
    }

    bool ModuleUpdated() const { return fs::exists(site.ModuleDir("Vantora") / "readme.txt"); }

    int ReportsSubmitted() const { return server.CountRequests("/Tessivane/log.php"); }
};

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

TEST_F(SelfUpdateTest, SignedNewerUpdaterTakesOverAndIsTidiedAwayNextTime) {
    const fs::path published = fs::path(TESSIVANE_BIN_DIR) / "Tessivane";
    PublishUpdater("1.05", published);
    Configure(makerKey);
    // The installed build differs from the published one (trailing bytes do not matter to the
    // loader), and its mode is not the one the replacement must give.
    const auto installed = site.App() / "Tessivane";
    std::ofstream(installed, std::ios::binary | std::ios::app) << "older build";
    fs::permissions(installed, fs::perms::owner_all);

    const auto r = site.Run();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string moduleLine = " pobrano wersję 2.0 programu Vantora (";
    ASSERT_TRUE(
        WaitUntil([&] { return UpdaterProcesses().empty() && Contains(site.Log(), moduleLine); },
                  std::chrono::seconds(120)))
        << site.Log();

    EXPECT_TRUE(test::ReadFile(installed) == test::ReadFile(published))
        << "the new copy takes the regular name";
    EXPECT_EQ(Mode(installed), 0755u);
    EXPECT_TRUE(fs::exists(site.App() / "_Tessivane"));
    EXPECT_EQ(test::ReadFile(site.ModuleDir("Vantora") / "readme.txt"), "Vantora 2.0\n");
    EXPECT_FALSE(Contains(site.Log(), "Ostrzeżenie")) << site.Log();
    EXPECT_EQ(ReportsSubmitted(), 1);
    EXPECT_EQ(server.CountRequests("/Tessivane/Update.ver"), 1)
        << "the new copy does not look for an updater itself";

    // The replaced updater is the published build, whose own version is 1.00.
    site.Folder().Write("tree/Tessivane/Update.ver", "1.00\r\n0\r\n");
    const auto next = site.Run();
    EXPECT_EQ(next.exitCode, 0) << next.err << site.Log();
    EXPECT_FALSE(fs::exists(site.App() / "_Tessivane"));
    EXPECT_TRUE(UpdaterProcesses().empty());
}

// Ways in which the offered updater cannot be vouched for; each leaves the running updater in
// charge.
struct Unverifiable {
    const char* name;
    std::function<void(SelfUpdateTest&)> prepare; // leaves the tree offering 1.05
    bool configureKey = true;
    bool otherKey = false;
};

void PrintTo(const Unverifiable& c, std::ostream* os) {
    *os << c.name;
}

struct UnverifiableTest : SelfUpdateTest, ::testing::WithParamInterface<Unverifiable> {};

TEST_P(UnverifiableTest, RunningUpdaterStaysInCharge) {
    GetParam().prepare(*this);
    Configure(!GetParam().configureKey ? "" : GetParam().otherKey ? Keygen("other") : makerKey);
    const auto before = test::ReadFile(site.App() / "Tessivane");

    const auto r = site.Run();
    EXPECT_EQ(r.exitCode, 0) << r.err << site.Log();
    EXPECT_TRUE(Contains(site.Log(), std::string(kUnverified) + "\r\n")) << site.Log();
    EXPECT_TRUE(ModuleUpdated());
    EXPECT_EQ(ReportsSubmitted(), 1);
    EXPECT_FALSE(fs::exists(site.App() / "_Tessivane")) << "nothing is unpacked";
    EXPECT_FALSE(fs::exists(site.App() / "readme.txt"));
    EXPECT_TRUE(test::ReadFile(site.App() / "Tessivane") == before);
    EXPECT_TRUE(UpdaterProcesses().empty());
}

INSTANTIATE_TEST_SUITE_P(
    SelfUpdate, UnverifiableTest,
    ::testing::Values(
        Unverifiable{"ArchiveChangedAfterSigning",
                     [](SelfUpdateTest& t) {
                         t.PublishUpdater("1.05", t.ScriptUpdater());
                         test::ZipBuilder().Add("_Tessivane", "#!/bin/sh\n").Write(t.Archive());
                     }},
        // An old signed archive replayed under a newer Update.ver.
        Unverifiable{"SignatureOfAnotherVersion",
                     [](SelfUpdateTest& t) {
                         t.PublishUpdater("1.04", t.ScriptUpdater());
                         const auto zip = test::ReadFile(t.Archive());
                         const auto sig = test::ReadFile(t.Signature());
                         t.PublishUpdater("1.05", t.ScriptUpdater());
                         test::WriteFile(t.Archive(), zip);
                         test::WriteFile(t.Signature(), sig);
                     }},
        Unverifiable{"MissingSignature",
                     [](SelfUpdateTest& t) {
                         t.PublishUpdater("1.05", t.ScriptUpdater());
                         fs::remove(t.Signature());
                     }},
        Unverifiable{"SignedArchiveWithoutUpdater",
                     [](SelfUpdateTest& t) {
                         t.PublishUpdater("1.05", t.ScriptUpdater());
                         test::ZipBuilder().Add("readme.txt", "not an updater").Write(t.Archive());
                         Tool({"sign", t.Archive().string(), "--secret-key",
                               (t.Keys() / "maker.key").string(), "--trusted-comment",
                               "version=1.05"});
                     }},
        Unverifiable{"KeyOfAnotherMaker",
                     [](SelfUpdateTest& t) { t.PublishUpdater("1.05", t.ScriptUpdater()); }, true,
                     true},
        Unverifiable{"NoKeyConfigured",
                     [](SelfUpdateTest& t) { t.PublishUpdater("1.05", t.ScriptUpdater()); },
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// "selfupdate" only brings the copy beside the updater: with a newer updater offered the one
// from the archive, without one a copy of the running updater.
struct SelfUpdateMode {
    const char* name;
    bool newerOffered;
};

void PrintTo(const SelfUpdateMode& c, std::ostream* os) {
    *os << c.name;
}

struct SelfUpdateModeTest : SelfUpdateTest, ::testing::WithParamInterface<SelfUpdateMode> {};

TEST_P(SelfUpdateModeTest, PreparesTheCopyAndUpdatesNothing) {
    if (GetParam().newerOffered)
        PublishUpdater("1.05", ScriptUpdater());
    Configure(makerKey);
    const auto expected = GetParam().newerOffered ? std::string(kScriptUpdater)
                                                  : test::ReadFile(site.App() / "Tessivane");

    // A started copy would inherit the output pipes, so Run() returns only after it too ended.
    const auto r = site.Run({"selfupdate"});
    EXPECT_EQ(r.exitCode, 0) << r.err << site.Log();
    const auto copy = site.App() / "_Tessivane";
    EXPECT_TRUE(test::ReadFile(copy) == expected);
    EXPECT_EQ(Mode(copy), 0755u);
    EXPECT_FALSE(fs::exists(site.App() / "_Tessivane.ran")) << "no new process is started";
    const auto commandFile = site.Temp() / "temp_tsd/Tessivane.cmd";
    if (GetParam().newerOffered)
        EXPECT_EQ(test::ReadFile(commandFile), "");
    else
        EXPECT_FALSE(fs::exists(commandFile));

    EXPECT_FALSE(ModuleUpdated());
    EXPECT_EQ(server.CountRequests("/Tessivane/ModulesList.tsm"), 0);
    EXPECT_EQ(ReportsSubmitted(), 0);
    EXPECT_EQ(site.Log(), "") << "no report is written";
    EXPECT_TRUE(UpdaterProcesses().empty());
}

INSTANTIATE_TEST_SUITE_P(SelfUpdate, SelfUpdateModeTest,
                         ::testing::Values(SelfUpdateMode{"NewerUpdaterOffered", true},
                                           SelfUpdateMode{"NothingNewer", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tsv
