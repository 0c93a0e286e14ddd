#pragma once

#include "model/Modules.h"
#include "model/RunState.h"

#include <string>
#include <string_view>

namespace tsv {

// Server path of the modules list, the same for HTTP (after the host) and FTP.
inline constexpr std::string_view kModulesListPath = "Tessivane/ModulesList.tsm";

// One line of the modules list: name;IndexFile;SourceDirectory;ExePath. Each field runs up to
// the next ";"; when none is left the field is empty and the rest stays for the next field.
// ExePath is the whole rest of the line, so it may itself contain ";".
struct TModulesListLine {
    std::string Name;
    std::string IndexFile;
    std::string SourceDirectory; // server form: "/" separators, ending in "/" (empty stays empty)
    std::string ExePath;
};

TModulesListLine SplitModulesListLine(std::string_view line);

// Merges the fetched modules list (its bytes as received; UTF-8 or Windows-1250) into `list`.
// A known module (name compared without regard to case) takes the server's IndexFile,
// SourceDirectory and ExePath and keeps its folder and selection; an unknown one is appended
// unselected and without a folder, and sets run.NewModulesFound. Blank lines are passed over.
void MergeModulesList(std::string_view fetchedBytes, TProgList& list, TRunState& run);

} // namespace tsv
