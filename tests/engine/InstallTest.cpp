/*
 * Tests InstallFile, which moves one downloaded entry from ModuleTempDir into ProgramDirectory.
 * Entries with Gzip set to 1 are unpacked from an archive named after them with .zip added. Each
 * installed file gets the index date and a file mode, the shared progress byte count and gauge
 * advance, and failures go to the reporter. Entry keeps Files, ImageStringList and FilesList
 * aligned by position, so InstallFile(ctx, i) finds both the transfer size and the index's own
 * size. The last test calls ReplaceFileWithCopy directly.
 */
#include "engine/Install.h"

#include "engine/Index.h"
#include "platform/FileReplace.h"
#include "platform/Files.h"
#include "support/RunningProgram.h"
#include "support/ScopedTimeZone.h"
#include "support/ScriptedUi.h"
#include "support/TempFolder.h"
#include "support/ZipBuilder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsv {
namespace {

namespace fs = std::filesystem;

// Permission bits only, special bits included; the stat result is not checked, and the zeroed
// struct makes a missing path read as 0.
mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

struct InstallTest : ::testing::Test {
    // Members are built in declaration order, so everything ctx is made from is declared above it.
    test::ScopedTimeZone tz{"Europe/Warsaw"};
    test::TempFolder root;
    test::ScriptedUi ui;
    TRunState run;
    TReporter reporter{ui, run};
    TProg prog;
    std::int64_t progressBytes = 0;
    TInstallContext ctx{prog, "", progressBytes, ui, reporter, run};

