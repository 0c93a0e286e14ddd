#include "formats/OwnVersion.h"

#include "support/ElfNoteBuilder.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace tsv {
namespace {

TEST(OwnVersionTest, FirstFourCharactersReadAsADecimalNumber) {
    const struct {
        const char* fileVersion;
        double version;
        const char* text;
    } cases[] = {
        {"1.00.0.0", 1.00, "1.00"},  {"1.83.0.0", 1.83, "1.83"},
        {"1.8.0.0", 1.8, "1.80"}, // "1.8." is read up to its second dot
        {"12.5.0.0", 12.5, "12.50"}, {"2", 2.0, "2.00"},
        {" 1.5", 1.5, "1.50"},       {"1.834", 1.83, "1.83"}, // the fifth character is never read
        {"", 0.0, "0.00"}, // empty is no error: it does not fall back to 1.0
        {"v1.0", 0.0, "0.00"},       {"nan.", 0.0, "0.00"},
        {"1e10", 1.0, "1.00"}, // no exponents: a version is not scientific notation
    };
    for (const auto& c : cases) {
        const TOwnVersion v = ParseOwnVersion(c.fileVersion);
        EXPECT_DOUBLE_EQ(v.ProgramVersion, c.version) << '"' << c.fileVersion << '"';
        EXPECT_EQ(v.ProgramVersionText, c.text) << '"' << c.fileVersion << '"';
    }
}

TEST(OwnVersionTest, AnErrorWhileReadingGivesOne) {
    const TOwnVersion failed =
        ReadOwnVersionFrom([]() -> std::string { throw std::runtime_error("unreadable"); });
    EXPECT_EQ(failed.ProgramVersion, 1.0);
    EXPECT_EQ(failed.ProgramVersionText, "1.00");

    test::TempFolder tmp;
    const auto exe = tmp.Write(
        "Tessivane",
        test::BuildElf({{"Tessivane", 1, test::VersionNoteDesc({{"FileVersion", "1.83.0.0"}})}}));
    EXPECT_EQ(ReadOwnVersion(exe.string()).ProgramVersionText, "1.83");
    // No version information is an empty text, not an error.
    EXPECT_EQ(ReadOwnVersion(tmp.Write("plain", "#!/bin/sh\n").string()).ProgramVersionText,
              "0.00");
}

} // namespace
} // namespace tsv
