// The packages that scripts/package makes, built here from this build with cpack: the .deb is
// unpacked into a scratch root and what it installs is run.
#include "support/ChildProcess.h"
#include "support/RunProcess.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace tsv::test;

namespace {

// Runs cpack with `generator` on this build into `out`; the package it made.
fs::path Pack(const std::string& generator, const fs::path& out, const std::string& ending) {
    // cpack is found through env on PATH and runs with this build's CPackConfig.cmake and a
    // five-minute timeout. The first file in out with the wanted ending is returned; otherwise a
    // failure is recorded and an empty path is returned, which callers assert against.
    const auto r =
        RunProcess({"/usr/bin/env", "cpack", "-G", generator, "--config",
                    std::string(TESSIVANE_BUILD_DIR) + "/CPackConfig.cmake", "-B", out.string()},
                   {.env = {}, .timeout = std::chrono::seconds(300), .cwd = out.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const auto& e : fs::directory_iterator(out))
        if (e.path().filename().string().ends_with(ending))
            return e.path();
    ADD_FAILURE() << "cpack made no " << ending << ": " << r.out;
    return {};
}

std::string Output(const std::vector<std::string>& argv) {
    // Expects exit code 0 and returns stdout. Some callers use the result; others run a command
    // only for its effect. The failure message prints argv[1], so argv needs at least two
    // elements.
    const auto r = RunProcess(argv, {.env = {}, .timeout = std::chrono::seconds(60), .cwd = {}});
    EXPECT_EQ(r.exitCode, 0) << argv[0] << " " << argv[1] << ": " << r.err;
    return r.out;
}

// KEY=VALUE lines, comments and blank lines skipped.
std::map<std::string, std::string> ReadEnvironmentFile(const fs::path& path) {
    std::map<std::string, std::string> values;
    std::istringstream in(ReadFile(path));
    // Lines without '=' are skipped as well. The value is everything after the first '=', taken as
    // is, and a repeated key overwrites the earlier one: "A=b=c" gives A -> "b=c".
    for (std::string line; std::getline(in, line);)
        if (const auto eq = line.find('=');
            !line.empty() && line[0] != '#' && eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

std::string UnitValue(const std::string& unit, const std::string& key) {
    std::istringstream in(unit);
    // Returns the value of the first line that begins exactly with key= (no trimming, no section
    // handling), or "" if there is none; "User=x" gives "x".
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return {};
}

// "NAME" of a word "${NAME}", else "".
std::string Placeholder(const std::string& word) {
    // The size check rejects "${}" (size 3), so an empty name is never returned; "${A}" gives "A".
    if (word.size() > 3 && word.rfind("${", 0) == 0 && word.back() == '}')
        return word.substr(2, word.size() - 3);
    return {};
}

// The .deb is built, its control fields are checked, its payload is extracted into root and its
// maintainer scripts into control, and then the extracted binary is run in place.
TEST(PackageTest, ServerDebInstallsAServiceThatRuns) {
    TempFolder tmp;
    fs::create_directories(tmp.Path() / "out");
    const auto deb = Pack("DEB", tmp.Path() / "out", ".deb");
    ASSERT_FALSE(deb.empty());
    EXPECT_EQ(Output({"/usr/bin/dpkg-deb", "--field", deb.string(), "Package"}),
              "tessivane-server\n");
    EXPECT_NE(Output({"/usr/bin/dpkg-deb", "--field", deb.string(), "Depends"}).find("adduser"),
              std::string::npos);
    const auto root = tmp.Path() / "root";
    Output({"/usr/bin/dpkg-deb", "-x", deb.string(), root.string()});
    Output({"/usr/bin/dpkg-deb", "-e", deb.string(), (tmp.Path() / "control").string()});

    const auto binary = root / "usr/bin/tessivane-server";
    EXPECT_EQ(Output({binary.string(), "--version"}), std::string(TESSIVANE_FILE_VERSION) + "\n");
    for (const char* shipped : {"usr/share/tessivane-server/log.php",
                                "usr/share/tessivane-server/nginx/tessivane-tree.conf",
                                "usr/share/tessivane-server/nginx/tessivane-log.conf",
                                "usr/share/doc/tessivane-server/deploy.md"})
        EXPECT_TRUE(fs::is_regular_file(root / shipped)) << shipped;

    // The unit: the user the package creates, its settings file, and a command line that the
    // installed tool accepts once the settings are filled in.
    const auto unit = ReadFile(root / "usr/lib/systemd/system/tessivane-server.service");
    // The User= of the unit must appear in postinst, the script that creates a system user and
    // group on install.
    const auto user = UnitValue(unit, "User");
    EXPECT_NE(ReadFile(tmp.Path() / "control/postinst").find("adduser --system --group"),
              std::string::npos);
    EXPECT_NE(ReadFile(tmp.Path() / "control/postinst").find(user), std::string::npos) << user;
    const auto envFile = UnitValue(unit, "EnvironmentFile");
    // EnvironmentFile is an absolute path; dropping the leading '/' lets it join under root,
    // because a path/absolute path would discard root.
    ASSERT_TRUE(fs::is_regular_file(root / envFile.substr(1))) << envFile;
    // Files listed in conffiles keep local edits when dpkg upgrades the package.
    EXPECT_NE(ReadFile(tmp.Path() / "control/conffiles").find(envFile), std::string::npos);
    // systemd reads the unit as it would load it, beside the system's own units, and says
    // nothing about it.
    fs::copy("/usr/lib/systemd/system", root / "usr/lib/systemd/system",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                 fs::copy_options::skip_existing);
    // The verify must pass and print nothing, warnings included.
    const auto verify = RunProcess({"/usr/bin/systemd-analyze", "verify", "--root=" + root.string(),
                                    "tessivane-server.service"},
                                   {.env = {}, .timeout = std::chrono::seconds(60), .cwd = {}});
    EXPECT_EQ(verify.exitCode, 0);
    EXPECT_EQ(verify.out + verify.err, "");

    auto settings = ReadEnvironmentFile(root / envFile.substr(1));
    // The server later serves this exact content back over HTTP.
    tmp.Write("tree/Tessivane/Update.ver", "1.00\r\n0\r\n");
    settings["TESSIVANE_ROOT"] = (tmp.Path() / "tree").string();
    settings["TESSIVANE_REPORTS"] = (tmp.Path() / "reports").string();
    // Port 0 lets the system pick a free port; the server reports the one it chose in its first
    // output line.
    settings["TESSIVANE_LISTEN"] = "127.0.0.1:0";
    std::vector<std::string> argv;
    std::istringstream words(UnitValue(unit, "ExecStart"));
    // ExecStart is split on whitespace; each ${NAME} word must be defined in the environment file
    // and is replaced by its value. The first word is an absolute path, rebased under root, so
    // /usr/bin/x becomes root/usr/bin/x.
    for (std::string word; words >> word;) {
        if (const auto name = Placeholder(word); !name.empty()) {
            ASSERT_EQ(settings.count(name), 1u) << name << " is not set in " << envFile;
            word = settings[name];
        }
        argv.push_back(argv.empty() ? (root / word.substr(1)).string() : word);
    }
    ChildProcess serve(argv, (tmp.Path() / "serve.log").string());
    const auto line = serve.ReadLine(std::chrono::seconds(20));
    ASSERT_EQ(line.rfind("listening on http://127.0.0.1:", 0), 0u) << line;
    // The port is the number after the last ':' of the reported line.
    httplib::Client cli("127.0.0.1", std::stoi(line.substr(line.rfind(':') + 1)));
    const auto res = cli.Get("/Tessivane/Update.ver");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "1.00\r\n0\r\n");
    // Stopping the server must give exit code 0 within ten seconds.
    EXPECT_EQ(serve.Stop(std::chrono::seconds(10)), 0);
}

TEST(PackageTest, UpdaterTarballIsLaidOutForAnInstaller) {
    TempFolder tmp;
    fs::create_directories(tmp.Path() / "out");
    const auto tarball = Pack("TGZ", tmp.Path() / "out", ".tar.gz");
    ASSERT_FALSE(tarball.empty());
    Output({"/bin/tar", "-xzf", tarball.string(), "-C", tmp.Path().string()});
    // Drops the 7 characters of ".tar.gz": "x-1.tar.gz" gives "x-1", the top folder the tarball
    // unpacks into.
    const auto top =
        tmp.Path() / tarball.filename().string().substr(0, tarball.filename().string().size() - 7);
    EXPECT_TRUE(fs::is_regular_file(top / "Tessivane.ini.example"));
    const auto readme = ReadFile(top / "README.txt");
    EXPECT_NE(readme.find(TESSIVANE_FILE_VERSION), std::string::npos);
    EXPECT_EQ(readme.find('@'), std::string::npos);
    EXPECT_EQ(Output({(top / "Tessivane").string(), "--version"}),
              std::string("Tessivane ") + TESSIVANE_FILE_VERSION + "\n");

    // Every package the executable's libraries come from is named (the sanitizers' runtimes
    // belong to the test build only).
    fs::create_directories(tmp.Path() / "debian");
    // dpkg-shlibdeps reads debian/control from its working directory; a source stanza and one
    // binary package are enough for it to run.
    WriteFile(tmp.Path() / "debian/control", "Source: x\n\nPackage: x\nArchitecture: any\n");
    const auto deps =
        RunProcess({"/usr/bin/dpkg-shlibdeps", "-O", "-e", (top / "Tessivane").string()},
                   {.env = {}, .timeout = std::chrono::seconds(60), .cwd = tmp.Path().string()});
    ASSERT_EQ(deps.exitCode, 0) << deps.err;
    std::set<std::string> named;
    std::istringstream text(readme);
    // README words are split on whitespace only, so a package counts as named only as a standalone
    // word; "libc6," with a comma would not match.
    for (std::string word; text >> word;)
        named.insert(word);
    // With -O the result is one "name=list" line; after the first '=' comes a comma-separated list
    // whose entries start with a package name, so "libc6 (>= x)" yields "libc6" and the version
    // part is ignored.
    std::istringstream list(deps.out.substr(deps.out.find('=') + 1));
    for (std::string entry; std::getline(list, entry, ',');) {
        std::istringstream words(entry);
        std::string package;
        words >> package;
        if (package.starts_with("libasan") || package.starts_with("libubsan"))
            continue;
        EXPECT_TRUE(named.contains(package)) << package << " is not in the README";
    }
}

} // namespace
