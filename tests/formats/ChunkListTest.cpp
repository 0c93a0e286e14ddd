/*
 * Checks the chunk list format. ChunkListText writes a header line and then one line per chunk.
 * The header holds the version, the three chunk-size parameters, the file size and the file
 * digest. Each chunk line holds a digest, the size and the stored size. TChunkListReader rebuilds
 * the list from the text fed in arbitrary pieces, ParseChunkList reads it in one call, and the
 * refusal cases pin down the rules that make a list a possible cut of its file. The test also
 * checks the store path of a list kept as a chunk and how a stored name maps back to its digest.
 */
#include "formats/ChunkList.h"

#include "common/Text.h"
#include "formats/ChunkStore.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

// Well-formed hex digests to put in chunk lines; the lists need no real chunk data behind them.
const std::string kA = Sha256Hex(Sha256("a"));
const std::string kB = Sha256Hex(Sha256("b"));

TChunkList Sample() {
    TChunkList list;
    list.Params = kDefaultChunkParams;
    list.FileSize = 5000;
    list.FileSha256 = Sha256("file");
    // The chunk sizes add up to FileSize, 4000 + 1000 = 5000; the third value of each chunk is its
    // stored size.
    list.Chunks = {{Sha256("a"), 4000, 3900}, {Sha256("b"), 1000, 1013}};
    return list;
}

TEST(ChunkListTest, WritesThePublishedTextAndReadsItBackInAnyPieces) {
    const std::string text = ChunkListText(Sample());
    EXPECT_EQ(text, "chunks;1;1024;4096;16384;5000;" + Sha256Hex(Sha256("file")) + "\r\n" + kA +
                        ";4000;3900\r\n" + kB + ";1000;1013\r\n");
    // Fed as it is decompressed: in pieces that split lines anywhere.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, text.size()}) {
        TChunkListReader reader;
        // A piece of 1 or 7 bytes splits lines and digests at arbitrary points, while text.size()
        // feeds the whole text at once; each run must read the same list.
        for (std::size_t at = 0; at < text.size(); at += piece)
            ASSERT_TRUE(reader.Feed(std::string_view(text).substr(at, piece))) << piece;
        // The list comes only from Finish, after the last piece has been fed.
        const auto read = reader.Finish();
        ASSERT_TRUE(read) << piece;
        EXPECT_EQ(read->FileSize, 5000u);
        EXPECT_EQ(read->FileSha256, Sha256("file"));
        EXPECT_EQ(read->Params.Max, kDefaultChunkParams.Max);
        ASSERT_EQ(read->Chunks.size(), 2u);
        EXPECT_EQ(read->Chunks[1].Sha256, Sha256("b"));
        EXPECT_EQ(read->Chunks[1].Size, 1000u);
        EXPECT_EQ(read->Chunks[1].StoredSize, 1013u);
    }
    // Stored as a chunk: compressed, under its own digest.
    EXPECT_EQ(ChunkStorePath(Sha256(text)), "Tessivane/chunks/" +
                                                Sha256Hex(Sha256(text)).substr(0, 2) + "/" +
                                                Sha256Hex(Sha256(text)) + ".zst");
    // A name maps back only if it is the lowercase hex digest followed by ".zst"; a missing or
    // shortened extension, uppercase hex or an extra prefix is refused.
    EXPECT_EQ(ChunkNameDigest(Sha256Hex(Sha256(text)) + ".zst"), Sha256(text));
    for (const std::string& bad : {kA, kA + ".zs", ToUpper(kA) + ".zst", "x" + kA + ".zst"})
        EXPECT_FALSE(ChunkNameDigest(bad)) << bad;
}

TEST(ChunkListTest, RefusesAListThatCannotBeTheCutOfItsFile) {
    // The header's final field is the whole-file digest; kA is used there only as a well-formed
    // value.
    const std::string header = "chunks;1;1024;4096;16384;5000;" + kA + "\r\n";
    // Two chunk lines whose sizes, 4000 and 1000, add up to the header's 5000.
    const std::string two = kA + ";4000;3900\r\n" + kB + ";1000;1013\r\n";
    // The other refusals cover a zero stored size, a zero chunk size, an extra field, a chunk over
    // the Max of 16384, a digest one character short and a line too long for any valid field.
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {header + two, true},
        {header + kA + ";4000;3900\n" + kB + ";1000;1013", true}, // LF, no final line break
        {"chunks;1;1024;4096;16384;0;" + kA + "\r\n", true},      // an empty file
        {"", false},
        {"chunks;2;1024;4096;16384;5000;" + kA + "\r\n" + two, false}, // another version
        {"chunks;1;1024;3000;16384;5000;" + kA + "\r\n" + two, false}, // no power of two
        {"chunks;1;1024;4096;4294967296;5000;" + kA + "\r\n" + two, false},
        // Sizes past 32 bits, which would read as 1024 and 4096 when cut to 32.
        {"chunks;1;4294968320;4096;16384;5000;" + kA + "\r\n" + two, false},
        {"chunks;1;1024;4294971392;16384;5000;" + kA + "\r\n" + two, false},
        {"chunks;1;1024;4096;16384;05000;" + kA + "\r\n" + two, false},      // a leading zero
        {header + kA + ";4000;3900\r\n" + kB + ";999;1013\r\n", false},      // short of the size
        {header + kA + ";4000;3900\r\n" + kB + ";1001;1013\r\n", false},     // past the size
        {header + kA + ";4000;3900\r\n\r\n" + kB + ";1000;1013\r\n", false}, // an empty line
        {header + kA + ";4000;0\r\n" + kB + ";1000;1013\r\n", false},
        {header + kA + ";0;5\r\n" + kB + ";5000;1013\r\n", false},
        {header + kA + ";4000;3900;1\r\n" + kB + ";1000;1013\r\n", false},
        {header + kA + ";4000;900000\r\n" + kB + ";1000;1013\r\n", false}, // not a zstd frame's
        {"chunks;1;1024;4096;16384;20000;" + kA + "\r\n" + kA + ";20000;3900\r\n", false}, // > Max
        {header + kA.substr(1) + ";4000;3900\r\n" + kB + ";1000;1013\r\n", false},
        {header + std::string(300, '7') + "\r\n", false}, // a line longer than any valid one
    };
    // Only acceptance is compared here; the parsed values are checked in the test above.
    for (const auto& c : cases)
        EXPECT_EQ(ParseChunkList(c.text).has_value(), c.valid) << c.text;
}

} // namespace
} // namespace tsv
