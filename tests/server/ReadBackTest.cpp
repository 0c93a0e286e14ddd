// What the real `publish` writes, read back by the updater's engine: beyond the formats' own
// round trip this covers both encodings on disk, the server names of the files, the archives
// and the obsolete list that a second release derives from the first.
#include "ToolProcess.h"
#include "common/DateTime.h"
#include "engine/DownloadNames.h"
#include "engine/Index.h"
#include "engine/ModulesList.h"
#include "engine/ObsoleteFiles.h"
#include "engine/Unzip.h"
#include "support/ScopedTimeZone.h"
#include "support/ScriptedUi.h"
#include "support/TempFolder.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace tsv;
using namespace tsv::test;

namespace {

constexpr std::time_t kReleaseTime = 1369137790; // 2013-05-21 14:03:10 in Warsaw

// Three hundred near-identical lines, so that publish packs a.txt and the index marks it packed,
// which the end of the test checks.
std::string Repetitive() {
    std::string s;
    for (int i = 0; i < 300; ++i)
        s += "row " + std::to_string(i) + " repeated text\n";
    return s;
}

// Parameterised by the encoding name handed to publish, so every check runs once for cp1250 and
// once for utf-8; the time zone is pinned so the release time reads the same on any host.
struct ReadBackTest : ::testing::TestWithParam<const char*> {
    ScopedTimeZone zone{"Europe/Warsaw"};
    TempFolder tmp;
    ScriptedUi ui;
    TRunState run;
    TReporter reporter{ui, run};

    ReadBackTest() { run.TaskMode = true; }

    // Maps a server path such as /Tessivane/Vantora/index.tsd to its file in the published tree
    // under tmp/root.
    std::string Tree(const std::string& serverPath) const {
        return tmp.Path().string() + "/root" + serverPath;
    }

    void Publish(const std::string& module, const std::map<std::string, std::string>& files,
                 std::vector<std::string> extra = {}) {
        const auto rel = tmp.Path() / ("rel-" + module);
        // Each call starts from an empty release folder, so the second Vantora release does not
        // keep old.dll from the first; the obsolete list depends on that drop.
        fs::remove_all(rel);
        for (const auto& [name, content] : files) {
            const auto path = tmp.Write("rel-" + module + "/" + name, content);
            // Access and modification times are both set to kReleaseTime, so every file gets the
            // same date in the index.
            const timespec times[2] = {{kReleaseTime, 0}, {kReleaseTime, 0}};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
        std::vector<std::string> args = {"publish",    "--root",  (tmp.Path() / "root").string(),
                                         "--module",   module,    "--version",
                                         "2.15",       "--from",  rel.string(),
                                         "--encoding", GetParam()};
        // Extra arguments follow the fixed ones, so a test adds options such as --program without
        // repeating the rest.
        args.insert(args.end(), extra.begin(), extra.end());
        const auto result = RunTool(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
};

TEST_P(ReadBackTest, TheUpdaterReadsWhatPublishWrites) {
    const std::string text = Repetitive();
    // Release 1 holds old.dll and a name whose bytes depend on the chosen encoding; the third
    // Publish leaves old.dll out, so release 2 must list it as obsolete.
    Publish("Vantora", {{"a.txt", text}, {"sub/Łódź (x).bin", "binary"}, {"old.dll", "o"}},
            {"--program", "bin/vantora"});
    Publish("Addon", {{"x.txt", "x"}});
    Publish("Vantora", {{"a.txt", text}, {"sub/Łódź (x).bin", "binary"}});

    // The modules list, merged into a configuration that knows Vantora only.
    TProgList list;
    list.Add("vantora").ProgramDirectory = tmp.Dir() + "install/";
    // The configuration knows only vantora, so the merge adds Addon as a new module at index 1,
    // which is what sets NewModulesFound.
    MergeModulesList(ReadFile(Tree("/Tessivane/ModulesList.tsm")), list, run);
    ASSERT_EQ(list.Count(), 2);
    TProg& prog = list.Prog(0);
    EXPECT_EQ(prog.IndexFile, "/Tessivane/Vantora/index.tsd");
    EXPECT_EQ(prog.SourceDirectory, "/Tessivane/Vantora/files/");
    // The program path given as bin/vantora comes back with a backslash separator.
    EXPECT_EQ(prog.ExePath, "bin\\vantora");
    EXPECT_EQ(list.Name(1), "Addon");
    EXPECT_TRUE(run.NewModulesFound);

    // The index, and every file where the updater will ask for it.
    const std::string moduleTemp = tmp.Dir() + "temp/0/";
    fs::create_directories(moduleTemp);
    ASSERT_TRUE(
        LoadIndex(ReadFile(Tree(prog.IndexFile)), moduleTemp, "Vantora", prog, reporter, run));
    EXPECT_EQ(prog.NazwaProgramu, "Vantora");
    EXPECT_EQ(prog.WersjaProgramu, "2.15");
    ASSERT_EQ(prog.ImageStringList.size(), 2u);
    // Index names use backslashes, unlike the forward slashes the release folder was written with.
    const std::map<std::string, std::string> expected = {{"a.txt", text},
                                                         {"sub\\Łódź (x).bin", "binary"}};
    for (const auto& e : prog.ImageStringList) {
        SCOPED_TRACE(e.Nazwa);
        ASSERT_TRUE(expected.count(e.Nazwa));
        // The times set in Publish come back as the Warsaw local time.
        EXPECT_EQ(DateTimeToStr(e.Data), "2013-05-21 14:03:10");
        EXPECT_EQ(e.Rozmiar, static_cast<std::int64_t>(expected.at(e.Nazwa).size()));
        const auto onServer = Tree(EntryServerPath(prog, e));
        ASSERT_TRUE(fs::exists(onServer)) << onServer;
        // A packed entry is an archive on the server: its recorded packed size must equal the
        // file, and unpacking it flat by the leaf name must give back the original text.
        if (e.Gzip) {
            EXPECT_EQ(e.RozmiarGzip, static_cast<std::int64_t>(fs::file_size(onServer)));
            std::string error;
            const auto base = moduleTemp + "unpacked/";
            ASSERT_TRUE(UnzipFlat(onServer, base, {}, error)) << error;
            const auto leaf = e.Nazwa.substr(e.Nazwa.rfind('\\') + 1);
            EXPECT_EQ(ReadFile(base + leaf), expected.at(e.Nazwa));
        } else {
            EXPECT_EQ(ReadFile(onServer), expected.at(e.Nazwa));
        }
    }
    // These rely on the index order, a.txt first and the binary second.
    EXPECT_EQ(prog.ImageStringList[0].Gzip, 1); // a.txt packs well
    EXPECT_EQ(prog.ImageStringList[1].Gzip, 0);

    // The obsolete list removes what release 2 dropped and nothing else.
    tmp.Write("install/old.dll", "o");
    tmp.Write("install/a.txt", text);
    TSettings settings;
    ASSERT_TRUE(DeleteOldFiles(ReadFile(Tree(ObsoleteListPath(prog))), settings, prog,
                               tmp.Dir() + "temp/", reporter));
    EXPECT_FALSE(fs::exists(tmp.Path() / "install/old.dll"));
    EXPECT_TRUE(fs::exists(tmp.Path() / "install/a.txt"));
    EXPECT_TRUE(reporter.ErrorList.empty());
}

INSTANTIATE_TEST_SUITE_P(Encodings, ReadBackTest, ::testing::Values("cp1250", "utf-8"));

} // namespace
