/*
 * Tests the record kept beside a partly downloaded file. PartialRecordText writes a path, a size,
 * a date and a validator, or gives nothing when a value cannot be written. ParsePartialRecord
 * reads a record back or gives nothing.
 */
#include "formats/PartialDownload.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(PartialDownloadTest, ARecordReadsBackAsWritten) {
    const TPartialRecord record{"/Tessivane/Vantora/files/Łódź baza.dat", 3145733,
                                "2023-11-14 22:13:20", "\"3145733-1700000000\""};
    const auto text = PartialRecordText(record);
    ASSERT_TRUE(text);
    // An empty validator is written and read back as empty rather than refused.
    EXPECT_EQ(ParsePartialRecord(*text), record);
    EXPECT_EQ(
        ParsePartialRecord(*PartialRecordText({"/a", 0, "2023-11-14 22:13:20", ""}))->Validator,
        "");
}

TEST(PartialDownloadTest, WhatIsNotARecordIsNone) {
    // Rejected: an empty text, a header ending in 2 instead of 1, a missing path or date, and a
    // size that is negative or has trailing characters.
    for (const std::string_view text : {
             std::string_view(""),
             std::string_view("Tessivane partial download 2\npath=/a\nsize=1\ndate=d\n"),
             std::string_view("Tessivane partial download 1\nsize=1\ndate=d\n"),
             std::string_view("Tessivane partial download 1\npath=/a\nsize=-1\ndate=d\n"),
             std::string_view("Tessivane partial download 1\npath=/a\nsize=12x\ndate=d\n"),
             std::string_view("Tessivane partial download 1\npath=/a\nsize=1\n"),
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParsePartialRecord(text));
    }
    // A value that would end its line early is never written.
    EXPECT_FALSE(PartialRecordText({"/a", 1, "d", "\"x\"\r\npath=/b"}));
}

} // namespace
} // namespace tsv
