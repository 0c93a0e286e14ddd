#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Reports that updaters send to "/Tessivane/log.php?filename=...&message=...".
namespace tsv::server {

// A report name is a plain file name: no folder part, no leading ".", no control or Unicode
// format characters.
bool IsSafeReportName(std::string_view name);

// Bytes that are not valid UTF-8 (an older updater sends its 8-bit code page) read as
// Windows-1250.
std::string ReportBytesAsUtf8(std::string_view bytes);

// Undoes the sender's substitutions: "!br!" becomes CR LF and "!sp!" a blank. Text that is not
// valid UTF-8 (an older updater sends its 8-bit code page) is read as Windows-1250.
std::string RestoreReportText(std::string_view message);

// Stores a report as `name` in `folder`, or as "<stem>-2<ext>", "-3"... when that name is
// taken, never replacing one. The file appears complete or not at all. Returns its path;
// TToolError when it cannot be written.
std::filesystem::path StoreReport(const std::filesystem::path& folder, std::string_view name,
                                  std::string_view text);

} // namespace tsv::server
