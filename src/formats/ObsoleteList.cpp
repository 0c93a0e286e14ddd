/*
 * Reads and writes the obsolete-file list, one name per line; parsing drops empty lines and keeps
 * every other line whole, duplicates included.
 */
#include "formats/ObsoleteList.h"

#include "common/Text.h"
#include "formats/Fields.h"

namespace tsv {

std::vector<std::string> ParseObsoleteList(std::string_view text) {
    std::vector<std::string> names;
    for (std::string& line : SplitLines(text))
        if (!line.empty())
            names.push_back(std::move(line));
    return names;
}

std::string ObsoleteListText(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names)
        out.append(name).append(kFormatLineEnd);
    return out;
}

} // namespace tsv
