/*
 * Tests the report message encoding. EncodeReportMessage replaces each blank with !sp! and ends
 * each line with !br!, leaving other characters as they are. DecodeReportMessage turns these marks
 * back into blanks and CRLF line ends.
 */
#include "formats/ReportMessage.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(ReportMessageTest, LinesGoOutSubstitutedAndComeBackAsTheReportText) {
    struct Case {
        std::vector<std::string> lines;
        std::string message;
    };
    const Case cases[] = {
        {{"Wersja: 5.2"}, "Wersja:!sp!5.2!br!"},
        {{"a b", "", "c"}, "a!sp!b!br!!br!c!br!"},
        {{"  wcięty  ", "A&B=1 #5% ł+?"}, "!sp!!sp!wcięty!sp!!sp!!br!A&B=1!sp!#5%!sp!ł+?!br!"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(EncodeReportMessage(c.lines), c.message);
        std::string text;
        for (const auto& line : c.lines)
            text += line + "\r\n";
        EXPECT_EQ(DecodeReportMessage(EncodeReportMessage(c.lines)), text);
    }
}

TEST(ReportMessageTest, AnOlderUpdatersCodePageAndStrayMarksAreRead) {
    // "ł" in Windows-1250 is 0xB3.
    EXPECT_EQ(DecodeReportMessage("Modu\xb3!sp!A!br!"), "Moduł A\r\n");
    // Marks are replaced from left to right; the trailing !!br lacks its closing !, so it is kept
    // as plain text.
    EXPECT_EQ(DecodeReportMessage("!br!!sp!!!br"), "\r\n !!br");
    EXPECT_EQ(ReportBytesAsUtf8("9999_\xb3.txt"), "9999_ł.txt");
}

} // namespace
} // namespace tsv