    void SetUp() override {
        run.TaskMode = true;
        fs::create_directories(root.Path() / "module");
        fs::create_directories(root.Path() / "temp");
        prog.ProgramDirectory = root.Dir() + "module/";
        // Both folders end with a slash, as the paths built from them expect.
        ctx.ModuleTempDir = root.Dir() + "temp/";
    }
    // An entry as the run lists it: the transfer size in the download list, beside the index
    // entry it came from (which gives a packed file's own size, 0 here: not known).
    TDane& Entry(const std::string& nazwa, std::int64_t rozmiar, int gzip = 0,
                 std::int64_t unpacked = 0) {
        // For a packed entry the index list keeps the unpacked size as Rozmiar and the transfer
        // size as RozmiarGzip, while the download list keeps the transfer size as Rozmiar; Files
        // points at the new index position.
        const TDateTime date = StrToDateTime("2013-05-21 14:03:10").value();
        const auto packed = static_cast<std::uint8_t>(gzip);
        prog.Files.push_back(static_cast<std::int32_t>(prog.ImageStringList.size()));
        prog.ImageStringList.push_back(
            {nazwa, date, gzip == 1 ? unpacked : rozmiar, packed, gzip == 1 ? rozmiar : 0});
        prog.FilesList.push_back({nazwa, date, rozmiar, packed, 0});
        return prog.FilesList.back();
    }
    std::int64_t BytesIn(const std::string& relative) const {
        // Sums the sizes of regular files under the folder, at every depth.
        std::int64_t total = 0;
        for (const auto& e : fs::recursive_directory_iterator(root.Path() / relative))
            total += e.is_regular_file() ? static_cast<std::int64_t>(e.file_size()) : 0;
        return total;
    }
};

TEST_F(InstallTest, PlainAndPackedFilesInSubfoldersLandWithTheIndexDate) {
    root.Write("temp/bin/Łódź plik.dll", std::string(5000, 'p'));
    Entry("bin\\Łódź plik.dll", 5000);
    // The download made the folders on both sides.
    for (const char* folder : {"module/bin", "module/pl", "temp/pl"})
        fs::create_directories(root.Path() / folder);
    // The archive keeps the file in a folder of its own, beside a folder entry.
    test::ZipBuilder()
        .Add("stored/")
        .Add("stored/x.dll", "packed")
        .Write(root.Dir() + "temp/pl/x.dll.zip");
    Entry("pl\\x.dll", 40, 1);

    // The number is the position in FilesList, in the order Entry added the files.
    InstallFile(ctx, 0);
    InstallFile(ctx, 1);

    EXPECT_EQ(root.Read("module/bin/Łódź plik.dll"), std::string(5000, 'p'));
    EXPECT_EQ(root.Read("module/pl/x.dll"), "packed");
    EXPECT_EQ(ModeOf(root.Path() / "module/bin/Łódź plik.dll"), 0644);
    // Installed sources leave temp: the plain file, the archive and the folder it was unpacked
    // through.
    EXPECT_FALSE(fs::exists(root.Path() / "temp/bin/Łódź plik.dll"));
    EXPECT_FALSE(fs::exists(root.Path() / "temp/pl/x.dll.zip"));
    EXPECT_FALSE(fs::exists(root.Path() / "temp/pl/stored"));
    // Plain: file size + transfer size. Packed: 2 x transfer + file size + transfer.
    EXPECT_EQ(progressBytes, (5000 + 5000) + (80 + 6 + 40));
    EXPECT_TRUE(reporter.ErrorList.empty());
    EXPECT_FALSE(run.FileErrorOccurred);

    // The next comparison finds both up to date.
    ASSERT_TRUE(ParseIndex("M;1;1;2013-05-21;\n"
                           "bin\\Łódź plik.dll;2013-05-21 14:03:10;5000;0;0\n"
                           "pl\\x.dll;2013-05-21 14:03:10;6;1;40\n",
                           prog, reporter, run));
    CompareFiles(prog);
    EXPECT_EQ(prog.FilesCount, 0);
}

TEST_F(InstallTest, AReplacedFileKeepsItsModeAndANewExecutableGetsTheExecuteBits) {
    root.Write("module/ro.dll", "old");
    ::chmod((root.Path() / "module/ro.dll").c_str(), 0444);
    root.Write("temp/ro.dll", "new");
    Entry("ro.dll", 3);
    root.Write("temp/run.sh", "#!/bin/sh\necho\n");
    Entry("run.sh", 15);

    InstallFile(ctx, 0);
    InstallFile(ctx, 1);

    EXPECT_EQ(root.Read("module/ro.dll"), "new");
    EXPECT_EQ(ModeOf(root.Path() / "module/ro.dll"), 0444);
    EXPECT_EQ(ModeOf(root.Path() / "module/run.sh"), 0755);
    EXPECT_TRUE(reporter.ErrorList.empty());
}

TEST_F(InstallTest, ARunningProgramIsReplacedWhileItKeepsTheOldFile) {
    const std::string exe = root.Dir() + "module/prog";
    // A copy of a sleeping program runs from the module folder; the wait makes sure the process is
    // executing that file before it is replaced.
    test::CopySleepTo(exe);
    test::RunningProgram child({exe, "30"});
    ASSERT_TRUE(test::WaitUntilExecuted(child.Pid(), exe));
    root.Write("temp/prog", "\x7F"
                            "ELF new build");
    Entry("prog", 13);

    InstallFile(ctx, 0);

    EXPECT_EQ(root.Read("module/prog"), "\x7F"
                                        "ELF new build");
    EXPECT_EQ(ModeOf(exe), 0755);
    // The child is still running after its file was replaced.
    EXPECT_TRUE(child.Running());
    EXPECT_TRUE(reporter.ErrorList.empty());
}

TEST_F(InstallTest, SkippedEmptyAndUncopyableFilesChangeNothingAndAreReported) {
    root.Write("module/skipped.dll", "old");
    root.Write("temp/skipped.dll", "new");
    // kSkipMarker as the download's date leaves both copies of the file untouched, with no error
    // line.
    Entry("skipped.dll", 3).Data = kSkipMarker;
    root.Write("temp/empty.dll", "");
    Entry("empty.dll", 0);
    // missing.dll has no file in temp at all.
    Entry("missing.dll", 10);
    root.Write("module/blocker", "a file where a folder should be");
    root.Write("temp/blocker/x.dll", "x");
    // module/blocker is a file, so the blocker folder for x.dll cannot be made.
    Entry("blocker\\x.dll", 1);

    for (std::size_t i = 0; i < prog.FilesList.size(); ++i)
        InstallFile(ctx, i);

    EXPECT_EQ(root.Read("module/skipped.dll"), "old");
    EXPECT_EQ(root.Read("temp/skipped.dll"), "new");
    EXPECT_FALSE(fs::exists(root.Path() / "module/empty.dll"));
    // An empty source and an absent one both read as a 0-byte unpacked file; the copy failure
    // names the entry as written, backslash kept.
    EXPECT_EQ(reporter.ErrorList, (std::vector<std::string>{
                                      "Błąd: Rozpakowany plik empty.dll ma 0 bajtów!",
                                      "Błąd: Rozpakowany plik missing.dll ma 0 bajtów!",
                                      "Błąd: Błąd kopiowania pliku blocker\\x.dll!",
                                  }));
    EXPECT_TRUE(run.FileErrorOccurred);
    // No skipped or failed entry adds to the progress count.
    EXPECT_EQ(progressBytes, 0);

    // With DebugMode on, repeating the blocker entry also sends one message to the UI, with the
    // numbered prefix checked below.
    run.DebugMode = true;
    InstallFile(ctx, 3);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].text.starts_with("Błąd 9: ")) << ui.messages[0].text;
}

// Such an archive is not trusted with its own file either: the module is not installed.
TEST_F(InstallTest, AnArchiveWithEntriesThatLeaveTheFolderYieldsNothing) {
    // Entries that climb with .., with backslashes, or that name an absolute path sit beside a
    // proper a.dll; the whole archive is refused, so even a.dll is not installed.
    test::ZipBuilder()
        .Add("../evil", "e1")
        .Add(root.Dir() + "abs-evil", "e2")
        .Add("sub\\..\\..\\evil3", "e3")
        .Add("a.dll", "good")
        .Write(root.Dir() + "temp/a.dll.zip");
    Entry("a.dll", 4, 1);

    InstallFile(ctx, 0);

    // The absolute entry names a place in this test's own folder, where nothing may appear.
    for (const char* path :
         {"evil", "evil3", "temp/evil", "temp/abs-evil", "module/evil", "module/a.dll", "abs-evil"})
        EXPECT_FALSE(fs::exists(root.Path() / path)) << path;
    // One entry gives two lines: the unpack failure, then the missing result read as 0 bytes.
    EXPECT_EQ(reporter.ErrorList, (std::vector<std::string>{
                                      "Błąd: Błąd rozpakowania pliku a.dll!",
                                      "Błąd: Rozpakowany plik a.dll ma 0 bajtów!",
                                  }));
    // StagingFailed records on the context that this module lacks a file.
    EXPECT_TRUE(ctx.StagingFailed);
}

