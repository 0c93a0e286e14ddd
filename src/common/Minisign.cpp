/*
 * Reads and writes minisign-format key and signature files and signs and verifies with Ed25519
 * through libsodium. Each key or signature is base64 of a two-byte algorithm tag, the 8-byte key
 * id and the key or signature bytes; the parsers check the byte count and the tag before copying
 * fields out. Signing takes a BLAKE2b-512 hash from HashBytes or HashFile, signs it, then signs
 * that signature followed by the trusted comment as the global signature. Verification runs
 * AcceptedSignature, which goes through CheckEnvelope (parse, key id, global signature), then
 * CheckContent over either the hash or the raw content.
 */
#include "common/Minisign.h"

#include "common/Text.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sodium.h>
#include <stdexcept>
#include <vector>

namespace tsv::minisign {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// "Ed" tag, 8-byte key id and 32-byte Ed25519 public key: 42 bytes.
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
// sig_alg, kdf_alg, chk_alg, kdf salt, opslimit, memlimit, key id, secret key, checksum
constexpr std::size_t kSecretKeyBytes = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;
// Tag, key id and 64-byte signature: 74 bytes; the 64-byte global signature sits on its own line
// and is checked separately.
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

// The function-local static runs sodium_init once, even with several threads; if it failed, every
// later call throws again instead of retrying.
void EnsureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

std::string ToBase64(const std::uint8_t* data, std::size_t size) {
    // sodium_base64_encoded_len counts the terminating zero, so 42 input bytes give a 57-byte
    // buffer for 56 characters; the strlen below cuts the buffer back to the text.
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::optional<std::vector<std::uint8_t>> FromBase64(std::string_view text) {
    // The text's length is always enough room, since base64 is longer than the bytes it encodes.
    std::vector<std::uint8_t> out(text.size());
    std::size_t size = 0;
    const std::string copy(text);
    // With no characters to ignore and a null end pointer, libsodium fails unless the whole text
    // is valid base64, so a blank inside the line rejects it.
    if (sodium_base642bin(out.data(), out.size(), copy.data(), copy.size(), nullptr, &size, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(size);
    return out;
}

// The lines of a key or signature file, each trimmed, empty ones dropped.
std::vector<std::string> ContentLines(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& line : SplitLines(text)) {
        const auto trimmed = Trim(line);
        if (!trimmed.empty())
            out.emplace_back(trimmed);
    }
    return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    // substr clamps when s is shorter than prefix, so a short s simply compares unequal.
    return s.substr(0, prefix.size()) == prefix;
}

// Stores the message only when the caller passed somewhere to put it, and returns an empty T; T
// must be an optional type.
template <class T> T Fail(std::string* error, std::string message) {
    if (error)
        *error = std::move(message);
    return std::nullopt;
}

// A 32-byte BLAKE2b over "Ed", the key id and the 64-byte secret key; SecretKeyFileText writes it
// and ParseSecretKey compares against it.
std::array<std::uint8_t, 32> SecretKeyChecksum(const TSecretKey& key) {
    std::array<std::uint8_t, 32> chk{};
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, chk.size());
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>("Ed"), 2);
    crypto_generichash_update(&st, key.KeyId.data(), key.KeyId.size());
    crypto_generichash_update(&st, key.Key.data(), key.Key.size());
    crypto_generichash_final(&st, chk.data(), chk.size());
    return chk;
}

bool OneLine(std::string_view s) {
    // The files are line-based: a CR or LF inside a comment would add lines and move the global
    // signature out of the fourth line that ParseSignature reads.
    return s.find_first_of("\r\n") == std::string_view::npos;
}

TVerifyResult Failed(TVerifyStatus status, std::string error) {
    TVerifyResult r;
    r.Status = status;
    r.Error = std::move(error);
    return r;
}

// Checks everything except the content: parse, key id, global signature.
std::optional<TSignature> CheckEnvelope(const TPublicKey& key, std::string_view signatureText,
                                        TVerifyResult& result) {
    std::string error;
    auto sig = ParseSignature(signatureText, &error);
    if (!sig) {
        result = Failed(TVerifyStatus::Malformed, error);
        return std::nullopt;
    }
    // Comparing key ids before any signature check gives the distinct WrongKey status for a
    // signature made with another key.
    if (sig->KeyId != key.KeyId) {
        result = Failed(TVerifyStatus::WrongKey, "signature key id " + KeyIdText(sig->KeyId) +
                                                     " does not match public key " +
                                                     KeyIdText(key.KeyId));
        return std::nullopt;
    }
    // The message for the global signature is Sig followed by the trusted comment bytes, in the
    // same order SignPrehashed builds it.
    std::vector<std::uint8_t> global(sig->Sig.begin(), sig->Sig.end());
    global.insert(global.end(), sig->TrustedComment.begin(), sig->TrustedComment.end());
    if (crypto_sign_verify_detached(sig->GlobalSig.data(), global.data(), global.size(),
                                    key.Key.data()) != 0) {
        result = Failed(TVerifyStatus::BadComment, "trusted comment signature is invalid");
        return std::nullopt;
    }
    return sig;
}

TVerifyResult CheckContent(const TPublicKey& key, const TSignature& sig, const std::uint8_t* msg,
                           std::size_t size) {
    // msg is the 64-byte hash for a prehashed signature and the content itself for a legacy one.
    if (crypto_sign_verify_detached(sig.Sig.data(), msg, size, key.Key.data()) != 0)
        return Failed(TVerifyStatus::BadSignature, "signature does not match the content");
    TVerifyResult ok;
    ok.Status = TVerifyStatus::Ok;
    // The trusted comment is copied only here, so no failed result carries it.
    ok.TrustedComment = sig.TrustedComment;
    return ok;
}

} // namespace

