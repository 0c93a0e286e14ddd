#pragma once

#include "ServerFiles.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace tsv::server {

enum class TPackMode { Auto, All, None };

struct TPublishOptions {
    std::filesystem::path Root; // the served tree
    std::string Module;
    std::string Version;
    std::filesystem::path From; // the release folder
    // Unset: the module's current line of the modules list, else the defaults
    // "/Tessivane/<module>/index.tsd" and "/Tessivane/<module>/files/" and no program.
    std::optional<std::string> IndexPath;
    std::optional<std::string> SourceDir;
    std::optional<std::string> Program;
    TPackMode Pack = TPackMode::Auto;
    TListEncoding Encoding = TListEncoding::Cp1250;
};

struct TPublishSummary {
    int Files = 0;
    int Packed = 0;
    int Obsolete = 0;
};

// Publishes one module's release into the tree. Every file is written beside its live name and
// renamed into place: the component files first, then the obsolete list, the index and the
// modules list, so a client sees the new index only when every file it names is there. Nothing
// is changed when a check fails. TUsageError for bad options, TToolError for other failures.
TPublishSummary Publish(const TPublishOptions& options, std::ostream& progress);

// Where a server path ("/a/b", "/" separators) lies under `root`; TUsageError when it would
// leave the tree.
std::filesystem::path TreePath(const std::filesystem::path& root, std::string_view serverPath);

} // namespace tsv::server
