/*
 * Tests the checks on file names the server sends. IsSafeRelativeName accepts only relative names
 * that stay inside the module folder. IsStorableName checks length limits for a name placed under
 * a folder of a given length, and LocalPath joins a folder and a server name using slashes.
 */
#include "formats/ServerNames.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(ServerNamesTest, OnlyNamesInsideTheModuleFolderAreSafe) {
    // Either slash separates parts. A part that is exactly .. rejects the name, while dots inside
    // a part are fine. Absolute names, drive-letter names and names starting with a double
    // backslash are rejected.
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
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeRelativeName(c.name), c.safe) << c.name;
}

TEST(ServerNamesTest, OnlyNamesTheFileSystemCanHoldAreStorable) {
    std::string deep;
    for (int i = 0; i < 2000; ++i)
        deep += "ab\\";
    // A folder part may take 255 bytes, but the file's part must leave room for ".tsv-", so 237
    // fits and 238 does not; the folder length counts against the whole path.
    const struct {
        std::string name;
        std::size_t folder;
        bool storable;
    } cases[] = {
        {"bin\\" + std::string(237, 'x'), 20, true}, // the file's part with room for ".tsv-"
        {"bin\\" + std::string(238, 'x'), 20, false},
        {std::string(255, 'd') + "\\a.dll", 20, true}, // a folder's part in full
        {std::string(256, 'd') + "\\a.dll", 20, false},
        {deep + "x.dll", 20, false}, // 2,000 levels: beyond any path (PATH_MAX)
        {std::string(4000, 'a').replace(100, 1, "\\"), 100, false},
        {"a.dll", 4096 - 20, false},
        {"a.dll", 4096 - 100, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsStorableName(c.name, c.folder), c.storable) << c.name.size();
}

TEST(ServerNamesTest, LocalPathTurnsServerSeparators) {
    EXPECT_EQ(LocalPath("/opt/app/", "bin\\lib.dll"), "/opt/app/bin/lib.dll");
}

} // namespace
} // namespace tsv
