/*
 * Checks IsSafeRelativeName, which accepts only relative names that stay inside the module folder,
 * and LocalPath, which joins such a name to a folder with local separators.
 */
#include "engine/ServerNames.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(ServerNamesTest, OnlyNamesInsideTheModuleFolderAreSafe) {
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"a.dll", true},
        {"bin\\lib.dll", true},
        {"bin/lib.dll", true},
        {"..a\\b..c", true},
        {"dir.\\x", true},
        {"Łódź\\plik.txt", true},
        {"", false},
        {"..", false},
        {"..\\x", false},
        {"bin\\..\\..\\x", false},
        {"bin/../x", false},
        {"a\\..", false},
        {"\\etc\\passwd", false},
        {"/etc/passwd", false},
        {"C:\\x", false},
        {"c:x", false},
        {"\\\\server\\share", false},
    };
    // Dots are refused only as a whole ".." part, so "..a" and "dir." pass, while a root, a drive
    // letter or a double-backslash prefix fails.
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeRelativeName(c.name), c.safe) << c.name;
}

TEST(ServerNamesTest, LocalPathTurnsServerSeparators) {
    EXPECT_EQ(LocalPath("/opt/app/", "bin\\lib.dll"), "/opt/app/bin/lib.dll");
}

} // namespace
} // namespace tsv
