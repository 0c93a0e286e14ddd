/*
 * Tests the obsolete-file list, which holds one file name per line. ObsoleteListText ends every
 * name with CRLF. ParseObsoleteList also accepts LF ends and skips empty lines, so an empty list
 * is an empty text.
 */
#include "formats/ObsoleteList.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(ObsoleteListTest, WritesThePublishedTextAndReadsItBack) {
    // Backslashes, blanks, brackets and semicolons inside a name pass through untouched; nothing
    // splits a name or trims it.
    const std::vector<std::string> names = {"old\\a.dll", "Łódź (stary).txt", "b c;d.txt"};
    const std::string text = ObsoleteListText(names);
    EXPECT_EQ(text, "old\\a.dll\r\nŁódź (stary).txt\r\nb c;d.txt\r\n");
    EXPECT_EQ(ParseObsoleteList(text), names);

    EXPECT_EQ(ObsoleteListText({}), "");
    EXPECT_TRUE(ParseObsoleteList("").empty());
}

TEST(ObsoleteListTest, ReadsListsWrittenByHand) {
    const struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"a.dll\nb.dll", {"a.dll", "b.dll"}}, // LF, no final line break
        {"\r\n\r\na.dll\r\n\r\nb.dll\r\n\r\n", {"a.dll", "b.dll"}},
        {" a.dll \r\n", {" a.dll "}}, // names are taken as they stand
        {"\r\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseObsoleteList(c.text), c.names) << c.text;
}

} // namespace
} // namespace tsv
