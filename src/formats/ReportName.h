#pragma once

#include <string_view>

namespace tsv {

// A report's file name as the receivers take it: a plain name of at most 200 bytes, without a
// folder part (no "/", "\" or ":"), a leading ".", control or Unicode format characters. The
// updater names no report the receivers would refuse.
bool IsSafeReportName(std::string_view name);

} // namespace tsv
