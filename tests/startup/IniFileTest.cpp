/*
 * Tests TIniFile on its own: parsing rules, integer and boolean conversion, how writes keep
 * untouched text, section erasure, encoding round trips and how Save puts the file on disk. Each
 * test writes a file with TempFolder, opens it through Load, and compares either the values read
 * or the exact saved bytes. The expected outputs use CRLF line ends and end each section with a
 * blank line.
 */
#include "startup/IniFile.h"

#include "support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

namespace tsv {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Writes the content as Tessivane.ini and opens it. The content may be raw bytes in any encoding.
TIniFile Load(const TempFolder& dir, const std::string& content) {
    return TIniFile(dir.Write("Tessivane.ini", content).string());
}

fs::perms Mode(const fs::path& p) {
    return fs::status(p).permissions() & fs::perms::mask;
}

// Lines before the first section, comment lines and lines without "=" never match. Names and
// values are trimmed and compared without regard to case.
TEST(IniFileTest, ReadsBySyntaxRules) {
    TempFolder dir;
    const TIniFile ini = Load(dir, "Before=ignored\r\n"
                                   "  [ Main ]  \r\n"
                                   "; Logging=no\r\n"
                                   "\r\n"
                                   "   DeleteFiles =  no  \r\n"
                                   "Empty=\r\n"
                                   "NoEquals\r\n"
                                   "Url=http://h/?a=b\r\n"
                                   "url=second\r\n"
                                   "[Proxy]\n"
                                   "Adres=proxy.local\n"
                                   "[main]\n"
                                   "Other=later\n");
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Main", "Before", "def"},         // before the first section
        {"Main", "Logging", "def"},        // comment
        {"MAIN", "deletefiles", "no"},     // case ignored, blanks trimmed
        {"Main", "Empty", ""},             // present and empty: not the default
        {"Main", "NoEquals", "def"},       // never matches
        {"Main", "Url", "http://h/?a=b"},  // split at the first "="
        {"Proxy", "Adres", "proxy.local"}, // LF line ends
        {"Main", "Other", "def"},          // a repeated section: the first counts
        {"Nowhere", "Adres", "def"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "def"), c.expected) << c.section << "." << c.key;
    // SectionNames keeps file order and original case, and lists a repeated section again even
    // though reads use only the first one.
    EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"Main", "Proxy", "main"}));
}

// ReadBool goes through integer parsing. Any integer text is true unless it is zero, and text that
// is not an integer gives the default. That is why the asBool -1 rows are checked with both
// defaults.
TEST(IniFileTest, ReadsIntegersAndBooleans) {
    const struct {
        const char* value;
        int asInteger; // default 7
        int asBool;    // default: -1 means "the default (true) was taken"
    } cases[] = {
        {"42", 42, 1},
        {"0", 0, 0},
        {"-5", -5, 1},
        {"+8", 8, 1},
        {"0x1F", 31, 1},
        {"0XfF", 255, 1},
        {"$10", 16, 1},
        {"-$10", -16, 1},
        {"", 7, -1},
        {"yes", 7, -1},
        {"12abc", 7, -1},
        {"0x", 7, -1},
        {"1.5", 7, -1},
        {"2147483647", 2147483647, 1},
        {"-2147483648", -2147483647 - 1, 1},
        {"2147483648", 7, 1}, // outside int: integer default, still a non-zero integer
        {"0x100000000", 7, 1},
        {"99999999999999999999", 7, -1},
    };
    TempFolder dir;
    std::string content = "[Main]\r\n";
    // Keys K0, K1 and so on each hold one case value, so a single file covers the whole table.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        content += "K" + std::to_string(i) + "=" + cases[i].value + "\r\n";
    const TIniFile ini = Load(dir, content);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string key = "K" + std::to_string(i);
        // Hex takes 0x, 0X or $ with an optional sign: $10 gives 16, -$10 gives -16 and 0XfF gives
        // 255. A bare 0x, decimals and trailing letters fall back to 7.
        EXPECT_EQ(ini.ReadInteger("Main", key, 7), cases[i].asInteger) << cases[i].value;
        EXPECT_EQ(ini.ReadBool("Main", key, true), cases[i].asBool != 0) << cases[i].value;
        if (cases[i].asBool == -1) {
            EXPECT_FALSE(ini.ReadBool("Main", key, false)) << cases[i].value;
        }
    }
    EXPECT_EQ(ini.ReadInteger("Main", "Absent", 7), 7);
}

