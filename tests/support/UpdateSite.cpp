/*
 * Builds a scratch update site inside a TempFolder: a served tree, an application folder with a
 * copy of the built updater, a temp folder and a registry folder. Tests stage release files with
 * ReleaseFile and publish them into the tree through the server tool. They write the updater's ini
 * with Configure and run the copied updater with Run, whose environment points its locations into
 * the scratch folder. ReleaseFile and InstallAsReleased set file times explicitly, so staged and
 * installed copies can be given equal or different times.
 */
#include "support/UpdateSite.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace tsv::test {

namespace fs = std::filesystem;

UpdateSite::UpdateSite() {
    for (const auto& dir : {Tree(), App(), Temp(), folder_.Path() / "reg"})
        fs::create_directories(dir);
    // Each site runs its own copy of the updater, the one Command starts and whose log Log reads.
    fs::copy_file(fs::path(TESSIVANE_BIN_DIR) / "Tessivane", App() / "Tessivane");
    // The server offers the running updater's own version: no self-update.
    folder_.Write("tree/Tessivane/Update.ver", "1.00\r\n0\r\n");
}

void UpdateSite::ReleaseFile(const std::string& module, const std::string& relative,
                             const std::string& content, std::time_t mtime) const {
    const auto path = folder_.Write("releases/" + module + "/" + relative, content);
    // Access and modification times both become mtime.
    const utimbuf times{mtime, mtime};
    ::utime(path.c_str(), &times);
}

void UpdateSite::InstallAsReleased(const std::string& module, const std::string& relative,
                                   const std::string& content, std::time_t mtime) const {
    const std::filesystem::path path = ModuleDir(module) / relative;
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path, content);
    const utimbuf times{mtime, mtime};
    ::utime(path.c_str(), &times);
}

void UpdateSite::Publish(const std::string& module, const std::string& version,
                         const std::vector<std::string>& extra) const {
    std::vector<std::string> argv = {std::string(TESSIVANE_BIN_DIR) + "/tessivane-server",
                                     "publish",
                                     "--root",
                                     Tree().string(),
                                     "--module",
                                     module,
                                     "--version",
                                     version,
                                     "--from",
                                     (folder_.Path() / "releases" / module).string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The index holds local times: the maker publishes in the installation's time zone.
    ProcessOptions options;
    options.env["TZ"] = "Europe/Warsaw";
    const auto r = RunProcess(argv, options);
    // ASSERT_EQ inside a void function returns from Publish on failure and marks the test failed,
    // with the tool's stderr in the message; the calling test itself continues.
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

std::string UpdateSite::Tool(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {std::string(TESSIVANE_BIN_DIR) + "/tessivane-server"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.env["TZ"] = "Europe/Warsaw";
    const auto r = RunProcess(argv, options);
    // EXPECT_EQ records a failure but still returns the output, so callers see what the tool
    // printed.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

std::string UpdateSite::Keygen(const std::string& name) const {
    fs::create_directories(folder_.Path() / "keys");
    const auto out = Tool({"keygen", "--secret-key", SecretKey(name), "--public-key",
                           (folder_.Path() / "keys" / (name + ".pub")).string()});
    const auto at = out.find("public key: ");
    EXPECT_NE(at, std::string::npos) << out;
    // Takes the text after the 12 characters of "public key: " up to the line end, e.g. "public
    // key: K\n" gives "K"; without the marker the failure is recorded and "" is returned.
    return at == std::string::npos ? std::string()
                                   : out.substr(at + 12, out.find('\n', at) - at - 12);
}

std::string UpdateSite::SecretKey(const std::string& name) const {
    return (folder_.Path() / "keys" / (name + ".key")).string();
}

void UpdateSite::Configure(const std::string& mainKeys,
                           const std::vector<std::string>& modules) const {
    // Sections are numbered from 0 in list order, one per module, each enabled and pointing at its
    // module folder with a trailing "/"; mainKeys is inserted verbatim after the Main keys, so it
    // needs its own "\r\n" line ends.
    std::string ini = "[Main]\r\nIniVer=2\r\nUserID=1234/56\r\n" + mainKeys;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        fs::create_directories(ModuleDir(modules[i]));
        ini += "[" + std::to_string(i) + "]\r\nID=" + modules[i] +
               "\r\nActualization=1\r\nProgramDirectory=" + ModuleDir(modules[i]).string() +
               "/\r\n";
    }
    WriteFile(App() / "Tessivane.ini", ini);
}

ProcessResult UpdateSite::Run(const std::vector<std::string>& words) const {
    return RunProcess(Command(words), RunOptions());
}

std::vector<std::string> UpdateSite::Command(const std::vector<std::string>& words) const {
    std::vector<std::string> argv = {(App() / "Tessivane").string()};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
}

ProcessOptions UpdateSite::RunOptions() const {
    ProcessOptions options;
    // The display variables and TMPDIR are given nullopt, while TEMP, TZ and the registry root get
    // fixed or scratch values.
    options.env["DISPLAY"] = std::nullopt;
    options.env["WAYLAND_DISPLAY"] = std::nullopt;
    options.env["TMPDIR"] = std::nullopt;
    options.env["TEMP"] = Temp().string();
    options.env["TZ"] = "Europe/Warsaw";
    options.env["TESSIVANE_REGISTRY_ROOT"] = (folder_.Path() / "reg").string();
    options.timeout = std::chrono::seconds(120);
    options.cwd = folder_.Path().string(); // nothing of a run lands beside the tests
    // Entries in Env are applied last, so a test can override any value above, including TEMP or
    // TZ.
    for (const auto& [name, value] : Env)
        options.env[name] = value;
    return options;
}

std::string UpdateSite::Log() const {
    // A missing log opens as a failed stream, and the iterator range then yields "".
    std::ifstream in(App() / "Tessivane.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace tsv::test
