/*
 * Tests the modules list format, in which each line holds a module name, its index path, a source
 * folder and a program path separated by semicolons. ParseModulesListLine splits one line,
 * ModulesListLineText writes one ended by CRLF, and ParseModulesList reads a whole list.
 */
#include "formats/ModulesListFile.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

// Compares all four fields and tags each failure with the case that produced it.
void ExpectLine(const TModulesListLine& got, const TModulesListLine& want, std::string_view what) {
    EXPECT_EQ(got.Name, want.Name) << what;
    EXPECT_EQ(got.IndexFile, want.IndexFile) << what;
    EXPECT_EQ(got.SourceDirectory, want.SourceDirectory) << what;
    EXPECT_EQ(got.ExePath, want.ExePath) << what;
}

TEST(ModulesListFileTest, SplitsFieldsInTurn) {
    // Fields are taken from the left. The source folder has backslashes turned into slashes and
    // gets a trailing slash unless it is empty. The last field keeps any remaining semicolons, and
    // a line with fewer than four parts puts its last part in ExePath.
    const struct {
        const char* line;
        TModulesListLine want;
    } cases[] = {
        {"Alpha;/alpha/index.tsd;alpha\\files;bin\\alpha.exe",
         {"Alpha", "/alpha/index.tsd", "alpha/files/", "bin\\alpha.exe"}},
        {"A;/i;src/;a.exe", {"A", "/i", "src/", "a.exe"}},
        {"A;/i;s;x;y;z", {"A", "/i", "s/", "x;y;z"}},
        {"A;/i;;", {"A", "/i", "", ""}},
        {"just text", {"", "", "", "just text"}},
        {"A;/i", {"A", "", "", "/i"}},
        {"Moduł Łódź;/ł/index.tsd;ł\\pliki;ł.exe",
         {"Moduł Łódź", "/ł/index.tsd", "ł/pliki/", "ł.exe"}},
    };
    for (const auto& c : cases)
        ExpectLine(ParseModulesListLine(c.line), c.want, c.line);
}

TEST(ModulesListFileTest, WritesThePublishedLinesAndReadsThemBack) {
    const std::vector<TModulesListLine> lines = {
        {"Vantora", "/Tessivane/Vantora/index.tsd", "/Tessivane/Vantora/files/", "bin\\vantora"},
        {"Księgowość", "/k/i.tsd", "/k/pliki/", "a;b\\c.exe"}, // the last field may hold ";"
        {"Bez programu", "/b/i.tsd", "", ""},
    };
    std::string text;
    for (const auto& line : lines)
        text += ModulesListLineText(line);
    EXPECT_EQ(text,
              "Vantora;/Tessivane/Vantora/index.tsd;/Tessivane/Vantora/files/;bin\\vantora\r\n"
              "Księgowość;/k/i.tsd;/k/pliki/;a;b\\c.exe\r\n"
              "Bez programu;/b/i.tsd;;\r\n");

    // Blank lines and LF-only lines, as a list edited by hand has them.
    const auto back = ParseModulesList("\r\n" + text + "\n\nA;/a;a\\b;a.exe\n");
    // The leading CRLF, the LF-only ends and the blank line are passed over, leaving the three
    // written lines plus the one added by hand.
    ASSERT_EQ(back.size(), 4u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        ExpectLine(back[i], lines[i], lines[i].Name);
    ExpectLine(back[3], {"A", "/a", "a/b/", "a.exe"}, "A");
    EXPECT_TRUE(ParseModulesList("").empty());
}

} // namespace
} // namespace tsv