// A missing file behaves as empty, while a path that is a directory throws as soon as the object
// is constructed.
TEST(IniFileTest, MissingFileIsEmptyAndUnreadableOneFails) {
    TempFolder dir;
    TIniFile missing((dir.Path() / "none.ini").string());
    EXPECT_TRUE(missing.SectionNames().empty());
    EXPECT_EQ(missing.ReadString("Main", "IniVer", "1"), "1");
    fs::create_directory(dir.Path() / "folder.ini");
    EXPECT_THROW(TIniFile((dir.Path() / "folder.ini").string()), std::runtime_error);
}

// The expected text shows the rules. Comment and blank lines are dropped, including the one before
// the first section, while other odd lines stay. An existing key is updated in place with the
// file's spelling and no spaces around "=". A new key goes at the end of its section, and a
// missing section is appended at the end of the file. CR and LF are removed from values, so a
// value cannot start a new line.
TEST(IniFileTest, WriterKeepsWhatItDoesNotTouch) {
    TempFolder dir;
    TIniFile ini = Load(dir, "; head comment\r\n"
                             "[Main]\r\n"
                             "IniVer = 1\r\n"
                             "UpdateModel=X7\r\n"
                             "\r\n"
                             "odd line\r\n"
                             "; comment\r\n"
                             "[Extra]\r\n"
                             "Keep=this\r\n");
    ini.WriteString("main", "iniver", "2");
    ini.WriteString("Main", "DeleteFiles", "no");
    ini.WriteBool("Proxy", "UseServer", true);
    ini.WriteInteger("Extra", "Count", -3);
    ini.WriteString("Extra", "Bad", "a\r\n[Main]\nx");
    ini.Save();
    EXPECT_EQ(dir.Read("Tessivane.ini"), "[Main]\r\n"
                                         "IniVer=2\r\n"
                                         "UpdateModel=X7\r\n"
                                         "odd line\r\n"
                                         "DeleteFiles=no\r\n"
                                         "\r\n"
                                         "[Extra]\r\n"
                                         "Keep=this\r\n"
                                         "Count=-3\r\n"
                                         "Bad=a[Main]x\r\n"
                                         "\r\n"
                                         "[Proxy]\r\n"
                                         "UseServer=1\r\n"
                                         "\r\n");
}

// Every section with that name is removed, not only the first one, which is the only one reads
// use.
TEST(IniFileTest, EraseSectionRemovesEveryCopy) {
    TempFolder dir;
    TIniFile ini = Load(dir, "[0]\nID=a\n[Main]\nX=1\n[0]\nID=b\n");
    ini.EraseSection("0");
    EXPECT_EQ(ini.Text(), "[Main]\r\nX=1\r\n\r\n");
}

// The encoding is detected on load and reused on save. An unchanged file is written back byte for
// byte, and added text comes out in the same encoding.
TEST(IniFileTest, SavesInTheEncodingItWasReadIn) {
    const std::string text = "[Main]\r\nDir=C:\\Programy\\Księgowość\r\n\r\n";
    const struct {
        const char* name;
        TTextEncoding encoding;
    } cases[] = {
        {"utf8", TTextEncoding::Utf8},
        {"cp1250", TTextEncoding::Cp1250},
        {"utf8 bom", TTextEncoding::Utf8Bom},
        {"utf16le bom", TTextEncoding::Utf16LeBom},
        {"utf16be bom", TTextEncoding::Utf16BeBom},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        const std::string original = EncodeText(text, c.encoding);
        TIniFile ini = Load(dir, original);
        EXPECT_EQ(ini.Encoding(), c.encoding) << c.name;
        EXPECT_EQ(ini.ReadString("Main", "Dir", ""), "C:\\Programy\\Księgowość") << c.name;
        ini.Save();
        EXPECT_EQ(dir.Read("Tessivane.ini"), original) << c.name; // byte for byte
        ini.WriteString("Main", "Nazwa", "Łucja");
        ini.Save();
        EXPECT_EQ(
            dir.Read("Tessivane.ini"),
            EncodeText("[Main]\r\nDir=C:\\Programy\\Księgowość\r\nNazwa=Łucja\r\n\r\n", c.encoding))
            << c.name;
    }
}