TKeyPair GenerateKeyPair() {
    EnsureSodium();
    TKeyPair pair;
    // libsodium's secret key is 64 bytes: seed followed by the public key.
    crypto_sign_keypair(pair.Public.Key.data(), pair.Secret.Key.data());
    // The key id is 8 random bytes, not derived from the key; the secret key gets the same id so
    // signatures can be matched to the public key.
    randombytes_buf(pair.Public.KeyId.data(), pair.Public.KeyId.size());
    pair.Secret.KeyId = pair.Public.KeyId;
    return pair;
}

std::string KeyIdText(const TKeyId& id) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Bytes are emitted last to first, high nibble then low: id bytes 01 02 03 04 05 06 07 08 give
    // "0807060504030201".
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        out.push_back(digits[*it >> 4]);
        out.push_back(digits[*it & 15]);
    }
    return out;
}

std::string PublicKeyBase64(const TPublicKey& key) {
    std::vector<std::uint8_t> raw = {'E', 'd'};
    raw.insert(raw.end(), key.KeyId.begin(), key.KeyId.end());
    raw.insert(raw.end(), key.Key.begin(), key.Key.end());
    return ToBase64(raw.data(), raw.size());
}

std::string PublicKeyFileText(const TPublicKey& key) {
    return std::string(kUntrustedPrefix) + "minisign public key " + KeyIdText(key.KeyId) + "\n" +
           PublicKeyBase64(key) + "\n";
}

std::string SecretKeyFileText(const TSecretKey& key) {
    EnsureSodium();
    // Unencrypted: kdf "\0\0", no salt and no limits; the checksum still guards the content.
    std::vector<std::uint8_t> raw = {'E', 'd', 0, 0, 'B', '2'};
    raw.resize(raw.size() + 32 + 8 + 8, 0);
    raw.insert(raw.end(), key.KeyId.begin(), key.KeyId.end());
    raw.insert(raw.end(), key.Key.begin(), key.Key.end());
    const auto chk = SecretKeyChecksum(key);
    // 6 + 48 + 8 + 64 + 32 = 158 bytes, which equals kSecretKeyBytes that ParseSecretKey requires.
    raw.insert(raw.end(), chk.begin(), chk.end());
    std::string text = std::string(kUntrustedPrefix) + "minisign secret key (unencrypted)\n" +
                       ToBase64(raw.data(), raw.size()) + "\n";
    // Only the decoded byte buffer is wiped; the returned text still holds the key in base64.
    sodium_memzero(raw.data(), raw.size());
    return text;
}

