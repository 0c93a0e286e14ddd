/*
 * Checks the path helpers on literal inputs. IsDir turns backslashes into slashes and ends the
 * path with exactly one slash, LinDir only swaps backslashes, and PlainFileName replaces blanks,
 * parentheses and a set of Polish letters.
 */
#include "common/Paths.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(PathsTest, IsDirNormalisesSeparatorsAndAppendsOne) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/data", "/data/"},
        {"/data/", "/data/"},
        {"C:\\Data", "C:/Data/"},
        {"C:/Data/", "C:/Data/"},
        {"", ""},
        {"a\\b/c", "a/b/c/"},
    };
    // An empty path stays empty instead of becoming a lone slash.
    for (const auto& c : cases)
        EXPECT_EQ(IsDir(c.in), c.out) << c.in;
}

TEST(PathsTest, LinDirTurnsBackslashesOnly) {
    EXPECT_EQ(LinDir(IsDir("files\\sub")), "files/sub/");
    EXPECT_EQ(LinDir("files/sub/"), "files/sub/");
    EXPECT_EQ(LinDir("bin\\lib.dll"), "bin/lib.dll");
}

TEST(PathsTest, PlainFileNameReplacesBlanksParenthesesAndPolishLetters) {
    EXPECT_EQ(PlainFileName("Łódź (nowy).txt"), "Lodz__nowy_.txt");
    // ę is not in the replaced set, so this name comes back unchanged. Backslashes in the name are
    // kept as they are.
    EXPECT_EQ(PlainFileName("Księga.doc"), "Księga.doc");
    EXPECT_EQ(PlainFileName("ĄĆŁŃÓŚŹŻąćłńóśźż"), "ACLNOSZZaclnoszz");
    EXPECT_EQ(PlainFileName("sub\\a b.dll"), "sub\\a_b.dll");
}

} // namespace
} // namespace tsv
