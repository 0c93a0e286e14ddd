/*
 * Tests the release manifest format. ManifestText writes one line per entry: a SHA-256 hex digest,
 * a blank, a decimal size, a blank and the path, each line ended by CRLF. ParseManifest reads such
 * text back into entries, and Find looks them up by exact path. The parser either accepts the
 * whole text or returns nothing. The trusted-comment helpers turn a module, a version, publish and
 * expiry times and an optional rollout share into blank-separated key=value fields with percent
 * escapes, and read them back.
 */
#include "formats/Manifest.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

// The expected digests come from the same Sha256 and Sha256Hex the code under test uses, so the
// tests check the line layout rather than particular digest text.
const std::string kHashA = Sha256Hex(Sha256("a"));
const std::string kHashB = Sha256Hex(Sha256("b"));

TEST(ManifestTest, WritesThePublishedTextAndReadsItBack) {
    TManifest manifest;
    // The second path holds a blank and comes back whole, since the path is the last field of its
    // line; its size of zero is written and read like any other size.
    manifest.Entries = {{"/Tessivane/Vantora/index.tsd", 120, Sha256("a")},
                        {"/Tessivane/Vantora/files/dane/Lodz raport.txt.zip", 0, Sha256("b")}};
    const std::string text = ManifestText(manifest);
    EXPECT_EQ(text, kHashA + " 120 /Tessivane/Vantora/index.tsd\r\n" + kHashB +
                        " 0 /Tessivane/Vantora/files/dane/Lodz raport.txt.zip\r\n");
    const auto read = ParseManifest(text);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->Entries.size(), 2u);
    const auto* packed = read->Find("/Tessivane/Vantora/files/dane/Lodz raport.txt.zip");
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->Size, 0);
    EXPECT_EQ(packed->Sha256, Sha256("b"));
    EXPECT_EQ(read->Find("/Tessivane/Vantora/index.tsd")->Size, 120);
    // Paths are compared as the client requests them.
    EXPECT_EQ(read->Find("/tessivane/vantora/index.tsd"), nullptr);
    // A path without its leading slash is not found either, so Find does no adjusting of the path
    // it is given.
    EXPECT_EQ(read->Find("Tessivane/Vantora/index.tsd"), nullptr);
}

TEST(ManifestTest, TakenWholeOrNotAtAll) {
    // An empty text is a valid manifest with no entries, while one empty line between entries
    // rejects it all; a size of twenty nines is rejected rather than wrapped.
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {kHashA + " 5 /a\n" + kHashB + " 6 /b", true},            // LF, no final line break
        {kHashA + " 5 /a\r\n\r\n" + kHashB + " 6 /b\r\n", false}, // an empty line
        {kHashA + " 5 /a\r\n" + kHashB + " 6 /a\r\n", false},     // a path twice
        {kHashA.substr(1) + " 5 /a\r\n", false},                  // 63 digits
        {kHashA + "  5 /a\r\n", false},                           // two blanks
        {kHashA + " -5 /a\r\n", false},
        {kHashA + " +5 /a\r\n", false},
        {kHashA + " 5x /a\r\n", false},
        {kHashA + " 99999999999999999999 /a\r\n", false},
        {kHashA + " 5 \r\n", false}, // no path
        {kHashA + " 5\r\n", false},
    };
    // Only has_value() is compared, and the input is streamed on failure so the failing case can
    // be seen.
    for (const auto& c : cases)
        EXPECT_EQ(ParseManifest(c.text).has_value(), c.valid) << c.text;
}

TEST(ManifestTest, TrustedCommentNamesTheRelease) {
    // The blank and percent sign in module and version are written as %20 and %25, while published
    // and expires stay plain decimal numbers.
    const TManifestComment comment{"Moje Raporty 100%", "2.0 beta", 1700000000, 1705184000};
    const std::string text = ManifestCommentText(comment);
    EXPECT_EQ(text, "module=Moje%20Raporty%20100%25 version=2.0%20beta published=1700000000 "
                    "expires=1705184000");
    const auto read = ParseManifestComment(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Module, comment.Module);
    EXPECT_EQ(read->Version, comment.Version);
    EXPECT_EQ(read->Published, comment.Published);
    EXPECT_EQ(read->Expires, comment.Expires);

    // Any order, other fields passed over.
    const auto reordered =
        ParseManifestComment("expires=9 note=x published=8 version=1 module=Vantora");
    ASSERT_TRUE(reordered);
    EXPECT_EQ(reordered->Module, "Vantora");
    EXPECT_EQ(reordered->Expires, 9);
    EXPECT_EQ(reordered->Rollout, 100) << "a release without a share is for everyone";

    // A share below 100 travels in the comment; an updater that knows no share passes it over.
    const TManifestComment partial{"Vantora", "2.0", 8, 9, 25};
    // A comment with the default share of 100 is written without a rollout field, as the first
    // text shows; a share of 25 adds it as the last field.
    EXPECT_EQ(ManifestCommentText(partial),
              "module=Vantora version=2.0 published=8 expires=9 rollout=25");
    // Shares 0, 25 and 99 all round-trip, so a share of 0 is a real value and not a missing one.
    for (const int share : {0, 25, 99}) {
        const auto shared =
            ParseManifestComment(ManifestCommentText({"Vantora", "2.0", 8, 9, share}));
        ASSERT_TRUE(shared);
        EXPECT_EQ(shared->Rollout, share);
    }
    // An explicit rollout=100 is accepted too; value_or keeps a rejected text from dereferencing
    // an empty optional.
    EXPECT_EQ(ParseManifestComment("module=A version=1 published=1 expires=2 rollout=100")
                  .value_or(TManifestComment{})
                  .Rollout,
              100);

    // Each text must be rejected: a missing expiry, a field or rollout given twice, a negative
    // number or one with trailing characters, a percent escape cut short or not hex, a share
    // outside 0 to 100 or left empty, and minisign's default tab-separated comment.
    for (const char* bad : {
             "module=A version=1 published=1",                    // no expiry
             "module=A module=B version=1 published=1 expires=2", // a field twice
             "module=A version=1 published=-1 expires=2",
             "module=A version=1 published=1 expires=2x",
             "module=A%2 version=1 published=1 expires=2", // broken escape
             "module=A%zz version=1 published=1 expires=2",
             "timestamp:1700000000\tfile:index.tsd.sums\thashed", // minisign's own form
             "module=A version=1 published=1 expires=2 rollout=101",
             "module=A version=1 published=1 expires=2 rollout=-5",
             "module=A version=1 published=1 expires=2 rollout=",
             "module=A version=1 published=1 expires=2 rollout=5 rollout=50",
         })
        EXPECT_FALSE(ParseManifestComment(bad)) << bad;
}

} // namespace
} // namespace tsv
