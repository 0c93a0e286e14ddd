/*
 * Checks the text-encoding helpers on literal bytes: UTF-8 validation, the conversions to and from
 * Windows-1250, the pair EncodeText/DecodeText that picks the format from a byte order mark, and
 * DecodeServerText. Each test calls the functions directly and compares the result with expected
 * strings, so the tests share no state.
 */
#include "common/Encoding.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

// The table is walked in order and each failure prints its input bytes. The empty string counts as
// valid UTF-8.
TEST(EncodingTest, IsValidUtf8RejectsBrokenSequences) {
    const struct {
        const char* bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"Zażółć gęślą jaźń", true},
        {"\xF0\x9F\x98\x80", true},  // 4-byte form
        {"\xB9", false},             // Windows-1250 "ą"
        {"\xC3", false},             // cut short
        {"\xC0\xAF", false},         // overlong "/"
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(EncodingTest, Cp1250RoundTripsEveryByte) {
    EXPECT_EQ(
        Cp1250ToUtf8("\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF"),
        "ĄĆĘŁŃÓŚŹŻąćęłńóśźż");
    // All 256 byte values go through Cp1250ToUtf8 and back, so the round trip is checked for the
    // whole code page and not just the letters above.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::string utf8 = Cp1250ToUtf8(all);
    EXPECT_TRUE(IsValidUtf8(utf8));
    // lossy starts true, so the final check proves that Utf8ToCp1250 clears the flag itself when
    // nothing was lost.
    bool lossy = true;
    EXPECT_EQ(Utf8ToCp1250(utf8, &lossy), all); // undefined bytes included
    EXPECT_FALSE(lossy);
}

TEST(EncodingTest, CharactersOutsideCp1250BecomeQuestionMarks) {
    bool lossy = false;
    // ł and € each map to one code-page byte. The Cyrillic letter and the 4-byte emoji each become
    // a single '?', which gives four bytes in all and sets lossy.
    EXPECT_EQ(Utf8ToCp1250("ł€ж😀", &lossy), "\xB3\x80??");
    EXPECT_TRUE(lossy);
    // A truncated sequence between ASCII letters also becomes exactly one '?' rather than being
    // dropped.
    EXPECT_EQ(Utf8ToCp1250("a\xC3z", &lossy), "a?z");
    EXPECT_TRUE(lossy);
}

TEST(EncodingTest, DecodeAndEncodeFollowTheByteOrderMark) {
    const std::string text = "[Main]\r\nŁódź=😀\r\n";
    const TTextEncoding kinds[] = {TTextEncoding::Utf8, TTextEncoding::Utf8Bom,
                                   TTextEncoding::Utf16LeBom, TTextEncoding::Utf16BeBom};
    // Each kind is encoded and then decoded. The detected kind must match the one used, so UTF-8
    // with and without a mark are told apart.
    for (const auto kind : kinds) {
        const std::string bytes = EncodeText(text, kind);
        const TDecodedText decoded = DecodeText(bytes);
        EXPECT_EQ(decoded.text, text) << static_cast<int>(kind);
        EXPECT_EQ(decoded.encoding, kind);
    }
    // The expected strings contain NUL bytes, so they are built with explicit lengths. The literal
    // is also split so that the hex escape \xFE does not swallow the following 'a'.
    EXPECT_EQ(EncodeText("ab", TTextEncoding::Utf16LeBom), std::string("\xFF\xFE"
                                                                       "a\0b\0",
                                                                       6));
    EXPECT_EQ(EncodeText("ab", TTextEncoding::Utf16BeBom), std::string("\xFE\xFF\0a\0b", 6));

    // Bytes that are not valid UTF-8 and carry no mark are read as Windows-1250. The literal is
    // split because 'd' is a hex digit and would otherwise extend \xB3\xF3's last escape.
    const TDecodedText cp = DecodeText("Krak\xF3w \xB3\xF3"
                                       "d\x9F");
    EXPECT_EQ(cp.text, "Kraków łódź");
    EXPECT_EQ(cp.encoding, TTextEncoding::Cp1250);
    // A lone surrogate and an odd last byte are shown, not dropped.
    EXPECT_EQ(DecodeText(std::string("\xFF\xFE\x00\xD8x", 5)).text, "\uFFFD\uFFFD");
}

TEST(EncodingTest, DecodeServerTextDropsTheMarkAndFallsBackToCp1250) {
    // A leading UTF-8 mark is stripped, invalid UTF-8 is read as Windows-1250, and valid UTF-8
    // passes through unchanged.
    EXPECT_EQ(DecodeServerText("\xEF\xBB\xBFVantora;idx"), "Vantora;idx");
    EXPECT_EQ(DecodeServerText("Ksi\xEAga"), "Księga");
    EXPECT_EQ(DecodeServerText("Księga"), "Księga");
}

} // namespace
} // namespace tsv
