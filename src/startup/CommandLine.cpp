/*
 * Scans at most the first two words and sets each flag when any scanned word matches it. A
 * self-update run also turns on TaskMode.
 */
#include "startup/CommandLine.h"

#include "common/Text.h"

namespace tsv {

void EvaluateCommandLine(const std::vector<std::string>& words, TRunState& run) {
    // With fewer than two words only the words present are scanned, so an empty list leaves every
    // flag false.
    const std::size_t n = words.size() < 2 ? words.size() : 2;
    auto anyLowered = [&](const char* word) {
        for (std::size_t i = 0; i < n; ++i)
            if (ToLower(words[i]) == word)
                return true;
        return false;
    };
    run.TaskMode = anyLowered("task");
    run.SelfUpdateMode = anyLowered("selfupdate");
    // A self-update run counts as a task run even when "task" itself is absent.
    if (run.SelfUpdateMode)
        run.TaskMode = true;
    run.DebugMode = anyLowered("debug");
    run.Upd = false;
    for (std::size_t i = 0; i < n; ++i)
        if (words[i] == "upd")
            run.Upd = true;
}

} // namespace tsv
