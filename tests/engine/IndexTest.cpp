/*
 * Tests the index reader. ParseIndex turns a header line (name, version, a number and a date, each
 * ending in ";") and one line per file into TProg fields and ImageStringList entries. LoadIndex
 * keeps the raw bytes as index.tsd, decodes them and parses. IsNewer compares an index date with a
 * local time, and CompareFiles fills Files, FilesCount and FilesSize from the entries and the
 * files under ProgramDirectory. The fixture shares one TProg, reporter and task-mode run across a
 * test's cases, so each ParseIndex call must replace the earlier entries.
 */
#include "engine/Index.h"

#include "platform/Files.h"
#include "support/ScopedTimeZone.h"
#include "support/ScriptedUi.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

// The header of every passing index here; only its name and version are read back.
constexpr const char* kHeader = "Vantora;2.15;7;2013-05-21;\n";

// Shorthand for a date the test writes as text.
TDateTime At(const char* text) {
    return StrToDateTime(text).value();
}

struct IndexTest : ::testing::Test {
    test::ScriptedUi ui;
    TRunState run;
    TReporter reporter{ui, run};
    TProg prog;

    IndexTest() { run.TaskMode = true; }
};

TEST_F(IndexTest, ReadsEntriesByPosition) {
    // Fields by position: name; date; Rozmiar; Gzip; RozmiarGzip. The date may have seconds,
    // minutes only or no time at all, which reads as midnight.
    const struct {
        const char* line;
        const char* nazwa;
        const char* data;
        std::int64_t rozmiar;
        int gzip;
        std::int64_t rozmiarGzip;
    } cases[] = {
        {"a.dll;2013-05-21 14:03;120;0;0", "a.dll", "2013-05-21 14:03:00", 120, 0, 0},
        {"bin\\b.exe;2013-05-21 14:03:10;1000;1;300", "bin\\b.exe", "2013-05-21 14:03:10", 1000, 1,
         300},
        {"c.txt;2013-05-21;5;0;", "c.txt", "2013-05-21 00:00:00", 5, 0, 0},
        // A size that is not a number is 0 and moves no other field.
        {"d.txt;2013-05-21 10:00;12x;1;77", "d.txt", "2013-05-21 10:00:00", 0, 1, 77},
        {"e.txt;2013-05-21 10:00;;0;abc", "e.txt", "2013-05-21 10:00:00", 0, 0, 0},
        // Sizes no file has would overflow the totals.
        {"f.txt;2013-05-21;9223372036854775807;1;9223372036854775807", "f.txt",
         "2013-05-21 00:00:00", 0, 1, 0},
        {"f.txt;2013-05-21 10:00;-5;0;0", "f.txt", "2013-05-21 10:00:00", 0, 0, 0},
        // Sizes are 64-bit.
        {"big.iso;2013-05-21 10:00;5000000000;1;4000000000", "big.iso", "2013-05-21 10:00:00",
         5000000000, 1, 4000000000},
        {"g.txt;2013-05-21 10:00;1;0;2;3", "g.txt", "2013-05-21 10:00:00", 1, 0, 0},
        {"Łódź (nowy).txt;2013-05-21 10:00;1;257;2", "Łódź (nowy).txt", "2013-05-21 10:00:00", 1, 1,
         2},
    };
    // Each case parses a whole index into the same prog; the size check of 1 shows the previous
    // case's entry was dropped.
    for (const auto& c : cases) {
        ASSERT_TRUE(ParseIndex(std::string(kHeader) + c.line + "\n", prog, reporter, run))
            << c.line;
        ASSERT_EQ(prog.ImageStringList.size(), 1u) << c.line;
        const TDane& e = prog.ImageStringList[0];
        EXPECT_EQ(e.Nazwa, c.nazwa) << c.line;
        EXPECT_EQ(DateTimeToStr(e.Data), c.data) << c.line;
        EXPECT_EQ(e.Rozmiar, c.rozmiar) << c.line;
        EXPECT_EQ(e.Gzip, c.gzip) << c.line;
        EXPECT_EQ(e.RozmiarGzip, c.rozmiarGzip) << c.line;
    }
    EXPECT_EQ(prog.NazwaProgramu, "Vantora");
    EXPECT_EQ(prog.WersjaProgramu, "2.15");
}

