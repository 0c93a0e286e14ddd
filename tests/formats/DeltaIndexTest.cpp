/*
 * Checks the delta index format. DeltaIndexText writes a header with the version and the index
 * digest, then one line per file. Each line gives the file's name and size and the digest, size
 * and stored size of its chunk list. ParseDeltaIndex reads the text back or refuses it, and Find
 * looks an entry up by its exact name.
 */
#include "formats/DeltaIndex.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

const std::string kA = Sha256Hex(Sha256("a"));
const std::string kB = Sha256Hex(Sha256("b"));

TEST(DeltaIndexTest, WritesThePublishedTextAndReadsItBack) {
    TDeltaIndex index;
    index.IndexSha256 = Sha256("index");
    // Names are written as they stand, backslash and space included; only ';' separates the
    // fields.
    index.Entries = {{"dane\\baza.db", 52428800, Sha256("a"), 500000, 260000},
                     {"big file.bin", 2000000, Sha256("b"), 20000, 11000}};
    const std::string text = DeltaIndexText(index);
    EXPECT_EQ(text, "delta;1;" + Sha256Hex(Sha256("index")) + "\r\ndane\\baza.db;52428800;" + kA +
                        ";500000;260000\r\nbig file.bin;2000000;" + kB + ";20000;11000\r\n");
    const auto read = ParseDeltaIndex(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->IndexSha256, Sha256("index"));
    ASSERT_EQ(read->Entries.size(), 2u);
    const TDeltaEntry* db = read->Find("dane\\baza.db");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->FileSize, 52428800u);
    EXPECT_EQ(db->ListSha256, Sha256("a"));
    EXPECT_EQ(db->ListSize, 500000u);
    EXPECT_EQ(db->ListStoredSize, 260000u);
    // Names are matched as the index spells them.
    EXPECT_EQ(read->Find("dane\\BAZA.db"), nullptr);
    EXPECT_EQ(read->Find("dane/baza.db"), nullptr);
}

TEST(DeltaIndexTest, TakenWholeOrNotAtAll) {
    const std::string header = "delta;1;" + kA + "\r\n";
    // The refusals cover a wrong version, a digest two characters short, a repeated or empty name,
    // a zero list size or stored size, a negative file size, and a missing or extra field.
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {header, true},
        {"delta;1;" + kA + "\nx;5;" + kB + ";7;8", true}, // LF, no final line break
        {"", false},
        {"delta;2;" + kA + "\r\n", false},
        {"delta;1;" + kA.substr(2) + "\r\n", false},
        {header + "x;5;" + kB + ";7;8\r\n\r\ny;5;" + kB + ";7;8\r\n", false}, // an empty line
        {header + "x;5;" + kB + ";7;8\r\nx;6;" + kA + ";7;8\r\n", false},     // a name twice
        {header + ";5;" + kB + ";7;8\r\n", false},
        {header + "x;5;" + kB + ";0;8\r\n", false},
        {header + "x;5;" + kB + ";7;0\r\n", false},
        {header + "x;-5;" + kB + ";7;8\r\n", false},
        {header + "x;5;" + kB + ";7;8;9\r\n", false},
        {header + "x;5;" + kB + ";7\r\n", false},
    };
    // One bad line is enough to refuse the whole text, so only has_value is compared.
    for (const auto& c : cases)
        EXPECT_EQ(ParseDeltaIndex(c.text).has_value(), c.valid) << c.text;
}

} // namespace
} // namespace tsv
