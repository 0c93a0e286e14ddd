#include "formats/ReportName.h"

namespace tsv {

bool IsSafeReportName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.front() == '.')
        return false;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 32 || c == '/' || c == '\\' || c == ':' || c == 127)
            return false;
    return true;
}

} // namespace tsv
