#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace tsv::server {

struct TRolloutOptions {
    std::filesystem::path Root;
    std::string Module;
    int Percent = 100; // 0 halts the release for the installations that have not taken it
    std::filesystem::path SecretKey;
};

// Changes the share of the installations that the module's current release is for, without
// republishing: its manifest signature is made anew with the same module, version, publication
// time and expiry, and the new share. The same publication time keeps the installations that
// took the release on it (a changed share is not a newer release). Only a manifest whose
// signature verifies with this key is signed anew. TUsageError for bad options, TToolError
// otherwise; nothing is changed when it fails.
void Rollout(const TRolloutOptions& options, std::ostream& progress);

} // namespace tsv::server
