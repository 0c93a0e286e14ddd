#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>

namespace tsv::server {

struct TPruneOptions {
    std::filesystem::path Root;
    int GraceHours = 0; // how long the newest release must have been live
    bool DryRun = false;
};

struct TPruneSummary {
    bool Waited = false; // the newest release is younger than the grace period: nothing done
    std::uint64_t Kept = 0;
    std::uint64_t Removed = 0;
    std::uint64_t RemovedBytes = 0;
};

// Removes from the tree's chunk store every chunk and chunk list that no module of the modules
// list refers to any more (through its delta index), and what a failed publish left there, once
// the newest release of the tree has been live for GraceHours: an installation that read the
// previous index a while ago may still be fetching what it named. A delta index or chunk list
// that cannot be read stops it before anything is removed. TToolError on failures.
TPruneSummary Prune(const TPruneOptions& options, std::ostream& progress);

} // namespace tsv::server
