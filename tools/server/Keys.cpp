/*
 * Makes, loads and uses minisign keys for the server tools. Keygen writes a fresh pair once and
 * prints its key id and public key, LoadSecretKey parses a secret key file, PublicKeyOf derives
 * its public half, and SignFile signs a file's hash into a signature file beside it.
 */
#include "Keys.h"

#include "Files.h"
#include "ToolError.h"
#include "formats/ServerTree.h"

#include <algorithm>
#include <ctime>

namespace tsv::server {

void Keygen(const std::filesystem::path& secretKey, const std::filesystem::path& publicKey,
            std::ostream& out) {
    namespace fs = std::filesystem;
    // Checked before any key is generated, so an existing key is never overwritten; when both
    // files exist, the message names the secret key.
    if (fs::exists(secretKey) || fs::exists(publicKey))
        throw TToolError("key file " + (fs::exists(secretKey) ? secretKey : publicKey).string() +
                         " already exists; keygen never replaces a key");
    const auto pair = minisign::GenerateKeyPair();
    WriteNewFile(secretKey, minisign::SecretKeyFileText(pair.Secret), 0600);
    // If the public key cannot be written, the secret key just written is removed and the error
    // rethrown, so no lone secret key stays behind; the error_code overload keeps that cleanup
    // from throwing over the original error.
    try {
        WriteNewFile(publicKey, minisign::PublicKeyFileText(pair.Public), 0644);
    } catch (...) {
        std::error_code ec;
        fs::remove(secretKey, ec);
        throw;
    }
    out << "key id " << minisign::KeyIdText(pair.Public.KeyId) << "\n"
        << "public key: " << minisign::PublicKeyBase64(pair.Public) << "\n";
}

minisign::TSecretKey LoadSecretKey(const std::filesystem::path& path) {
    std::string error;
    const auto key = minisign::ParseSecretKey(ReadWholeFile(path), &error);
    if (!key)
        throw TToolError(path.string() + ": " + error);
    return *key;
}

minisign::TPublicKey PublicKeyOf(const minisign::TSecretKey& key) {
    minisign::TPublicKey pub;
    pub.KeyId = key.KeyId;
    // The secret key's bytes from offset 32 to its end become the public key; the key id is
    // carried over unchanged.
    std::copy(key.Key.begin() + 32, key.Key.end(), pub.Key.begin());
    return pub;
}

std::filesystem::path SignFile(const std::filesystem::path& file, const minisign::TSecretKey& key,
                               std::optional<std::string> trustedComment) {
    const auto hash = minisign::HashFile(file.string());
    if (!hash)
        throw TToolError("cannot read " + file.string());
    if (!trustedComment)
        trustedComment = "timestamp:" + std::to_string(std::time(nullptr)) +
                         "\tfile:" + file.filename().string() + "\thashed";
    // A CR or LF would split the one-line comment in the signature file, so it is refused before
    // signing.
    if (trustedComment->find_first_of("\r\n") != std::string::npos)
        throw TUsageError("the trusted comment must be one line");
    const auto sig = minisign::SignPrehashed(key, *hash, *trustedComment);
    // Staged and then committed, so an older signature is replaced only once the new one has been
    // written in full.
    auto target = std::filesystem::path(tree::SignaturePath(file.string()));
    TStaging staging;
    WriteFileSynced(staging.Stage(target), minisign::SignatureFileText(sig));
    staging.Commit();
    return target;
}

} // namespace tsv::server
