/*
 * Converts text between UTF-8, UTF-16 in either byte order and Windows-1250, and guesses the
 * encoding of raw bytes from a byte-order mark or from UTF-8 validity. DecodeUtf8At is the one
 * UTF-8 reader behind validation, re-encoding and the format-character scan, and AppendUtf8 writes
 * code points back. The Windows-1250 mapping is built once from iconv on first use and shared by
 * both directions. The encoding that DecodeText reports can be handed to EncodeText to write text
 * back in the form it came in.
 */
#include "common/Encoding.h"

#include <array>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace tsv {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the well-formed UTF-8 sequence at `pos` and its code point; 0 when it is broken
// (overlong forms, surrogates and values above U+10FFFF count as broken).
std::size_t DecodeUtf8At(std::string_view s, std::size_t pos, char32_t& cp) {
    // Callers pass pos < s.size(); only the continuation bytes are bounds-checked below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = byte(pos);
    std::size_t len = 0;
    char32_t min = 0;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    // The lead byte's high bits give the length, and min is the smallest code point that length
    // may carry, so C0 80 (decoding to 0) is rejected as overlong.
    if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        // This rejects a lone continuation byte (10xxxxxx) or a lead byte of F8 and above.
        return 0;
    }
    if (pos + len > s.size())
        return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return 0;
        // For example, C3 A9 gives 0x03 shifted left by 6 and ORed with 0x29, which is U+00E9.
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

void AppendUtf8(std::string& out, char32_t cp) {
    // Writes the shortest UTF-8 form; the branches are the 1-, 2-, 3- and 4-byte ranges.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The upper half of Windows-1250, taken once from iconv; undefined bytes map to U+0080 + n.
struct TCp1250Table {
    std::array<char32_t, 128> toUnicode{};
    std::unordered_map<char32_t, unsigned char> fromUnicode;

    // Built inside the static local of Cp1250, so iconv runs once; if the constructor throws, the
    // next call of Cp1250 tries again.
    TCp1250Table() {
        iconv_t cd = iconv_open("UTF-32LE", "WINDOWS-1250");
        // iconv_open reports failure as (iconv_t)-1.
        if (cd == reinterpret_cast<iconv_t>(-1)) // NOLINT(performance-no-int-to-ptr)
            throw std::runtime_error("Windows-1250 conversion is not available (iconv)");
        for (int b = 0x80; b <= 0xFF; ++b) {
            char in = static_cast<char>(b);
            unsigned char out[8] = {};
            char* inPtr = &in;
            char* outPtr = reinterpret_cast<char*>(out);
            std::size_t inLeft = 1, outLeft = sizeof out;
            // Resets the converter's state so each byte is converted on its own.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char32_t cp = static_cast<char32_t>(b);
            // The result is used only when iconv succeeded and wrote exactly one 4-byte UTF-32LE
            // unit; otherwise the byte keeps its own value as its code point.
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
                outLeft == sizeof out - 4) {
                cp =
                    out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24);
            }
            toUnicode[b - 0x80] = cp;
            // emplace keeps the first byte stored for a code point, so a code point reached twice
            // maps back to the lower byte.
            fromUnicode.emplace(cp, static_cast<unsigned char>(b));
        }
        iconv_close(cd);
    }
};

const TCp1250Table& Cp1250() {
    static const TCp1250Table table;
    return table;
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8) | b : (b << 8) | a;
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t u = unit(i);
        // A high surrogate joins the next unit only when a full unit follows and that unit is a
        // low surrogate; D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // Any surrogate left unpaired becomes U+FFFD.
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    if (i < bytes.size()) // odd trailing byte
        AppendUtf8(out, kReplacement);
    return out;
}

std::string EncodeUtf16(std::string_view text, bool bigEndian) {
    std::string out;
    out.reserve(text.size() * 2);
    const auto put = [&](char32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    };
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        std::size_t len = DecodeUtf8At(text, i, cp);
        // A broken byte is replaced and skipped on its own, so decoding resumes at the next byte.
        if (len == 0)
            cp = kReplacement, len = 1;
        i += len;
        // Code points above U+FFFF become a surrogate pair; U+1F600 splits into D83D and DE00.
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

} // namespace

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8At(bytes, i, cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string Cp1250ToUtf8(std::string_view bytes) {
    const auto& table = Cp1250();
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // ASCII passes through, and every upper-half byte has a table entry, so this never fails.
        AppendUtf8(out, b < 0x80 ? b : table.toUnicode[b - 0x80]);
    }
    return out;
}

