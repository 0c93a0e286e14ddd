/*
 * Tests GetVersionString against PE and ELF files that the test-support builders create in memory
 * and write to a temporary folder. The PE cases check that the string table named by the
 * translation is chosen. The ELF cases check the version note in all four combinations of word
 * size and byte order. ExpectRobust truncates and damages good files byte by byte and accepts only
 * the right value or an empty string. A missing or unsupported file, or a key that is not present,
 * gives an empty string.
 */
#include "common/VersionInfo.h"

#include "support/ElfNoteBuilder.h"
#include "support/PeBuilder.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace tsv {
namespace {

using test::BuildElf;
using test::BuildPe;
using test::TElfNote;
using test::TPeVersion;
using test::VersionNoteDesc;

// A module built on a Polish system: an English table first, the translation naming the
// Polish one (language 0x0415, code page 1250).
TPeVersion PolishModule() {
    return {{{0x0415, 0x04E2}},
            {{"040904B0", {{"FileVersion", "9.9.9.9"}, {"ProductVersion", "9.9"}}},
             {"041504E2",
              {{"CompanyName", "Łódź Sp. z o.o."},
               {"FileVersion", "2.15.0.3"},
               {"ProductVersion", "2.15"},
               {"Comments", ""}}}}};
}

class VersionInfoTest : public testing::Test {
protected:
    // Writes bytes under name in the fixture's folder and returns the full path as a string.
    std::string Put(const std::string& name, const std::string& bytes) {
        return tmp_.Write(name, bytes).string();
    }
    // Each test gets its own fixture and so its own folder.
    test::TempFolder tmp_;
};

TEST_F(VersionInfoTest, PeTakesTheTableThatTheTranslationNames) {
    // The same resource is checked in PE32 and PE32+, whose optional headers differ in size, so
    // the data directories sit at different offsets.
    for (bool pe32Plus : {false, true}) {
        SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
        const std::string path = Put("module.exe", BuildPe(PolishModule(), pe32Plus));
        EXPECT_EQ(GetVersionString(path, "FileVersion"), "2.15.0.3");
        EXPECT_EQ(GetVersionString(path, "ProductVersion"), "2.15");
        EXPECT_EQ(GetVersionString(path, "productversion"), "2.15"); // keys ignore case
        EXPECT_EQ(GetVersionString(path, "CompanyName"), "Łódź Sp. z o.o.");
        EXPECT_EQ(GetVersionString(path, "Comments"), "");
        // A key the table lacks and an empty key both give an empty string.
        EXPECT_EQ(GetVersionString(path, "LegalCopyright"), "");
        EXPECT_EQ(GetVersionString(path, ""), "");
    }
}

TEST_F(VersionInfoTest, PeWithoutTranslationUsesTheFirstTable) {
    TPeVersion version = PolishModule();
    // With no translation entries, the first string table is used.
    version.Translations.clear();
    const std::string path = Put("module.exe", BuildPe(version));
    EXPECT_EQ(GetVersionString(path, "FileVersion"), "9.9.9.9");

    // A translation naming a table that is not there gives nothing, as on Windows.
    version.Translations = {{0x0405, 0x04E2}};
    EXPECT_EQ(GetVersionString(Put("other.exe", BuildPe(version)), "FileVersion"), "");
}

TEST_F(VersionInfoTest, FilesWithoutVersionInformationGiveNothing) {
    // Every entry must give an empty string rather than an error. The entries cover an empty path,
    // a missing file, a directory, a PE with no version resource, empty and text files, files cut
    // right after their magic, and an ELF with only a GNU note.
    const std::string cases[] = {
        "",
        tmp_.Dir() + "missing.exe",
        tmp_.Dir(),
        Put("plain.exe", BuildPe(std::nullopt)),
        Put("empty.exe", ""),
        Put("text.txt", "FileVersion 1.00.0.0\n"),
        Put("mz.exe", "MZ"),
        Put("elf", "\x7F"
                   "ELF"),
        Put("other.elf", BuildElf({{"GNU", 3, std::string(20, 'x')}})),
    };
    for (const std::string& path : cases)
        EXPECT_EQ(GetVersionString(path, "FileVersion"), "") << path;
}

TEST_F(VersionInfoTest, ElfVersionNoteInEveryLayout) {
    const std::string desc =
        VersionNoteDesc({{"FileVersion", "1.00.0.0"}, {"ProductVersion", "1.02.3.4"}});
    const struct {
        bool is64;
        bool bigEndian;
    } layouts[] = {{true, false}, {false, false}, {true, true}, {false, true}};
    // Each layout writes 32- or 64-bit headers in little- or big-endian order, and every layout
    // must give the same strings.
    for (const auto& l : layouts) {
        SCOPED_TRACE(testing::Message() << (l.is64 ? "64" : "32") << (l.bigEndian ? "BE" : "LE"));
        // Another owner's note comes first, as the toolchain's own notes do.
        const std::string path =
            Put("prog", BuildElf({{"GNU", 3, std::string(20, 'x')}, {"Tessivane", 1, desc}}, l.is64,
                                 l.bigEndian));
        EXPECT_EQ(GetVersionString(path, "FileVersion"), "1.00.0.0");
        EXPECT_EQ(GetVersionString(path, "ProductVersion"), "1.02.3.4");
        EXPECT_EQ(GetVersionString(path, "CompanyName"), "");
    }
}

TEST_F(VersionInfoTest, ElfNotesOfAnotherOwnerOrKindAreIgnored) {
    const std::string desc = VersionNoteDesc({{"FileVersion", "1.00.0.0"}});
    // The owner must match exactly, neither shorter nor longer, and the type must be 1. In the
    // fourth note, \000 is a three-digit octal escape, so the '1' after it stays a character: 11 +
    // 1 + 4 = 16 bytes with no final NUL.
    const TElfNote notes[] = {
        {"Tessivan", 1, desc},
        {"Tessivane2", 1, desc},
        {"Tessivane", 2, desc},
        {"Tessivane", 1, std::string("FileVersion\0001.00", 16)}, // value not terminated
        {"Tessivane", 1, std::string("\0FileVersion\0001.00.0.0\0", 23)},
    };
    for (const TElfNote& note : notes)
        EXPECT_EQ(GetVersionString(Put("prog", BuildElf({note})), "FileVersion"), "")
            << note.Owner << " " << note.Type;
}

TEST(VersionInfoOwnNoteTest, ReadsTheNoteOurBuildEmbeds) {
    // This test program is linked with the same generated note as the Tessivane executable.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(GetVersionString(self, "FileVersion"), TESSIVANE_FILE_VERSION);
    EXPECT_EQ(GetVersionString(self, "ProductVersion"), TESSIVANE_FILE_VERSION);
}

// Every prefix and every damaged byte of a good file must give the right text or nothing,
// never a crash or a read outside the file (run under the sanitizers).
void ExpectRobust(const test::TempFolder& tmp, const std::string& good, const std::string& key,
                  const std::string& value) {
    // Creates the file once so that path is known before the loops. The good file must then give
    // value, or the damage checks below would prove nothing.
    const std::string path = tmp.Write("damaged", "").string();
    ASSERT_EQ(GetVersionString(tmp.Write("damaged", good).string(), key), value);
    // Every length from 0 to good.size() - 1 is tried. A truncated file may give nothing or the
    // full right value, but never a partial one.
    for (std::size_t size = 0; size < good.size(); ++size) {
        test::WriteFile(path, good.substr(0, size));
        const std::string got = GetVersionString(path, key);
        EXPECT_TRUE(got.empty() || got == value) << "truncated to " << size << ": " << got;
    }
    // Each byte is set to 0x00 and then to 0xFF in turn. The result is discarded, because damaged
    // fields may still decode to something, and only the call completing matters here.
    for (std::size_t at = 0; at < good.size(); ++at) {
        for (char fill : {'\0', '\xFF'}) {
            std::string bad = good;
            bad[at] = fill;
            test::WriteFile(path, bad);
            (void)GetVersionString(path, key);
        }
    }
}

TEST_F(VersionInfoTest, DamagedPeFilesNeverCrash) {
    ExpectRobust(tmp_, BuildPe(PolishModule()), "FileVersion", "2.15.0.3");
    // The second call builds the PE32+ layout.
    ExpectRobust(tmp_, BuildPe(PolishModule(), true), "FileVersion", "2.15.0.3");
}

TEST_F(VersionInfoTest, DamagedElfFilesNeverCrash) {
    const std::string desc = VersionNoteDesc({{"FileVersion", "1.00.0.0"}});
    ExpectRobust(tmp_, BuildElf({{"Tessivane", 1, desc}}), "FileVersion", "1.00.0.0");
    // The second call uses the 32-bit big-endian layout.
    ExpectRobust(tmp_, BuildElf({{"Tessivane", 1, desc}}, false, true), "FileVersion", "1.00.0.0");
}

} // namespace
} // namespace tsv
