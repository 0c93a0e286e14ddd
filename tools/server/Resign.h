#pragma once

#include "ReleaseSigning.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace tsv::server {

struct TResignOptions {
    std::filesystem::path Root;
    std::filesystem::path SecretKey;
    int ExpiresDays = kDefaultExpiresDays;
    std::optional<std::string> Module; // unset: every module of the modules list
};

struct TResignSummary {
    int Renewed = 0;
    int Unsigned = 0; // modules without a signed manifest, passed over with a warning
};

// Renews the expiry of the published releases without republishing them: each module's manifest
// signature is made anew with the same module, version and publication time and an expiry
// ExpiresDays from now. Only a manifest whose signature verifies with this key is renewed, so a
// manifest changed or planted in the tree never gets the maker's signature; the files are not
// read. Nothing is changed when one fails. TUsageError for bad options, TToolError otherwise.
TResignSummary Resign(const TResignOptions& options, std::ostream& progress);

} // namespace tsv::server