TEST_F(IndexTest, RefusesUnreadableIndexes) {
    // A header alone is valid, as are extra header fields and CRLF endings. One empty line
    // anywhere after the header, even at the end, refuses the whole index, as do a date not in
    // yyyy-mm-dd form, a Gzip that is not a number and a missing ";" after a field.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"Vantora;2.15;7;2013-05-21;", true},
        {"Vantora;2.15;7;2013-05-21;anything;else\r\na;2013-05-21;1;0;0\r\n", true},
        {"Vantora;2.15;7;2013-05-21", false}, // the date needs its ";"
        {"Vantora;2.15;x;2013-05-21;", false},
        {"Vantora;2.15;7;2013-13-01;", false},
        {"", false}, // what a failed fetch leaves
        {"Vantora;2.15;7;2013-05-21;\na;2013-05-21;1;0;0\n\nb;2013-05-21;1;0;0\n", false},
        {"Vantora;2.15;7;2013-05-21;\na;2013-05-21;1;0;0\n\n", false},
        {"Vantora;2.15;7;2013-05-21;\na;21.05.2013;1;0;0\n", false},
        {"Vantora;2.15;7;2013-05-21;\na;2013-05-21;1;x;0\n", false},
        {"Vantora;2.15;7;2013-05-21;\na;2013-05-21;1;0\n", false}, // Gzip without its ";"
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseIndex(c.text, prog, reporter, run), c.valid) << c.text;
        if (!c.valid) {
            // A refused index leaves no entries, not even the ones before its bad line.
            EXPECT_TRUE(prog.ImageStringList.empty()) << c.text;
        }
    }
    // Refusal shows only as the false return: ParseIndex adds no error line for a malformed index.
    EXPECT_TRUE(reporter.ErrorList.empty());
}

TEST_F(IndexTest, LeavesOutNamesOutsideTheModuleFolder) {
    // Names that climb with .., start with / or start with a drive letter are refused one by one,
    // each with its own line.
    const std::string text = std::string(kHeader) + "..\\..\\etc\\passwd;2013-05-21;1;0;0\n"
                                                    "ok.dll;2013-05-21;1;0;0\n"
                                                    "/etc/shadow;2013-05-21;1;0;0\n"
                                                    "C:\\Windows\\x.dll;2013-05-21;1;0;0\n"
                                                    "ok.dll;2013-05-21;2;0;0\n";
    ASSERT_TRUE(ParseIndex(text, prog, reporter, run));
    // The refused names are left out and the rest still parse; both ok.dll lines stay, in order,
    // as the second one's size of 2 shows.
    ASSERT_EQ(prog.ImageStringList.size(), 2u); // duplicates are kept
    EXPECT_EQ(prog.ImageStringList[1].Rozmiar, 2);
    EXPECT_EQ(reporter.ErrorList,
              (std::vector<std::string>{"Błąd: Niedozwolona nazwa pliku ..\\..\\etc\\passwd!",
                                        "Błąd: Niedozwolona nazwa pliku /etc/shadow!",
                                        "Błąd: Niedozwolona nazwa pliku C:\\Windows\\x.dll!"}));
    // Refused names set FileErrorOccurred but leave ErrorOccurred clear, so they do not fail the
    // index.
    EXPECT_TRUE(run.FileErrorOccurred);
    EXPECT_FALSE(run.ErrorOccurred);
}

// A name the file system cannot hold is left out like one that leaves the folder: before any
// folder is made for it, and without failing the rest of the module.
TEST_F(IndexTest, LeavesOutNamesTooLongForTheFileSystem) {
    std::string deep;
    for (int i = 0; i < 2000; ++i)
        deep += "ab\\";
    const std::string longPart(300, 'x');
    const std::string text = std::string(kHeader) + deep + "x.dll;2013-05-21;1;0;0\n" +
                             "ok.dll;2013-05-21;1;0;0\n" + longPart + ".dll;2013-05-21;1;0;0\n";
    ASSERT_TRUE(ParseIndex(text, prog, reporter, run));
    ASSERT_EQ(prog.ImageStringList.size(), 1u);
    EXPECT_EQ(prog.ImageStringList[0].Nazwa, "ok.dll");
    EXPECT_EQ(reporter.ErrorList,
              (std::vector<std::string>{"Błąd: Niedozwolona nazwa pliku " + deep + "x.dll!",
                                        "Błąd: Niedozwolona nazwa pliku " + longPart + ".dll!"}));
    EXPECT_TRUE(run.FileErrorOccurred);
}

TEST_F(IndexTest, LoadIndexKeepsTheCopyDecodesAndReportsAnUnreadableIndex) {
    test::TempFolder temp;
    // Windows-1250: "Księgi" as name, "Łódź.txt" as entry.
    const std::string bytes =
        "Ksi\xEAgi;1.0;1;2013-05-21;\r\n\xA3\xF3\x64\x9F.txt;2013-05-21;1;0;0\r\n";
    // LoadIndex writes the bytes unchanged to index.tsd in the given folder, then parses them
    // decoded to UTF-8, as the name read back shows.
    ASSERT_TRUE(LoadIndex(bytes, temp.Dir(), "Kadry", prog, reporter, run));
    EXPECT_EQ(temp.Read("index.tsd"), bytes);
    EXPECT_EQ(prog.NazwaProgramu, "Księgi");
    ASSERT_EQ(prog.ImageStringList.size(), 1u);
    EXPECT_EQ(prog.ImageStringList[0].Nazwa, "Łódź.txt");

    // An empty download fails parsing; LoadIndex then reports it with the module name passed in,
    // sets ErrorOccurred and leaves the list empty.
    EXPECT_FALSE(LoadIndex("", temp.Dir(), "Kadry", prog, reporter, run));
    EXPECT_EQ(reporter.ErrorList,
              std::vector<std::string>{"Błąd: Nieprawidłowy plik index modułu Kadry!"});
    EXPECT_TRUE(run.ErrorOccurred);
    EXPECT_TRUE(prog.ImageStringList.empty());
}

