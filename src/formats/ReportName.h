#pragma once

#include <string_view>

namespace tsv {

// A report's file name as the receiver takes it: a plain name of at most 200 bytes, without a
// folder part (no "/", "\" or ":"), a leading "." or control characters.
bool IsSafeReportName(std::string_view name);

} // namespace tsv
