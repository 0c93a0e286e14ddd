/*
 * Table-driven check of EvaluateCommandLine: each case feeds its word list into a fresh TRunState,
 * compares the four mode flags with the expected ones, and labels any failure with the words.
 */
#include "startup/CommandLine.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(CommandLineTest, WordsOfTheFirstTwoPositionsSetTheModes) {
    struct Case {
        std::vector<std::string> words;
        bool task, selfUpdate, debug, upd;
    };
    // The rows set out the rules being checked. Only the first two words are read. Task,
    // selfupdate and debug match in any letter case, while upd matches only in lower case.
    // Selfupdate also turns on TaskMode. A word must match whole, so tasks and debugging set
    // nothing.
    const Case cases[] = {
        {{}, false, false, false, false},
        {{"task"}, true, false, false, false},
        {{"Task"}, true, false, false, false},
        {{"debug", "TASK"}, true, false, true, false},
        {{"debug", "selfupdate"}, true, true, true, false},
        {{"SelfUpdate"}, true, true, false, false},
        {{"upd"}, false, false, false, true},
        {{"UPD"}, false, false, false, false},
        {{"upd", "task"}, true, false, false, true},
        {{"x", "y", "task"}, false, false, false, false}, // a third word is never read
        {{"x", "y", "upd"}, false, false, false, false},
        {{"tasks", "debugging"}, false, false, false, false},
    };
    for (const auto& c : cases) {
        TRunState run;
        EvaluateCommandLine(c.words, run);
        std::string label;
        for (const auto& w : c.words)
            label += w + " ";
        EXPECT_EQ(run.TaskMode, c.task) << label;
        EXPECT_EQ(run.SelfUpdateMode, c.selfUpdate) << label;
        EXPECT_EQ(run.DebugMode, c.debug) << label;
        EXPECT_EQ(run.Upd, c.upd) << label;
    }
}

} // namespace
} // namespace tsv