std::optional<TPublicKey> ParsePublicKey(std::string_view text, std::string* error) {
    EnsureSodium();
    auto lines = ContentLines(text);
    // The comment line is optional here, so a bare base64 line is accepted; any line after the key
    // line is ignored.
    if (!lines.empty() && StartsWith(lines.front(), "untrusted comment:"))
        lines.erase(lines.begin());
    if (lines.empty())
        return Fail<std::optional<TPublicKey>>(error, "public key: no key line");
    const auto raw = FromBase64(lines.front());
    if (!raw || raw->size() != kPublicKeyBytes)
        return Fail<std::optional<TPublicKey>>(error, "public key: not a minisign public key");
    if ((*raw)[0] != 'E' || (*raw)[1] != 'd')
        return Fail<std::optional<TPublicKey>>(error, "public key: unsupported algorithm");
    TPublicKey key;
    std::copy_n(raw->begin() + 2, 8, key.KeyId.begin());
    std::copy_n(raw->begin() + 10, 32, key.Key.begin());
    return key;
}

std::optional<TSecretKey> ParseSecretKey(std::string_view text, std::string* error) {
    EnsureSodium();
    auto lines = ContentLines(text);
    // Unlike a public key, the comment line is required and the key is always the second line.
    if (lines.size() < 2 || !StartsWith(lines[0], "untrusted comment:"))
        return Fail<std::optional<TSecretKey>>(error, "secret key: not a minisign secret key");
    auto raw = FromBase64(lines[1]);
    if (!raw || raw->size() != kSecretKeyBytes)
        return Fail<std::optional<TSecretKey>>(error, "secret key: not a minisign secret key");
    const auto& b = *raw;
    if (b[0] != 'E' || b[1] != 'd' || b[4] != 'B' || b[5] != '2')
        return Fail<std::optional<TSecretKey>>(error, "secret key: unsupported algorithm");
    // Bytes 2 and 3 are the kdf algorithm; anything other than zero means a password-derived
    // encryption that this code does not undo.
    if (b[2] != 0 || b[3] != 0)
        return Fail<std::optional<TSecretKey>>(
            error, "secret key: the key is encrypted with a password; use an unencrypted key "
                   "(keygen, or minisign -G -W)");
    TSecretKey key;
    // Offset 54 skips the 6 tag bytes, 32 salt bytes and the two 8-byte limits; the id is at 54,
    // the key at 62 and the checksum at 126.
    std::size_t at = 6 + 32 + 8 + 8;
    std::copy_n(b.begin() + at, 8, key.KeyId.begin());
    std::copy_n(b.begin() + at + 8, 64, key.Key.begin());
    std::array<std::uint8_t, 32> stored{};
    std::copy_n(b.begin() + at + 8 + 64, 32, stored.begin());
    // Wipes the decoded buffer once its fields are copied; the returned key still holds the
    // secret.
    sodium_memzero(raw->data(), raw->size());
    // minisign leaves the checksum of an unencrypted key zero; any other value must match.
    const bool zero = std::all_of(stored.begin(), stored.end(), [](auto c) { return c == 0; });
    if (!zero && stored != SecretKeyChecksum(key))
        return Fail<std::optional<TSecretKey>>(error, "secret key: checksum mismatch (damaged)");
    return key;
}

