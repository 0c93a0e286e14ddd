#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The server's modules list: one module per line, "name;IndexFile;SourceDirectory;ExePath".
namespace tsv {

struct TModulesListLine {
    std::string Name;            // the module's name, compared without regard to case
    std::string IndexFile;       // server path of the module's index
    std::string SourceDirectory; // server form: "/" separators, ending in "/" (empty stays empty)
    std::string ExePath;         // the module's program, relative to its folder; may hold ";"
};

// Each field runs up to the next ";"; when none is left the field is empty and the rest stays
// for the next field. ExePath is the whole rest of the line. SourceDirectory is turned into
// server form.
TModulesListLine ParseModulesListLine(std::string_view line);

// Every line of a list text (UTF-8, lines ended by LF or CR LF). Blank lines are passed over:
// they name no module, and taken as one they would ask for a module folder at every start.
std::vector<TModulesListLine> ParseModulesList(std::string_view text);

// The signature of the list, "Tessivane/ModulesList.tsm.minisig", carries the trusted comment
// "file=ModulesList.tsm published=<unix time>": it says what was signed, so no other signature
// of the maker's key passes for the list's.
inline constexpr std::string_view kModulesListSignedName = "ModulesList.tsm";
std::string ModulesListSignatureComment(std::int64_t published);

// One line as a publisher writes it, ended by CR LF. Name, IndexFile and SourceDirectory must
// not hold ";"; no field may hold a line break.
std::string ModulesListLineText(const TModulesListLine& line);

} // namespace tsv
