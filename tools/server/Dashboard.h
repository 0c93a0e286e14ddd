#pragma once

#include "DashboardPage.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

namespace tsv::server {

struct TDashboardOptions {
    std::vector<std::filesystem::path> Reports; // receivers' folders
    std::filesystem::path Out;
    std::optional<int> SinceDays;
    TDashboardLanguage Language = TDashboardLanguage::Polish;
};

struct TDashboardSummary {
    std::int64_t Reports = 0;
    std::int64_t Skipped = 0;
    std::size_t Installations = 0;
};

// Reads every report in the folders, one at a time, and writes the page to Out (whole or not at
// all). A file that is not a report, or cannot be read, is counted and skipped with one line on
// `warnings`; the receivers' own hidden files and subfolders are passed over. TUsageError for
// bad options, TToolError when a folder cannot be read or the page cannot be written.
TDashboardSummary Dashboard(const TDashboardOptions& options, std::ostream& warnings);

} // namespace tsv::server