std::optional<TSignature> ParseSignature(std::string_view text, std::string* error) {
    EnsureSodium();
    const auto lines = ContentLines(text);
    // Expected order: untrusted comment, base64 signature, trusted comment, base64 global
    // signature; lines after the fourth are ignored.
    if (lines.size() < 4 || !StartsWith(lines[0], "untrusted comment:") ||
        !StartsWith(lines[2], kTrustedPrefix))
        return Fail<std::optional<TSignature>>(error, "signature: not a minisign signature");
    const auto raw = FromBase64(lines[1]);
    const auto global = FromBase64(lines[3]);
    if (!raw || raw->size() != kSignatureBytes || !global || global->size() != 64)
        return Fail<std::optional<TSignature>>(error, "signature: damaged signature lines");
    TSignature sig;
    // The tag decides whether the signed message is the content's hash ("ED") or the content
    // itself ("Ed").
    if ((*raw)[0] == 'E' && (*raw)[1] == 'D')
        sig.Prehashed = true;
    else if ((*raw)[0] == 'E' && (*raw)[1] == 'd')
        sig.Prehashed = false;
    else
        return Fail<std::optional<TSignature>>(error, "signature: unsupported algorithm");
    std::copy_n(raw->begin() + 2, 8, sig.KeyId.begin());
    std::copy_n(raw->begin() + 10, 64, sig.Sig.begin());
    std::copy_n(global->begin(), 64, sig.GlobalSig.begin());
    // Skips the 18 characters of "untrusted comment:" and trims the blank after it: "untrusted
    // comment: signature from key" gives "signature from key".
    sig.UntrustedComment = std::string(Trim(std::string_view(lines[0]).substr(18)));
    // Taken from the raw line, not the trimmed one: blanks inside the comment are signed too.
    std::string_view trusted;
    // The first untrimmed line that starts exactly with "trusted comment: " supplies the comment,
    // so its inner and trailing blanks stay as they were signed.
    for (const auto& line : SplitLines(text))
        if (StartsWith(line, kTrustedPrefix)) {
            trusted = std::string_view(line).substr(kTrustedPrefix.size());
            sig.TrustedComment = std::string(trusted);
            break;
        }
    return sig;
}

std::string SignatureFileText(const TSignature& sig) {
    // Writes the same four lines in the order ParseSignature reads them, so a round trip keeps
    // both comments and both signatures.
    std::vector<std::uint8_t> raw = {'E', static_cast<std::uint8_t>(sig.Prehashed ? 'D' : 'd')};
    raw.insert(raw.end(), sig.KeyId.begin(), sig.KeyId.end());
    raw.insert(raw.end(), sig.Sig.begin(), sig.Sig.end());
    return std::string(kUntrustedPrefix) + sig.UntrustedComment + "\n" +
           ToBase64(raw.data(), raw.size()) + "\n" + std::string(kTrustedPrefix) +
           sig.TrustedComment + "\n" + ToBase64(sig.GlobalSig.data(), sig.GlobalSig.size()) + "\n";
}

std::array<std::uint8_t, 64> HashBytes(std::string_view data) {
    EnsureSodium();
    std::array<std::uint8_t, 64> hash{};
    // Unkeyed BLAKE2b with 64-byte output, the same hash HashFile gives for the same bytes, so
    // Verify and VerifyFile agree.
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    return hash;
}

std::optional<std::array<std::uint8_t, 64>> HashFile(const std::string& path) {
    EnsureSodium();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, 64);
    // 64 KiB blocks keep memory flat for large files.
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read stops short and sets eof and fail, but gcount still reports the partial
        // block, which must be hashed.
        const auto got = in.gcount();
        if (got > 0)
            crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(buf.data()),
                                      static_cast<unsigned long long>(got));
    }
    // Reaching the end sets failbit as well, so only bad() marks a real read error.
    if (in.bad())
        return std::nullopt;
    std::array<std::uint8_t, 64> hash{};
    crypto_generichash_final(&st, hash.data(), hash.size());
    return hash;
}

