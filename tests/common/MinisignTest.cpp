/*
 * Exercises the minisign-format helpers end to end. Fresh key pairs are turned into their text
 * forms and parsed back, data is signed prehashed and then verified, and each kind of alteration
 * is mapped to a specific TVerifyStatus. Every test generates its own keys, so runs share no
 * state.
 */
#include "common/Minisign.h"

#include <gtest/gtest.h>

using namespace tsv::minisign;

namespace {

// Replaces only the first occurrence of from. When from is absent, the text is returned unchanged.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST(MinisignTest, KeysSurviveTheirTextForms) {
    const auto pair = GenerateKeyPair();
    // A key must parse both from the full key-file text and from the bare base64 line surrounded
    // by blanks and a CRLF.
    const auto fromFile = ParsePublicKey(PublicKeyFileText(pair.Public));
    // A configuration holds the base64 line alone.
    const auto fromLine = ParsePublicKey("  " + PublicKeyBase64(pair.Public) + "\r\n");
    const auto secret = ParseSecretKey(SecretKeyFileText(pair.Secret));
    ASSERT_TRUE(fromFile && fromLine && secret);
    EXPECT_EQ(fromFile->Key, pair.Public.Key);
    EXPECT_EQ(fromLine->KeyId, pair.Public.KeyId);
    EXPECT_EQ(secret->Key, pair.Secret.Key);

    // error is reused by the following failing parses, and each of them must fill it.
    std::string error;
    EXPECT_FALSE(ParsePublicKey("untrusted comment: x\nnot base64!\n", &error));
    EXPECT_FALSE(error.empty());
    // An encrypted key (kdf "Sc") is refused with a hint.
    const auto encrypted = Replace(SecretKeyFileText(pair.Secret), "RWQAAEIy", "RWRTY0Iy");
    EXPECT_FALSE(ParseSecretKey(encrypted, &error));
    EXPECT_NE(error.find("unencrypted"), std::string::npos) << error;
}

TEST(MinisignTest, VerifyRefusesEveryAlteration) {
    const auto pair = GenerateKeyPair();
    const std::string data = "archive bytes";
    // The signature covers HashBytes(data) together with the trusted comment, so Verify must hash
    // the data the same way and report the signature as prehashed.
    const auto sig = SignatureFileText(SignPrehashed(pair.Secret, HashBytes(data), "version=1.85"));

    const auto ok = Verify(pair.Public, sig, data);
    ASSERT_TRUE(ok) << ok.Error;
    EXPECT_EQ(ok.TrustedComment, "version=1.85");
    EXPECT_TRUE(ParseSignature(sig)->Prehashed);

    struct Case {
        const char* what;
        TPublicKey key;
        std::string signature;
        std::string data;
        TVerifyStatus status;
    };
    // Each case changes one input and names the status it expects. Changed data gives
    // BadSignature, a different key gives WrongKey, an edited trusted comment gives BadComment,
    // and text that is not a signature or is cut in half gives Malformed.
    const Case cases[] = {
        {"other data", pair.Public, sig, data + "!", TVerifyStatus::BadSignature},
        {"other key", GenerateKeyPair().Public, sig, data, TVerifyStatus::WrongKey},
        {"altered trusted comment", pair.Public, Replace(sig, "version=1.85", "version=9.99"), data,
         TVerifyStatus::BadComment},
        {"not a signature", pair.Public, "hello", data, TVerifyStatus::Malformed},
        {"truncated", pair.Public, sig.substr(0, sig.size() / 2), data, TVerifyStatus::Malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = Verify(c.key, c.signature, c.data);
        EXPECT_FALSE(r);
        EXPECT_EQ(r.Status, c.status);
        // In every failing case the trusted comment must come back empty, so a caller gets no text
        // from an unverified signature.
        EXPECT_TRUE(r.TrustedComment.empty());
    }

    // Another key that claims the same key id still fails on the signature itself.
    auto impostor = GenerateKeyPair().Public;
    // Copying the key id makes the key-id check pass, so only the signature check can reject this
    // key.
    impostor.KeyId = pair.Public.KeyId;
    EXPECT_FALSE(Verify(impostor, sig, data));
    // A file that cannot be read gives Unreadable rather than a verdict on the signature.
    EXPECT_FALSE(VerifyFile(pair.Public, sig, "/nonexistent/file"));
    EXPECT_EQ(VerifyFile(pair.Public, sig, "/nonexistent/file").Status, TVerifyStatus::Unreadable);
}

TEST(MinisignTest, TrustedCommentFields) {
    // A field is found as a whole key=value word separated by blanks or tabs. A key inside a
    // longer word does not match, an empty value gives an empty string, and an absent key gives
    // nullopt.
    EXPECT_EQ(TrustedCommentField("version=1.85", "version"), "1.85");
    EXPECT_EQ(TrustedCommentField("timestamp:1\tversion=2.0 file:x", "version"), "2.0");
    EXPECT_EQ(TrustedCommentField("subversion=3", "version"), std::nullopt);
    EXPECT_EQ(TrustedCommentField("subversion=3 version=", "version"), "");
    EXPECT_EQ(TrustedCommentField("timestamp:1\tfile:x\thashed", "version"), std::nullopt);
}

} // namespace
