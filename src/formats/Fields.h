#pragma once

#include <string_view>

// What the server's text files share: fields separated by ";" (no quoting, no escape) and lines
// ended by CR LF when written, as the Windows tools that also publish them write them.
namespace tsv {

inline constexpr std::string_view kFormatLineEnd = "\r\n";

// The text up to the next ";", which is consumed with it; empty, and nothing consumed, when no
// ";" is left, so the rest stays whole for the next field. The last field of a line is whatever
// remains after the fields before it.
std::string_view TakeField(std::string_view& rest);

} // namespace tsv
