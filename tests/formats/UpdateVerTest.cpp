/*
 * Tests the update version file. ParseUpdateVer reads a version, a size and an optional LOG=ALL
 * flag as blank-separated words. UpdateVerText writes the version and the size on separate CRLF
 * lines, with the flag after the size.
 */
#include "formats/UpdateVer.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(UpdateVerTest, ReadsVersionSizeAndLogAll) {
    struct Case {
        const char* text;
        double version;
        std::int64_t size;
        bool logAll;
    };
    // The flag counts only on the line holding the size, in either case, and only as a whole word.
    // A missing or unreadable version or size reads as zero rather than failing the text.
    const Case cases[] = {
        {"1.85 2345678 LOG=ALL\r\n", 1.85, 2345678, true},
        {"1.85 2345678\r\nLOG=ALL\r\n", 1.85, 2345678, false},
        {"  \t\r\n1.85\r\n\r\n 99 log=all \t\r\nrest", 1.85, 99, true},
        {"1.85 99 LOG=ALLX", 1.85, 99, false},
        {"", 0, 0, false},
        {"1.9", 1.9, 0, false},
        {"abc 12", 0, 12, false},
    };
    for (const auto& c : cases) {
        const auto v = ParseUpdateVer(c.text);
        EXPECT_DOUBLE_EQ(v.UpdateVersion, c.version) << c.text;
        EXPECT_EQ(v.UpdateSize, c.size) << c.text;
        EXPECT_EQ(v.LogAll, c.logAll) << c.text;
    }
}

TEST(UpdateVerTest, WritesThePublishedTextAndReadsItBack) {
    struct Case {
        const char* version;
        std::int64_t size;
        bool logAll;
        const char* text;
        double read;
    };
    // The size 5000000000 exceeds 32 bits, so it checks that the size is written and read back as
    // a 64-bit number.
    const Case cases[] = {
        {"1.85", 2345678, true, "1.85\r\n2345678 LOG=ALL\r\n", 1.85},
        {"1.80", 12, false, "1.80\r\n12\r\n", 1.8}, // the version stays as it was given
        {"2", 5000000000, false, "2\r\n5000000000\r\n", 2},
    };
    for (const auto& c : cases) {
        const std::string text = UpdateVerText(c.version, c.size, c.logAll);
        EXPECT_EQ(text, c.text);
        const auto v = ParseUpdateVer(text);
        EXPECT_DOUBLE_EQ(v.UpdateVersion, c.read) << c.text;
        EXPECT_EQ(v.UpdateSize, c.size) << c.text;
        EXPECT_EQ(v.LogAll, c.logAll) << c.text;
    }
}

} // namespace
} // namespace tsv
