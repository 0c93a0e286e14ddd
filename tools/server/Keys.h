#pragma once

#include "common/Minisign.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace tsv::server {

// Makes a key pair: the secret key unencrypted and owner-only (0600), the public key 0644.
// Refuses to replace existing files.
void Keygen(const std::filesystem::path& secretKey, const std::filesystem::path& publicKey,
            std::ostream& out);

// Reads an unencrypted minisign secret key file; TToolError with the reason otherwise.
minisign::TSecretKey LoadSecretKey(const std::filesystem::path& path);
// The public half of a secret key.
minisign::TPublicKey PublicKeyOf(const minisign::TSecretKey& key);

// Signs `file` (prehashed) into `file` + ".minisig", replacing an older signature. Without a
// trusted comment, minisign's own form "timestamp:<seconds>\tfile:<name>\thashed" is used.
// Returns the signature file's path.
std::filesystem::path SignFile(const std::filesystem::path& file, const minisign::TSecretKey& key,
                               std::optional<std::string> trustedComment);

} // namespace tsv::server
