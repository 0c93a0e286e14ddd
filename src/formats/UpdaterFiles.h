#pragma once

#include <string>
#include <string_view>

namespace tsv {

// The updater's two executable names: the main one and the copy that a self-update starts.
inline constexpr std::string_view kUpdaterExeName = "Tessivane";
inline constexpr std::string_view kUpdaterCopyExeName = "_Tessivane";

// The updater's own files, which a module's index or obsolete list must never replace or
// delete: with the module in the updater's folder (the default of layout 1) that would leave
// an installation that can never update again. "Tessivane", "_Tessivane", "Tessivane.ini",
// "Tessivane.log", "Tessivane.cmd" and the running executable's own name, letter case ignored.
bool IsUpdaterFileName(std::string_view fileName, std::string_view ownExeName = {});

// Whether moduleDir + `name` (a server name, "\" or "/" separators) is one of the updater's
// own files beside the executable at `updaterPath`: the same folder (links followed) and one of
// those names.
bool IsUpdaterOwnFile(const std::string& moduleDir, std::string_view name,
                      const std::string& updaterPath);

} // namespace tsv
