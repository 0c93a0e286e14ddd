#include "common/Text.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(TextTest, EscapeControlsShowsEveryControlCharacterAndNothingElse) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"zwykły tekst: ~!@#", "zwykły tekst: ~!@#"},
        {"a\rb\nc", "a␍b␊c"},
        {"\x1B[31mred\x1B[0m", "␛[31mred␛[0m"},
        {std::string("\0\x01\x1F\x7F", 4), "␀␁␟␡"},
        {"tab\there", "tab␉here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeControls(c.in), c.out) << c.out;
    // Escaping twice changes nothing more: the pictures are no control characters.
    EXPECT_EQ(EscapeControls(EscapeControls("a\rb")), "a␍b");
}

} // namespace
} // namespace tsv
