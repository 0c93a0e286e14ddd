/*
 * Text helpers that work on UTF-8 bytes. They cover case mapping of ASCII and the listed Polish
 * letter pairs (which is also the basis of case-insensitive comparison), trimming, making control
 * bytes visible, line splitting, strict decimal parsing, percent-encoding with a caller-chosen set
 * of plain bytes, and hexadecimal digit values.
 */
#include "common/Text.h"

#include <array>
#include <charconv>
#include <utility>

namespace tsv {
namespace {

// Upper- and lower-case UTF-8 forms of the Polish letters.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kPolishCase = {{
    {"Ą", "ą"},
    {"Ć", "ć"},
    {"Ę", "ę"},
    {"Ł", "ł"},
    {"Ń", "ń"},
    {"Ó", "ó"},
    {"Ś", "ś"},
    {"Ź", "ź"},
    {"Ż", "ż"},
}};

// Example: ToUpper("źle") matches "ź" in the table, appends "Ź", then maps the ASCII "le", giving
// "ŹLE".
std::string MapCase(std::string_view text, bool toUpper) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (toUpper && c >= 'a' && c <= 'z')
                out.push_back(static_cast<char>(c - 'a' + 'A'));
            else if (!toUpper && c >= 'A' && c <= 'Z')
                out.push_back(static_cast<char>(c - 'A' + 'a'));
            else
                out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        bool mapped = false;
        // Each table entry begins with a UTF-8 lead byte, never a continuation byte. Copying an
        // unlisted character one byte at a time therefore cannot produce a match in the middle of
        // a character.
        for (const auto& [upper, lower] : kPolishCase) {
            const std::string_view from = toUpper ? lower : upper;
            if (text.substr(i, from.size()) == from) {
                out.append(toUpper ? upper : lower);
                i += from.size();
                mapped = true;
                break;
            }
        }
        if (!mapped)
            out.push_back(text[i++]);
    }
    return out;
}

} // namespace

std::string ToLower(std::string_view text) {
    return MapCase(text, false);
}
std::string ToUpper(std::string_view text) {
    return MapCase(text, true);
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    return ToLower(a) == ToLower(b);
}

std::string_view Trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    // Bytes from 0x80 upward are above ' ', so UTF-8 characters at either end are kept.
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return text.substr(b, e - b);
}

std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) {
            out += ch;
            continue;
        }
        // U+2400 + c for C0, U+2421 for DEL, in UTF-8: E2 90 80+c / E2 90 A1.
        out += '\xE2';
        out += '\x90';
        // Example: a tab (0x09) becomes E2 90 89, the picture "␉".
        out += static_cast<char>(c == 0x7F ? 0xA1 : 0x80 + c);
    }
    return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Example: "a\r\nb\n" gives {"a", "b"}, "\n" gives {""}, and "" gives no lines.
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::size_t lineEnd = end;
        if (lineEnd > start && text[lineEnd - 1] == '\r')
            --lineEnd;
        lines.emplace_back(text.substr(start, lineEnd - start));
        if (nl == std::string_view::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

std::optional<int> ParseDecimal(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12x" fails because from_chars stops before "x"; "2147483648" fails with
    // result_out_of_range.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string PercentEncode(std::string_view text, bool (*plain)(unsigned char)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (plain(c)) {
            out += ch;
        } else {
            // Example: a space that is not plain becomes "%20".
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace tsv
