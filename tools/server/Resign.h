#pragma once

#include "ReleaseSigning.h"
#include "common/Minisign.h"
#include "formats/Manifest.h"
#include "formats/ModulesListFile.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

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

// The lines of the tree's modules list; TToolError when the tree has none.
std::vector<TModulesListLine> TreeModules(const std::filesystem::path& root);

// A module's signed release as it lies in the tree.
struct TSignedManifest {
    std::filesystem::path SignaturePath;
    std::string Manifest; // the manifest's bytes, as signed
    TManifestComment Comment;
};

// The module's manifest with its signature verified by `publicKey` and its trusted comment read;
// nullopt when the module has no signed manifest. TToolError when the signature does not verify
// (a manifest changed or planted in the tree never gets the maker's signature) or does not
// describe a release.
std::optional<TSignedManifest> ReadSignedManifest(const std::filesystem::path& root,
                                                  const TModulesListLine& line,
                                                  const minisign::TPublicKey& publicKey);

// A time as "yyyy-mm-dd hh:nn" in local time.
std::string LocalTimeText(std::int64_t unixTime);

} // namespace tsv::server
