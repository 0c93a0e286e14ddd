#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// minisign's key and signature files (Ed25519 through libsodium), so that keys and signatures
// made here and by the `minisign` program can be used interchangeably.
namespace tsv::minisign {

using TKeyId = std::array<std::uint8_t, 8>;

struct TPublicKey {
    TKeyId KeyId{};
    std::array<std::uint8_t, 32> Key{};
};

struct TSecretKey {
    TKeyId KeyId{};
    std::array<std::uint8_t, 64> Key{}; // libsodium's form: seed followed by the public key
};

struct TKeyPair {
    TPublicKey Public;
    TSecretKey Secret;
};

struct TSignature {
    // true: "ED", the signed message is the BLAKE2b-512 hash of the file; false: legacy "Ed",
    // the signed message is the file itself.
    bool Prehashed = true;
    TKeyId KeyId{};
    std::array<std::uint8_t, 64> Sig{};
    std::string UntrustedComment;
    std::string TrustedComment;
    // Signature of Sig followed by TrustedComment: the trusted comment cannot be altered.
    std::array<std::uint8_t, 64> GlobalSig{};
};

// A fresh key pair with a random key id.
TKeyPair GenerateKeyPair();

// The key id as minisign shows it: 16 upper-case hexadecimal digits, last byte first.
std::string KeyIdText(const TKeyId& id);

// The public key's base64 line (what a configuration stores).
std::string PublicKeyBase64(const TPublicKey& key);
// The public key file: untrusted comment line and base64 line.
std::string PublicKeyFileText(const TPublicKey& key);
// An unencrypted secret key file, readable by `minisign -W`.
std::string SecretKeyFileText(const TSecretKey& key);

// Reads a public key from its file text or from its base64 line alone (blanks and line ends
// around it are ignored). nullopt with `error` set when it is not a minisign Ed25519 key.
std::optional<TPublicKey> ParsePublicKey(std::string_view text, std::string* error = nullptr);
// Reads an unencrypted secret key file; an encrypted one is refused with a clear error.
std::optional<TSecretKey> ParseSecretKey(std::string_view text, std::string* error = nullptr);
// Reads a signature file (four lines: untrusted comment, signature, trusted comment, global
// signature); both the prehashed and the legacy kind.
std::optional<TSignature> ParseSignature(std::string_view text, std::string* error = nullptr);
std::string SignatureFileText(const TSignature& sig);

// BLAKE2b-512 of a file's content, read in blocks; nullopt when it cannot be read.
std::optional<std::array<std::uint8_t, 64>> HashFile(const std::string& path);
std::array<std::uint8_t, 64> HashBytes(std::string_view data);

// A prehashed ("ED") signature of content whose BLAKE2b-512 hash is `hash`. Comments must be
// one line each.
TSignature SignPrehashed(const TSecretKey& key, const std::array<std::uint8_t, 64>& hash,
                         std::string trustedComment,
                         std::string untrustedComment = "signature from tessivane-server key");

enum class TVerifyStatus {
    Ok,
    Malformed,    // the signature text is not a minisign signature
    WrongKey,     // made with another key (key ids differ)
    BadSignature, // the content does not match the signature
    BadComment,   // the trusted comment was altered
    Unreadable,   // the signed file could not be read
};

struct [[nodiscard]] TVerifyResult {
    TVerifyStatus Status = TVerifyStatus::Malformed;
    std::string Error;          // English detail for logs; empty when Ok
    std::string TrustedComment; // set only when Ok
    explicit operator bool() const { return Status == TVerifyStatus::Ok; }
};

// Which signature kinds a check accepts. The kind's two bytes are not covered by any signature,
// so a legacy signature of a file's hash would also pass for the hash itself: callers that act
// on what they verify accept only the prehashed kind that our tool writes.
enum class TSignatureKinds { PrehashedOnly, PrehashedOrLegacy };

// Checks a signature (file text) of `data` against `key`. Only an Ok result vouches for the data
// and the trusted comment.
TVerifyResult Verify(const TPublicKey& key, std::string_view signatureText, std::string_view data,
                     TSignatureKinds kinds = TSignatureKinds::PrehashedOnly);
// The same for a file's content; a prehashed signature is checked without loading the file.
TVerifyResult VerifyFile(const TPublicKey& key, std::string_view signatureText,
                         const std::string& path,
                         TSignatureKinds kinds = TSignatureKinds::PrehashedOnly);

// The value of the field "name=value" in a trusted comment whose fields are separated by blanks
// or tabs (the updater archive's signature carries "version=1.85"); nullopt when absent.
std::optional<std::string> TrustedCommentField(std::string_view comment, std::string_view name);

} // namespace tsv::minisign
