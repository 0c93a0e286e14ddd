/*
 * Reads Update.ver leniently, moving one position through the text: the version number, then the
 * rest of its word, then the size, then the rest of the size's line compared with "LOG=ALL". A
 * field that does not parse keeps its default 0. UpdateVerText writes the same layout, each line
 * ended by kFormatLineEnd.
 */
#include "formats/UpdateVer.h"

#include "common/Text.h"
#include "formats/Fields.h"

#include <charconv>
#include <cmath>

namespace tsv {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void SkipBlanks(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
}

// The longest prefix at `pos` made of the characters a number of this kind may hold.
std::string_view NumberText(std::string_view text, std::size_t& pos, bool decimal) {
    const std::size_t start = pos;
    // A sign is taken into the number's text; a leading "+" is cut off afterwards, since
    // std::from_chars accepts "-" but not "+".
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        ++pos;
    while (pos < text.size() &&
           ((text[pos] >= '0' && text[pos] <= '9') || (decimal && text[pos] == '.')))
        ++pos;
    return text.substr(start, pos - start);
}

} // namespace

TUpdateVer ParseUpdateVer(std::string_view text) {
    TUpdateVer v;
    std::size_t pos = 0;
    SkipBlanks(text, pos);
    auto version = NumberText(text, pos, true);
    if (!version.empty() && version.front() == '+')
        version.remove_prefix(1);
    // from_chars reads the longest number it can and leaves the value untouched on failure:
    // "1.85.3" reads 1.85, "abc" leaves 0.
    std::from_chars(version.data(), version.data() + version.size(), v.UpdateVersion);
    if (!std::isfinite(v.UpdateVersion))
        v.UpdateVersion = 0;
    // Anything up to the next blank belongs to the version's word.
    while (pos < text.size() && !IsBlank(text[pos]))
        ++pos;

    SkipBlanks(text, pos);
    auto size = NumberText(text, pos, false);
    if (!size.empty() && size.front() == '+')
        size.remove_prefix(1);
    // "12ab" reads 12; a size too large for 64 bits leaves 0.
    std::from_chars(size.data(), size.data() + size.size(), v.UpdateSize);

    // Only the size's own line counts: a "LOG=ALL" on a later line does not set LogAll.
    const auto lineEnd = text.find_first_of("\r\n", pos);
    std::string rest(text.substr(pos, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                        : lineEnd - pos));
    // Both ends are trimmed of bytes up to the space, so "  log=all\r" matches with case ignored,
    // while "LOG=ALL X" does not.
    while (!rest.empty() && static_cast<unsigned char>(rest.back()) <= ' ')
        rest.pop_back();
    std::size_t first = 0;
    while (first < rest.size() && static_cast<unsigned char>(rest[first]) <= ' ')
        ++first;
    v.LogAll = SameTextIgnoringCase(rest.substr(first), "LOG=ALL");
    return v;
}

std::string UpdateVerText(std::string_view version, std::int64_t updateSize, bool logAll) {
    std::string out(version);
    // The version is written exactly as given, not reformatted from a number.
    out.append(kFormatLineEnd).append(std::to_string(updateSize));
    if (logAll)
        out.append(" LOG=ALL");
    out.append(kFormatLineEnd);
    return out;
}

} // namespace tsv
