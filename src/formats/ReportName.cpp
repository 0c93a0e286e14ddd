#include "formats/ReportName.h"

#include "common/Encoding.h"

namespace tsv {

bool IsSafeReportName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.front() == '.')
        return false;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 32 || c == '/' || c == '\\' || c == ':' || c == 127)
            return false;
    // A right-to-left override or a zero-width character would show whoever lists the folder
    // another name than the file has ("report" + U+202E + "txt.exe" shows as "reportexe.txt").
    return !HasFormatCharacter(name);
}

} // namespace tsv
