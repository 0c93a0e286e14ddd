/*
 * Turns an HTTP Range header into one of three answers for a file of known size: the whole file,
 * one inclusive byte span, or unsatisfiable. Only a single "bytes=" range is honoured, and every
 * other form falls back to the whole file.
 */
#include "ByteRanges.h"

#include <algorithm>
#include <charconv>

namespace tsv::server {

namespace {

// A run of digits as a number; nothing when empty, not all digits or too large.
std::optional<std::uint64_t> Number(std::string_view text) {
    std::uint64_t value = 0;
    // from_chars rejects signs, non-digits and overflow, and a trailing non-digit leaves end short
    // of the text's end.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

TByteRange ResolveRange(std::optional<std::string_view> range, std::uint64_t size) {
    if (!range)
        return {};
    std::string_view spec = Trim(*range);
    if (!spec.starts_with("bytes="))
        return {};
    spec = Trim(spec.substr(6));
    if (spec.find(',') != std::string_view::npos)
        return {};
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos)
        return {};
    const auto firstText = Trim(spec.substr(0, dash));
    const auto lastText = Trim(spec.substr(dash + 1));
    if (firstText.empty()) {
        // "-N": the last N bytes.
        const auto suffix = Number(lastText);
        if (!suffix)
            return {};
        if (*suffix == 0 || size == 0)
            return {TByteRange::Unsatisfiable};
        // For a 1000-byte file, "-300" gives 700..999, and "-5000" is clamped to 0..999.
        return {TByteRange::Part, *suffix >= size ? 0 : size - *suffix, size - 1};
    }
    const auto first = Number(firstText);
    if (!first)
        return {};
    // An open end such as "N-" runs to the last byte, and a given end past it is clamped:
    // "bytes=900-5000" on 1000 bytes gives 900..999.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!lastText.empty()) {
        const auto given = Number(lastText);
        if (!given || *given < *first)
            return {};
        last = std::min(last, *given);
    }
    // This is checked after the end has been parsed, so a malformed end still yields Whole; a
    // start at or past size, which includes any start on an empty file, gets 416.
    if (*first >= size)
        return {TByteRange::Unsatisfiable};
    return {TByteRange::Part, *first, last};
}

} // namespace tsv::server