TSignature SignPrehashed(const TSecretKey& key, const std::array<std::uint8_t, 64>& hash,
                         std::string trustedComment, std::string untrustedComment) {
    EnsureSodium();
    // Checked before signing, so no signature is ever made over a comment that could not be
    // written back as one line.
    if (!OneLine(trustedComment) || !OneLine(untrustedComment))
        throw std::invalid_argument("signature comments must be a single line");
    TSignature sig;
    sig.Prehashed = true;
    sig.KeyId = key.KeyId;
    sig.UntrustedComment = std::move(untrustedComment);
    sig.TrustedComment = std::move(trustedComment);
    // The hash, not the content, is the signed message, matching the "ED" tag.
    crypto_sign_detached(sig.Sig.data(), nullptr, hash.data(), hash.size(), key.Key.data());
    std::vector<std::uint8_t> global(sig.Sig.begin(), sig.Sig.end());
    global.insert(global.end(), sig.TrustedComment.begin(), sig.TrustedComment.end());
    crypto_sign_detached(sig.GlobalSig.data(), nullptr, global.data(), global.size(),
                         key.Key.data());
    return sig;
}

namespace {

// The parsed signature when its envelope verifies and its kind is one the caller accepts;
// otherwise nothing, with `result` saying why.
std::optional<TSignature> AcceptedSignature(const TPublicKey& key, std::string_view signatureText,
                                            TSignatureKinds kinds, TVerifyResult& result) {
    auto sig = CheckEnvelope(key, signatureText, result);
    // The envelope is checked first, so a forged or wrong-key signature reports that reason rather
    // than its kind.
    if (sig && !sig->Prehashed && kinds == TSignatureKinds::PrehashedOnly) {
        result = Failed(TVerifyStatus::Malformed, "legacy signature not accepted here");
        return std::nullopt;
    }
    return sig;
}

} // namespace

TVerifyResult Verify(const TPublicKey& key, std::string_view signatureText, std::string_view data,
                     TSignatureKinds kinds) {
    TVerifyResult result;
    const auto sig = AcceptedSignature(key, signatureText, kinds, result);
    if (!sig)
        return result;
    if (sig->Prehashed) {
        // A prehashed signature covers the 64-byte hash, so the data is hashed first and that hash
        // is verified.
        const auto hash = HashBytes(data);
        return CheckContent(key, *sig, hash.data(), hash.size());
    }
    return CheckContent(key, *sig, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

TVerifyResult VerifyFile(const TPublicKey& key, std::string_view signatureText,
                         const std::string& path, TSignatureKinds kinds) {
    TVerifyResult result;
    const auto sig = AcceptedSignature(key, signatureText, kinds, result);
    if (!sig)
        return result;
    if (sig->Prehashed) {
        const auto hash = HashFile(path);
        if (!hash)
            return Failed(TVerifyStatus::Unreadable, "cannot read " + path);
        return CheckContent(key, *sig, hash->data(), hash->size());
    }
    // A legacy signature covers the whole content.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Failed(TVerifyStatus::Unreadable, "cannot read " + path);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() rather than fail(), since reading to the end is the normal stop.
    if (in.bad())
        return Failed(TVerifyStatus::Unreadable, "cannot read " + path);
    return CheckContent(key, *sig, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

std::optional<std::string> TrustedCommentField(std::string_view comment, std::string_view name) {
    std::size_t at = 0;
    while (at < comment.size()) {
        // A field ends at the next blank or tab, or at the comment's end.
        const auto end = std::min(comment.find_first_of(" \t", at), comment.size());
        const auto field = comment.substr(at, end - at);
        // A field must be longer than the name and have "=" right after it: with name "version",
        // "version=1.85" gives "1.85", "versionx=1" does not match, and "version=" gives "". The
        // first match wins; empty fields between repeated separators never match.
        if (field.size() > name.size() && field.substr(0, name.size()) == name &&
            field[name.size()] == '=')
            return std::string(field.substr(name.size() + 1));
        // When end is the comment's size, at goes past it and the loop stops.
        at = end + 1;
    }
    return std::nullopt;
}

} // namespace tsv::minisign
