/*
 * Tests how the updater's version text is parsed into a version, a size and a log-all flag, and
 * repeats the hand-over checks for the newer-version margin and the command-file line.
 */
#include "runs/UpdateVer.h"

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
    // In these cases blank lines and whitespace before either number are skipped. LOG=ALL counts
    // only on the size's own line, in any letter case, and only as a whole word. An unreadable
    // version reads as 0 while the size after it is still taken, and missing values read as 0.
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

TEST(UpdateVerTest, NewerOnlyBeyondTheRoundingMargin) {
    EXPECT_TRUE(IsNewerUpdater(1.85, 1.83));
    EXPECT_FALSE(IsNewerUpdater(1.8305, 1.83));
    EXPECT_FALSE(IsNewerUpdater(1.5, 1.83));
    EXPECT_FALSE(IsNewerUpdater(0, 1.0));
}

TEST(UpdateVerTest, CommandLineNamesTheNewCopyAndItsWords) {
    EXPECT_EQ(CommandFileLine("/opt/t/", true), "/opt/t/_Tessivane upd task\r\n");
    EXPECT_EQ(CommandFileLine("/opt/t/", false), "/opt/t/_Tessivane upd\r\n");
}

} // namespace
} // namespace tsv
