/*
 * Splits the ';'-separated lines of the server's text files into fields and reads the plain
 * unsigned numbers they hold; the fields are views into the caller's text, which must outlive
 * them.
 */
#include "formats/Fields.h"

#include <charconv>

namespace tsv {

std::string_view TakeField(std::string_view& rest) {
    const auto sep = rest.find(';');
    if (sep == std::string_view::npos)
        return {};
    const std::string_view field = rest.substr(0, sep);
    rest.remove_prefix(sep + 1);
    return field;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto sep = line.find(';');
        // With npos, substr takes the rest, so "a;;b" gives "a", "", "b" and an empty line gives
        // one empty field.
        fields.push_back(line.substr(0, sep));
        if (sep == std::string_view::npos)
            return fields;
        line.remove_prefix(sep + 1);
    }
}

std::optional<std::uint64_t> PlainUnsigned(std::string_view text) {
    // The first-character test refuses "007", "+7" and " 7"; from_chars then refuses values past
    // 2^64-1.
    if (text.empty() || text.front() < '0' || text.front() > '9' ||
        (text.front() == '0' && text.size() > 1))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace tsv
