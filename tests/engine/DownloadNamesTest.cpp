/*
 * Checks how one index entry turns into a server path and a local download path: backslashes
 * become "/" in both, and packed entries get ".zip".
 */
#include "engine/DownloadNames.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(DownloadNamesTest, ServerAndLocalNamesOfPlainAndPackedEntries) {
    TProg prog;
    prog.SourceDirectory = "/Tessivane/mod/";
    const TDane plain{"bin\\x y.dll", 0, 1, 0, 0};
    const TDane packed{"Łódź (nowy)\\Księga.doc", 0, 1, 1, 1};
    EXPECT_EQ(EntryServerPath(prog, plain), "/Tessivane/mod/bin/x_y.dll");
    // In the server path, blanks and brackets become "_" and the folder's Polish letters become
    // plain ones, while the file name keeps its "ę"; the local path keeps every character.
    EXPECT_EQ(EntryServerPath(prog, packed), "/Tessivane/mod/Lodz__nowy_/Księga.doc.zip");
    EXPECT_EQ(EntryDownloadPath("/tmp/t/0/", plain), "/tmp/t/0/bin/x y.dll");
    EXPECT_EQ(EntryDownloadPath("/tmp/t/0/", packed), "/tmp/t/0/Łódź (nowy)/Księga.doc.zip");
}

} // namespace
} // namespace tsv
