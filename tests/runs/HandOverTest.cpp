/*
 * Checks that IsNewerUpdater needs more than a small margin over the running version, and that
 * CommandFileLine names the underscore copy followed by upd and, optionally, task.
 */
#include "runs/HandOver.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(HandOverTest, NewerOnlyBeyondTheRoundingMargin) {
    EXPECT_TRUE(IsNewerUpdater(1.85, 1.83));
    EXPECT_FALSE(IsNewerUpdater(1.8305, 1.83));
    EXPECT_FALSE(IsNewerUpdater(1.5, 1.83));
    EXPECT_FALSE(IsNewerUpdater(0, 1.0));
}

TEST(HandOverTest, CommandLineNamesTheNewCopyAndItsWords) {
    EXPECT_EQ(CommandFileLine("/opt/t/", true), "/opt/t/_Tessivane upd task\r\n");
    EXPECT_EQ(CommandFileLine("/opt/t/", false), "/opt/t/_Tessivane upd\r\n");
}

} // namespace
} // namespace tsv
