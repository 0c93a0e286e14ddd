#pragma once

#include <string>
#include <string_view>
#include <vector>

// A module's obsolete-file list: one name per line, in the form of an index entry's Nazwa
// (relative, "\" separators); no header, no other fields.
namespace tsv {

// The names of a list text (UTF-8, lines ended by LF or CR LF); empty lines are passed over.
std::vector<std::string> ParseObsoleteList(std::string_view text);

// The text a publisher writes: one name per line, each ended by CR LF; empty for no names.
// Names must not be empty or hold line breaks.
std::string ObsoleteListText(const std::vector<std::string>& names);

} // namespace tsv
