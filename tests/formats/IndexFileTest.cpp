#include "formats/IndexFile.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TDateTime At(const char* text) {
    return StrToDateTime(text).value();
}

TDane Entry(std::string nazwa, const char* data, std::int64_t rozmiar, int gzip,
            std::int64_t rozmiarGzip) {
    return {std::move(nazwa), At(data), rozmiar, static_cast<std::uint8_t>(gzip), rozmiarGzip};
}

void ExpectSameEntries(const std::vector<TDane>& got, const std::vector<TDane>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].Nazwa);
        EXPECT_EQ(got[i].Nazwa, want[i].Nazwa);
        EXPECT_EQ(got[i].Data, want[i].Data);
        EXPECT_EQ(got[i].Rozmiar, want[i].Rozmiar);
        EXPECT_EQ(got[i].Gzip, want[i].Gzip);
        EXPECT_EQ(got[i].RozmiarGzip, want[i].RozmiarGzip);
    }
}

// What the publisher writes is byte for byte what installed updaters have always read, and
// reads back to the same values.
TEST(IndexFileTest, WritesThePublishedTextAndReadsItBack) {
    const TIndexFile index{
        {"Księgi Łódź", "2.15", At("2013-05-21")},
        {
            Entry("a.txt", "2013-05-21 14:03:10", 15000, 1, 812),
            Entry("sub\\Łódź (x).bin", "2013-05-21 14:03:10", 3000, 0, 0),
            Entry("big.iso", "1999-12-31 23:59:59", 5000000000, 1, 4000000000),
            Entry("a.txt", "2013-05-21 00:00:00", 0, 0, 0), // duplicates are kept
        }};
    const std::string text = IndexFileText(index);
    EXPECT_EQ(text, "Księgi Łódź;2.15;4;2013-05-21;\r\n"
                    "a.txt;2013-05-21 14:03:10;15000;1;812\r\n"
                    "sub\\Łódź (x).bin;2013-05-21 14:03:10;3000;0;0\r\n"
                    "big.iso;1999-12-31 23:59:59;5000000000;1;4000000000\r\n"
                    "a.txt;2013-05-21 00:00:00;0;0;0\r\n");

    const auto back = ParseIndexFile(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Header.NazwaProgramu, index.Header.NazwaProgramu);
    EXPECT_EQ(back->Header.WersjaProgramu, index.Header.WersjaProgramu);
    EXPECT_EQ(back->Header.Published, index.Header.Published);
    ExpectSameEntries(back->Entries, index.Entries);

    // A release without files is still a readable index.
    const TIndexFile empty{{"M", "1", At("2024-02-29")}, {}};
    EXPECT_EQ(IndexFileText(empty), "M;1;0;2024-02-29;\r\n");
    const auto emptyBack = ParseIndexFile(IndexFileText(empty));
    ASSERT_TRUE(emptyBack);
    EXPECT_TRUE(emptyBack->Entries.empty());
}

// The rules by which a read differs from what was written, and where a text is refused.
TEST(IndexFileTest, ReaderRules) {
    const struct {
        const char* line;
        bool valid;
        std::int64_t rozmiar;
        int gzip;
        std::int64_t rozmiarGzip;
    } entries[] = {
        {"a;2013-05-21;1125899906842624;1;1125899906842624", true, 1125899906842624, 1,
         1125899906842624}, // 1 PiB is the largest size
        {"a;2013-05-21;1125899906842625;1;1125899906842625", true, 0, 1, 0},
        {"a;2013-05-21;-1;0;-1", true, 0, 0, 0},
        {"a;2013-05-21;+7;+1;+9", true, 7, 1, 9},
        {"a;2013-05-21;7;513;9", true, 7, 1, 9}, // Gzip keeps its low byte
        {"a;2013-05-21; 7;0;9 ", true, 0, 0, 0},
        {"a;2013-05-21;7;0;9;more", true, 7, 0, 0}, // the rest of the line is one field
        {"a;2013-05-21;7;;9", false, 0, 0, 0},
        {"a;2013-05-21;7;0", false, 0, 0, 0}, // Gzip needs its ";"
        {"a;2013-02-30;7;0;9", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : entries) {
        const auto e = ParseIndexEntry(c.line);
        ASSERT_EQ(e.has_value(), c.valid) << c.line;
        if (!e)
            continue;
        EXPECT_EQ(e->Rozmiar, c.rozmiar) << c.line;
        EXPECT_EQ(e->Gzip, c.gzip) << c.line;
        EXPECT_EQ(e->RozmiarGzip, c.rozmiarGzip) << c.line;
    }

    const struct {
        const char* line;
        bool valid;
    } headers[] = {
        {"V;2.15;7;2013-05-21;", true},    {"V;2.15;-7;2013-05-21 10:00;rest;of;line", true},
        {";;0;2013-05-21;", true},         {"V;2.15;7;2013-05-21", false},
        {"V;2.15;7.5;2013-05-21;", false}, {"V;2.15;;2013-05-21;", false},
        {"V;2.15;7;21.05.2013;", false},
    };
    for (const auto& c : headers)
        EXPECT_EQ(ParseIndexHeader(c.line).has_value(), c.valid) << c.line;

    // The whole text: LF or CR LF, a final line break or none; an empty line inside refuses it.
    EXPECT_EQ(ParseIndexFile("V;1;1;2013-05-21;\na;2013-05-21;1;0;0").value().Entries.size(), 1u);
    EXPECT_EQ(ParseIndexFile("V;1;1;2013-05-21;\r\na;2013-05-21;1;0;0\r\n").value().Entries.size(),
              1u);
    EXPECT_FALSE(ParseIndexFile("V;1;1;2013-05-21;\r\n\r\na;2013-05-21;1;0;0\r\n"));
    EXPECT_FALSE(ParseIndexFile(""));
}

TEST(IndexFileTest, EntryNamesAreReadEvenFromAnIndexThatIsRefused) {
    const std::string text = "V;2.15;7;2013-05-21;\r\n"
                             "a.dll;2013-05-21;1;0;0\r\n"
                             "b.dll;21.05.2013;x;y\r\n"
                             "\r\n"
                             ";2013-05-21;1;0;0\r\n"
                             "no separator\r\n"
                             "sub\\Łódź.txt;2013-05-21;1;0;0\r\n";
    EXPECT_FALSE(ParseIndexFile(text));
    EXPECT_EQ(IndexEntryNames(text), (std::vector<std::string>{"a.dll", "b.dll", "sub\\Łódź.txt"}));
    EXPECT_TRUE(IndexEntryNames("").empty());
    EXPECT_TRUE(IndexEntryNames("a.dll;2013-05-21;1;0;0").empty()); // that line is the header
}

} // namespace
} // namespace tsv
