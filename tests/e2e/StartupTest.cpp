// The real executable at start-up: the words every command-line program offers, and the
// private temporary folder of an unattended run.
#include "support/RunProcess.h"
#include "support/TempFolder.h"
#include "support/TestHttpServer.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;

struct StartupTest : ::testing::Test {
    test::TempFolder folder;
    test::ClosedPort closed;
    fs::path exe;

    // An update server on loopback that refuses connections.
    void Ini(const std::string& more = {}) {
        folder.Write("app/Tessivane.ini",
                     "[Main]\r\nUpdateServer=3\r\nUpdateServerHTTP=127.0.0.1:" +
                         std::to_string(closed.Port()) + "\r\n" + more);
    }

    StartupTest() {
        fs::create_directories(folder.Path() / "app");
        exe = folder.Path() / "app" / "Tessivane";
        fs::copy_file(fs::path(TESSIVANE_BIN_DIR) / "Tessivane", exe);
    }

    test::ProcessResult Run(std::vector<std::string> words) {
        words.insert(words.begin(), exe.string());
        test::ProcessOptions options;
        options.env["DISPLAY"] = std::nullopt;
        options.env["WAYLAND_DISPLAY"] = std::nullopt;
        options.env["TMPDIR"] = std::nullopt;
        options.env["TEMP"] = (folder.Path() / "tmp").string();
        options.timeout = std::chrono::seconds(60);
        options.cwd = folder.Path().string();
        return test::RunProcess(words, options);
    }
};

TEST_F(StartupTest, HelpAndVersionPrintAndEndWithSuccess) {
    const auto version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "Tessivane 1.00.0.0\n");

    const auto help = Run({"debug", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("task"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder.Path() / "tmp")) << "help must not start a run";
}

TEST_F(StartupTest, UnattendedRunMakesAPrivateTemporaryFolder) {
    fs::create_directories(folder.Path() / "tmp");
    Ini();
    const auto r = Run({"Task"});
    EXPECT_FALSE(r.timedOut);
    struct stat st {};
    ASSERT_EQ(::lstat((folder.Path() / "tmp/temp_tsd").c_str(), &st), 0) << r.err;
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(StartupTest, RefusedTemporaryFolderEndsTheRunWithFailure) {
    // A temp_tsd that is a link to someone else's folder must never be used.
    fs::create_directories(folder.Path() / "tmp");
    fs::create_directories(folder.Path() / "elsewhere");
    fs::create_directory_symlink(folder.Path() / "elsewhere", folder.Path() / "tmp/temp_tsd");
    Ini();
    const auto r = Run({"task"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(fs::is_empty(folder.Path() / "elsewhere"));
}

TEST_F(StartupTest, ConfigurationThatCannotBeReadStopsTheRun) {
    fs::create_directory(folder.Path() / "app/Tessivane.ini");
    const auto r = Run({"task"});
    EXPECT_EQ(r.exitCode, 1);
    // Its own line, not the failure of a run on an empty configuration, and it stops before the
    // temporary folder is made.
    const std::string log = folder.Read("app/Tessivane.log");
    EXPECT_EQ(log, "Błąd: Nie można odczytać pliku " +
                       (folder.Path() / "app/Tessivane.ini").string() + "!\r\n");
    EXPECT_FALSE(fs::exists(folder.Path() / "tmp")) << r.err;
}

TEST_F(StartupTest, WizardWithoutAScreenSaysSoAndFails) {
    Ini();
    const auto r = Run({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("task"), std::string::npos);
}

} // namespace
} // namespace tsv