TEST(IsNewerTest, NeedsAtLeastOneMinuteOfNewerIndexDate) {
    // IsNewer is true only when the index date is at least a full minute after the local one.
    // 14:02:10 is exactly 60 s before 14:03:10 and counts, while 14:02:11 (59 s) does not. A local
    // time after the index date is never newer.
    const TDateTime index = At("2013-05-21 14:03:10");
    const struct {
        const char* local;
        bool newer;
    } cases[] = {
        {"2013-05-21 14:03:10", false}, {"2013-05-21 14:02:30", false}, // 40 s
        {"2013-05-21 14:02:11", false}, {"2013-05-21 14:02:10", true},  // exactly a minute
        {"2013-05-21 14:01:10", true},  {"2013-05-21 14:04:30", false}, // local is newer
        {"2013-05-21 14:04:10", false}, {"2000-01-01", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNewer(index, At(c.local)), c.newer) << c.local;
}

TEST_F(IndexTest, CompareChoosesMissingAndOlderFilesAndCountsTransferSizes) {
    // Local times are set and read as Warsaw time, so the summer entry carries a daylight-saving
    // offset on both sides of the comparison.
    test::ScopedTimeZone tz("Europe/Warsaw");
    test::TempFolder folder;
    prog.ProgramDirectory = folder.Dir();
    const auto install = [&](const std::string& name, const char* when) {
        // Each installed file is one byte, with its last write time set to the given local time.
        const std::string path = folder.Write(name, "x").string();
        ASSERT_TRUE(platform::SetFileLastWriteLocal(path, At(when)).Ok());
    };
    install("same.dll", "2013-05-21 14:03:11"); // read back as :10 (two-second rounding)
    install("bin/near.dll", "2013-05-21 14:02:30");
    install("bin/old.dll", "2013-05-21 14:01:10");
    install("newer.dll", "2013-05-21 14:04:30");
    install("summer.dll", "2013-07-01 12:00:00"); // daylight saving time on both sides

    ASSERT_TRUE(ParseIndex(std::string(kHeader) + "same.dll;2013-05-21 14:03:10;10;0;0\n"
                                                  "bin\\near.dll;2013-05-21 14:03:10;20;0;0\n"
                                                  "bin\\old.dll;2013-05-21 14:03:10;1000;1;300\n"
                                                  "newer.dll;2013-05-21 14:03:10;40;0;0\n"
                                                  "missing\\x.dll;2000-01-01;50;0;0\n"
                                                  "summer.dll;2013-07-01 12:00:00;60;0;0\n"
                                                  "bin\\old.dll;2013-05-21 14:03:10;7;0;0\n",
                           prog, reporter, run));
    // Trace: same (equal) and near (40 s) are skipped, old (2 min) is chosen, newer is skipped,
    // missing is chosen, summer is equal and skipped, and the duplicate old.dll is chosen again.
    // Sizes count RozmiarGzip when Gzip is 1 (300), otherwise Rozmiar (50 and 7).
    CompareFiles(prog);
    EXPECT_EQ(prog.Files, (std::vector<std::int32_t>{2, 4, 6}));
    EXPECT_EQ(prog.FilesCount, 3);
    EXPECT_EQ(prog.FilesSize, 300 + 50 + 7);

    // The wizard compares again after going back; the callers reset the counts first.
    prog.FilesCount = 0;
    prog.FilesSize = 0;
    CompareFiles(prog);
    // Files is rebuilt, not appended to, so a second pass gives the same three indexes.
    EXPECT_EQ(prog.Files, (std::vector<std::int32_t>{2, 4, 6}));
}

TEST_F(IndexTest, AnIndexWithOnlyItsHeaderChoosesNothing) {
    // kHeader alone, newline included, parses to an empty list, so nothing is chosen.
    ASSERT_TRUE(ParseIndex(kHeader, prog, reporter, run));
    CompareFiles(prog);
    EXPECT_EQ(prog.FilesCount, 0);
    EXPECT_TRUE(prog.ImageStringList.empty());
}

} // namespace
} // namespace tsv