std::string Utf8ToCp1250(std::string_view text, bool* lossy) {
    const auto& table = Cp1250();
    std::string out;
    out.reserve(text.size());
    bool replaced = false;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8At(text, i, cp);
        // A broken sequence costs one '?' per byte and marks the result as lossy.
        if (len == 0) {
            out.push_back('?'), replaced = true, ++i;
            continue;
        }
        i += len;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (auto it = table.fromUnicode.find(cp); it != table.fromUnicode.end()) {
            out.push_back(static_cast<char>(it->second));
        } else {
            out.push_back('?'), replaced = true;
        }
    }
    // lossy may be null when the caller does not need it.
    if (lossy)
        *lossy = replaced;
    return out;
}

std::optional<TTextEncoding> DetectBom(std::string_view bytes) {
    // The three-byte UTF-8 mark is checked first; neither two-byte UTF-16 mark can be confused
    // with it or with the other.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return TTextEncoding::Utf8Bom;
    if (bytes.starts_with("\xFF\xFE"))
        return TTextEncoding::Utf16LeBom;
    if (bytes.starts_with("\xFE\xFF"))
        return TTextEncoding::Utf16BeBom;
    return std::nullopt;
}

TDecodedText DecodeText(std::string_view bytes) {
    switch (DetectBom(bytes).value_or(TTextEncoding::Utf8)) {
    case TTextEncoding::Utf8Bom: {
        // The mark is dropped from the returned text but kept as the reported encoding.
        const std::string_view body = bytes.substr(3);
        // A broken UTF-8 body is still shown as best it can be; its bad bytes become U+FFFD.
        if (IsValidUtf8(body))
            return {std::string(body), TTextEncoding::Utf8Bom};
        std::string out;
        for (std::size_t i = 0; i < body.size();) {
            char32_t cp = 0;
            std::size_t len = DecodeUtf8At(body, i, cp);
            if (len == 0)
                cp = kReplacement, len = 1;
            AppendUtf8(out, cp);
            i += len;
        }
        return {out, TTextEncoding::Utf8Bom};
    }
    case TTextEncoding::Utf16LeBom:
        return {DecodeUtf16(bytes.substr(2), false), TTextEncoding::Utf16LeBom};
    case TTextEncoding::Utf16BeBom:
        return {DecodeUtf16(bytes.substr(2), true), TTextEncoding::Utf16BeBom};
    // Without a mark, valid UTF-8 (empty input included) is taken as UTF-8, and anything else as
    // Windows-1250, which maps every byte, so decoding always succeeds.
    default:
        if (IsValidUtf8(bytes))
            return {std::string(bytes), TTextEncoding::Utf8};
        return {Cp1250ToUtf8(bytes), TTextEncoding::Cp1250};
    }
}

std::string EncodeText(std::string_view text, TTextEncoding encoding, bool* lossy) {
    // Reset first because only the Windows-1250 path sets the flag; the UTF-16 paths replace
    // broken input without reporting it.
    if (lossy)
        *lossy = false;
    switch (encoding) {
    case TTextEncoding::Utf8:
        return std::string(text);
    case TTextEncoding::Cp1250:
        return Utf8ToCp1250(text, lossy);
    case TTextEncoding::Utf8Bom:
        // The UTF-8 paths copy the bytes as they are, even when they are not valid UTF-8.
        return "\xEF\xBB\xBF" + std::string(text);
    case TTextEncoding::Utf16LeBom:
        return "\xFF\xFE" + EncodeUtf16(text, false);
    case TTextEncoding::Utf16BeBom:
        return "\xFE\xFF" + EncodeUtf16(text, true);
    }
    // Reached only for a value outside the enumerators.
    return std::string(text);
}

std::string DecodeServerText(std::string_view bytes) {
    return DecodeText(bytes).text;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    return DecodeUtf16(bytes, bigEndian);
}

std::string Utf8ToUtf16(std::string_view text, bool bigEndian) {
    return EncodeUtf16(text, bigEndian);
}

bool HasFormatCharacter(std::string_view text) {
    // Unicode 15's category Cf, first and last code point of each run.
    static constexpr std::array<std::pair<char32_t, char32_t>, 21> kFormat = {{
        {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
        {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    }};
    // Broken bytes are skipped one at a time and never count as format characters.
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8At(text, pos, cp);
        pos += len == 0 ? 1 : len;
        // Quick exit for code points below the first run, which covers all ASCII.
        if (len == 0 || cp < kFormat.front().first)
            continue;
        for (const auto& [first, last] : kFormat)
            if (cp >= first && cp <= last)
                return true;
    }
    return false;
}

} // namespace tsv
