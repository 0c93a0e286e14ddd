#include "common/Sha256.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

// FIPS 180-2 test vectors.
constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kMillionA =
    "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

TEST(Sha256Test, KnownDigestsWholeAndInPieces) {
    EXPECT_EQ(Sha256Hex(Sha256("")), kEmpty);
    EXPECT_EQ(Sha256Hex(Sha256("abc")), kAbc);

    // Fed in uneven pieces, as the blocks of a download arrive; Final starts a fresh digest.
    const std::string million(1'000'000, 'a');
    TSha256Hasher hasher;
    for (std::size_t at = 0, piece = 1; at < million.size(); at += piece, piece = piece * 3 + 1)
        hasher.Update(million.data() + at, std::min(piece, million.size() - at));
    EXPECT_EQ(Sha256Hex(hasher.Final()), kMillionA);
    hasher.Update("abc", 3);
    EXPECT_EQ(Sha256Hex(hasher.Final()), kAbc);

    test::TempFolder folder;
    EXPECT_EQ(Sha256File(folder.Write("a.bin", million).string()), Sha256(million));
    EXPECT_EQ(Sha256File((folder.Path() / "missing").string()), std::nullopt);
}

TEST(Sha256Test, AStreamGivesTheSameDigestInLineAndOnItsThread) {
    // Short streams stay in line; a long one moves to the thread part-way, with what was hashed
    // in line carried over.
    std::string data(5'000'000, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{1} << 20, (std::size_t{1} << 20) + 1, data.size()}) {
        TSha256Stream stream;
        for (std::size_t at = 0, piece = 7; at < length; at += piece, piece = piece * 2 + 1)
            stream.Update(data.data() + at, std::min(piece, length - at));
        EXPECT_EQ(stream.Final(), Sha256(std::string_view(data).substr(0, length))) << length;
    }
    // A stream given up half-way ends its thread.
    TSha256Stream abandoned;
    abandoned.Update(data.data(), data.size());
}

TEST(Sha256Test, HexTextIsExactlySixtyFourDigits) {
    EXPECT_EQ(ParseSha256Hex(kAbc), Sha256("abc"));
    std::string upper = kAbc;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(ParseSha256Hex(upper), Sha256("abc"));
    for (const std::string& bad :
         {std::string(), std::string(kAbc).substr(1), std::string(kAbc) + "0",
          "g" + std::string(kAbc).substr(1), " " + std::string(kAbc).substr(1)})
        EXPECT_EQ(ParseSha256Hex(bad), std::nullopt) << bad;
}

} // namespace
} // namespace tsv
