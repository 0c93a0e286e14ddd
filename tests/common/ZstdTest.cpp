/*
 * Checks the zstd wrappers. One-shot decompression must be given the exact original size, and a
 * streaming decoder is fed three bytes at a time and reports completion only once the whole frame
 * is in.
 */
#include "common/Zstd.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(ZstdTest, FramesComeBackOnlyWhole) {
    // 20000 repeated bytes must compress to under 200 bytes, and the result must also fit within
    // ZstdBound.
    const std::string data = std::string(20000, 'x') + "tail";
    const std::string frame = ZstdCompress(data, 9);
    EXPECT_LT(frame.size(), 200u);
    EXPECT_LE(frame.size(), ZstdBound(data.size()));
    // ZstdDecompress takes the exact decompressed size. A wrong size, trailing bytes, a frame
    // missing its last byte or text that is not a frame all give no value.
    EXPECT_EQ(ZstdDecompress(frame, data.size()), data);
    EXPECT_FALSE(ZstdDecompress(frame, data.size() - 1)); // more than the size said
    EXPECT_FALSE(ZstdDecompress(frame, data.size() + 1)); // less
    EXPECT_FALSE(ZstdDecompress(frame + "junk", data.size()));
    EXPECT_FALSE(ZstdDecompress(frame.substr(0, frame.size() - 1), data.size()));
    EXPECT_FALSE(ZstdDecompress("not a frame", 0));

    // Streamed, in pieces of any size.
    std::string out;
    // The sink appends each decoded piece and returns true to keep decoding.
    TZstdStream stream([&](std::string_view piece) {
        out.append(piece);
        return true;
    });
    for (std::size_t at = 0; at < frame.size(); at += 3) {
        // Complete stays false before every Feed, including the one that delivers the last bytes.
        EXPECT_FALSE(stream.Complete());
        ASSERT_TRUE(stream.Feed(std::string_view(frame).substr(at, 3)));
    }
    EXPECT_TRUE(stream.Complete());
    EXPECT_EQ(out, data);
    TZstdStream broken([](std::string_view) { return true; });
    // A broken frame makes Feed fail at once, even though the sink accepts everything.
    EXPECT_FALSE(broken.Feed("not a frame at all"));
}

} // namespace
} // namespace tsv
