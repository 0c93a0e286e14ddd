#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Reports that updaters send to "/Tessivane/log.php?filename=...&message=...".
namespace tsv::server {

// Stores a report as `name` in `folder`, or as "<stem>-2<ext>", "-3"... when that name is
// taken, never replacing one. The file appears complete or not at all. Returns its path;
// TToolError when it cannot be written.
std::filesystem::path StoreReport(const std::filesystem::path& folder, std::string_view name,
                                  std::string_view text);

} // namespace tsv::server
