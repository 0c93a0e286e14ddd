#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// What the server's text files share: fields separated by ";" (no quoting, no escape) and lines
// ended by CR LF when written, as the Windows tools that also publish them write them.
namespace tsv {

inline constexpr std::string_view kFormatLineEnd = "\r\n";

// The text up to the next ";", which is consumed with it; empty, and nothing consumed, when no
// ";" is left, so the rest stays whole for the next field. The last field of a line is whatever
// remains after the fields before it.
std::string_view TakeField(std::string_view& rest);

// Every field of a line, split at each ";" (a line without one is one field).
std::vector<std::string_view> SplitFields(std::string_view line);

// A number written as the tool writes it: decimal digits only, no sign, no leading zero (but
// "0"), within 64 bits. Nothing for any other text.
std::optional<std::uint64_t> PlainUnsigned(std::string_view text);

} // namespace tsv
