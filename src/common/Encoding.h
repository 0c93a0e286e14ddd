#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tsv {

// How a text file is stored. The BOM kinds begin with their byte-order mark; Utf8 and Cp1250
// have none (the 8-bit code page: Windows-1250 on Windows machines, UTF-8 on Linux).
enum class TTextEncoding { Utf8, Cp1250, Utf8Bom, Utf16LeBom, Utf16BeBom };

bool IsValidUtf8(std::string_view bytes);

// Windows-1250 to UTF-8. The five bytes that Windows-1250 leaves undefined (0x81, 0x83, 0x88,
// 0x90, 0x98) become the control characters U+0081... so that they survive a round trip.
std::string Cp1250ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1250. A character that Windows-1250 cannot hold, and every byte of an
// invalid UTF-8 sequence, becomes "?"; `lossy` (when given) tells whether that happened.
std::string Utf8ToCp1250(std::string_view text, bool* lossy = nullptr);

// The byte-order mark at the start of `bytes`: Utf8Bom, Utf16LeBom or Utf16BeBom; nullopt
// when there is none.
std::optional<TTextEncoding> DetectBom(std::string_view bytes);

struct TDecodedText {
    std::string text; // UTF-8, without the byte-order mark
    TTextEncoding encoding = TTextEncoding::Utf8;
};

// Decodes a file's bytes: by its byte-order mark when it has one, else as UTF-8 when valid,
// else as Windows-1250. Broken UTF-16 becomes U+FFFD.
TDecodedText DecodeText(std::string_view bytes);

// Encodes UTF-8 text in `encoding`, byte-order mark included for the BOM kinds. Cp1250 follows
// Utf8ToCp1250; `lossy` tells whether a character had to be replaced.
std::string EncodeText(std::string_view text, TTextEncoding encoding, bool* lossy = nullptr);

// Text that Windows tools keep in the 8-bit code page (modules list, index, obsolete list):
// UTF-8 when valid, else Windows-1250; a byte-order mark is honoured and removed.
std::string DecodeServerText(std::string_view bytes);

// Whether UTF-8 text holds a Unicode format character (category Cf, Unicode 15: bidirectional
// overrides and isolates, zero-width characters, the byte-order mark, soft hyphen...), which
// makes a name show other than it is. Broken sequences are passed over.
bool HasFormatCharacter(std::string_view text);

// UTF-16 without byte-order mark to UTF-8 and back; broken UTF-16 becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian = false);
std::string Utf8ToUtf16(std::string_view text, bool bigEndian = false);

} // namespace tsv