// An archive is for one file: what else it holds cannot replace another download, and the file
// it unpacks to may not be larger than the index says.
TEST_F(InstallTest, AnArchiveYieldsOnlyItsOwnFileAndNoMoreThanTheIndexSize) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> archive;
        std::int64_t unpacked; // the index's Rozmiar
        std::string installed; // module/x.dll afterwards; "" for none
        std::vector<std::string> lines;
    };
    // 16 MiB of zeros, far past the index size of 4 given in that case.
    const std::string bomb(16 * 1024 * 1024, '\0');
    const std::vector<Case> cases = {
        {"an entry named like a plain download",
         {{"x.dll", "packed"}, {"good.txt", "EVIL"}},
         6,
         "packed",
         {}},
        {"an entry beyond the index size",
         {{"x.dll", bomb}},
         4,
         "",
         {"Błąd: Błąd rozpakowania pliku x.dll!", "Błąd: Rozpakowany plik x.dll ma 0 bajtów!"}},
        {"no entry of that name",
         {{"y.dll", "other"}},
         5,
         "",
         {"Błąd: Błąd rozpakowania pliku x.dll!", "Błąd: Rozpakowany plik x.dll ma 0 bajtów!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // prog, the error list, the staging flag and the old target carry over between cases, so
        // each is reset.
        prog = {};
        prog.ProgramDirectory = root.Dir() + "module/";
        reporter.ErrorList.clear();
        ctx.StagingFailed = false;
        fs::remove_all(root.Path() / "module/x.dll");
        test::ZipBuilder zip;
        for (const auto& [name, content] : c.archive)
            zip.Add(name, content);
        zip.Write(root.Dir() + "temp/x.dll.zip");
        // The packed entry first: its archive is unpacked before good.txt is installed.
        Entry("x.dll", static_cast<std::int64_t>(fs::file_size(root.Path() / "temp/x.dll.zip")), 1,
              c.unpacked);
        root.Write("temp/good.txt", "GOOD");
        Entry("good.txt", 4);

        InstallFile(ctx, 0);
        InstallFile(ctx, 1);

        // good.txt always holds its plain download: an archive entry of the same name does not
        // replace it.
        EXPECT_EQ(root.Read("module/good.txt"), "GOOD");
        const std::string installed =
            fs::exists(root.Path() / "module/x.dll") ? root.Read("module/x.dll") : "";
        EXPECT_TRUE(installed == c.installed) << installed.size() << " bytes installed";
        EXPECT_EQ(reporter.ErrorList, c.lines);
        EXPECT_EQ(ctx.StagingFailed, !c.lines.empty())
            << "a module that misses a file is not installed";
        // The unpacking left nothing behind but the archive it could not use.
        EXPECT_LT(BytesIn("temp"), 1024 * 1024);
    }
}

TEST_F(InstallTest, UnpackingMovesTheGaugeByEntryPercent) {
    test::ZipBuilder()
        .Add("b.dll", std::string(3 * 256 * 1024, 'b'))
        .Write(root.Dir() + "temp/b.dll.zip");
    Entry("b.dll", 10240, 1); // transfer size 10 KB: the span is 20 KB (no unpacked size listed)
    progressBytes = 1024 * 100;
    InstallFile(ctx, 0);
    ASSERT_GE(ui.gaugePositions.size(), 3u);
    EXPECT_EQ(ui.gaugePositions.front(), 100);
    // 102400 progress bytes show as 100, so the gauge counts KiB. After a third of the 768 KiB
    // entry, 33 percent of the 20 KiB span adds 660/100 = 6 in integer arithmetic, giving 106.
    EXPECT_EQ(ui.gaugePositions[1], 100 + 20 * 33 / 100); // a third of the entry written
}

// ReplaceFileWithCopy refuses a source and target that are the same file, by the same path or
// through a hard link. The content stays whole, and the folder still holds just its two names.
TEST(FileReplaceTest, CopyingAFileOntoItselfFailsWithoutTruncatingIt) {
    test::TempFolder root;
    const std::string path = root.Write("a.dll", "content").string();
    ::link(path.c_str(), (root.Dir() + "hard.dll").c_str());
    std::string error;
    EXPECT_FALSE(platform::ReplaceFileWithCopy(path, path, {}, {}, error));
    EXPECT_FALSE(platform::ReplaceFileWithCopy(path, root.Dir() + "hard.dll", {}, {}, error));
    EXPECT_EQ(root.Read("a.dll"), "content");
    EXPECT_EQ(std::distance(fs::directory_iterator(root.Path()), fs::directory_iterator()), 2);
}

} // namespace
} // namespace tsv