// The file loads as CP1250. The Cyrillic path cannot be written in CP1250, so Save switches to
// UTF-8 with a byte-order mark and converts the existing text as well.
TEST(IniFileTest, Cp1250FileTakesUtf8WithMarkRatherThanLoseCharacters) {
    TempFolder dir;
    TIniFile ini = Load(dir, "[0]\r\nID=Ksi\xEAgi\r\n");
    ini.WriteString("0", "ProgramDirectory", "/opt/Дом/");
    ini.Save();
    EXPECT_EQ(dir.Read("Tessivane.ini"),
              "\xEF\xBB\xBF[0]\r\nID=Księgi\r\nProgramDirectory=/opt/Дом/\r\n\r\n");
    EXPECT_EQ(TIniFile(ini.Path()).ReadString("0", "ProgramDirectory", ""), "/opt/Дом/");
}

// A new file gets 0644, an existing mode is kept, and Save(true) forces 0600.
TEST(IniFileTest, SaveSetsModesAndReplacesAtomically) {
    TempFolder dir;
    const fs::path path = dir.Path() / "Tessivane.ini";
    TIniFile fresh(path.string());
    fresh.WriteString("Main", "A", "1");
    fresh.Save();
    EXPECT_EQ(Mode(path), fs::perms(0644));

    fs::permissions(path, fs::perms(0640));
    TIniFile existing(path.string());
    existing.Save();
    EXPECT_EQ(Mode(path), fs::perms(0640)); // kept
    existing.Save(true);
    EXPECT_EQ(Mode(path), fs::perms(0600));

    // A failing save leaves neither a changed file nor a temporary one behind.
    fs::create_directories(dir.Path() / "busy.ini" / "inside");
    // After construction, blocked's path is replaced by a non-empty directory, so the save cannot
    // replace it. noFolder's parent directory does not exist.
    TIniFile blocked((dir.Path() / "gone.ini").string());
    fs::rename(dir.Path() / "busy.ini", dir.Path() / "gone.ini");
    EXPECT_THROW(blocked.Save(), std::runtime_error);
    TIniFile noFolder((dir.Path() / "no" / "Tessivane.ini").string());
    EXPECT_THROW(noFolder.Save(), std::runtime_error);
    // Only the two expected entries may remain, proving that neither failed save left a temporary
    // file behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Tessivane.ini", "gone.ini"}));
    EXPECT_EQ(dir.Read("Tessivane.ini"), "[Main]\r\nA=1\r\n\r\n");
}

// Saving through a symlink writes the target file and leaves the link as a link, rather than
// turning it into a regular file.
TEST(IniFileTest, SaveThroughALinkReplacesTheLinkedFile) {
    TempFolder dir;
    dir.Write("real/Tessivane.ini", "[Main]\r\nA=1\r\n");
    fs::create_symlink(dir.Path() / "real" / "Tessivane.ini", dir.Path() / "Tessivane.ini");
    TIniFile ini((dir.Path() / "Tessivane.ini").string());
    ini.WriteString("Main", "A", "2");
    ini.Save();
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "Tessivane.ini"));
    EXPECT_EQ(dir.Read("real/Tessivane.ini"), "[Main]\r\nA=2\r\n\r\n");
}

} // namespace
} // namespace tsv
