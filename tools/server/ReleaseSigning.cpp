/*
 * Produces the signed parts of a module release. Content is hashed and signed, then checked
 * against the key's public half before the signature text is returned. Each new publication time
 * is chosen after the previous release's verified time, within a bounded lead over the clock.
 * Expiry times and manifest entries (path, size, SHA-256) are computed for files or bytes. A path
 * check lets callers keep the secret key out of the served tree.
 */
#include "ReleaseSigning.h"

#include "Files.h"
#include "Keys.h"
#include "ToolError.h"
#include "formats/ServerTree.h"

#include <algorithm>
#include <system_error>

namespace tsv::server {

std::string SignContent(const minisign::TSecretKey& key, std::string_view content,
                        const std::string& trustedComment) {
    const auto signature =
        minisign::SignPrehashed(key, minisign::HashBytes(content), trustedComment);
    std::string text = minisign::SignatureFileText(signature);
    // The check uses the exact bytes that were signed and the public half derived from the same
    // key.
    if (!minisign::Verify(PublicKeyOf(key), text, content))
        throw TToolError("the new signature does not verify; is the secret key damaged?");
    return text;
}

std::int64_t NextPublished(const std::filesystem::path& previousManifest,
                           const minisign::TPublicKey& makerKey, std::int64_t now,
                           std::ostream& progress) {
    const std::filesystem::path signaturePath = tree::SignaturePath(previousManifest.string());
    const auto signature = ReadFileIfExists(signaturePath);
    // With no signature beside the previous manifest, there is no time to stay ahead of.
    if (!signature)
        return now;
    // Each rejection warns and falls back to now rather than failing the publish.
    const auto passOver = [&](const std::string& why) {
        progress << "warning: the previous release's signature " << signaturePath.string() << " "
                 << why << "; its publication time is not carried over\n";
        return now;
    };
    const auto manifest = ReadFileIfExists(previousManifest);
    if (!manifest)
        return passOver("has no manifest beside it");
    // The signature is checked against the previous manifest's bytes, so a forged time in the tree
    // cannot raise the new one.
    const auto verified = minisign::Verify(makerKey, *signature, *manifest);
    if (!verified)
        return passOver("does not verify with this key (" + verified.Error + ")");
    const auto comment = ParseManifestComment(verified.TrustedComment);
    if (!comment)
        return passOver("does not describe a release");
    // Compared before adding one, so that no value can overflow.
    if (comment->Published >= now + kMaxPublishedAhead)
        return passOver("gives a publication time (" + std::to_string(comment->Published) +
                        ") more than " + std::to_string(kMaxPublishedAhead / 60) +
                        " minutes ahead of this machine's clock; installations that hold that "
                        "release will refuse this one as older");
    // With now 1000: previous 1000 gives 1001, previous 900 gives 1000, previous 1299 (still below
    // 1300) gives 1300.
    return std::max(now, comment->Published + 1);
}

std::int64_t ExpiryAfter(std::int64_t now, int days) {
    // The day count is widened first, so the product is formed in 64 bits; 60 days adds 5184000
    // seconds.
    return now + static_cast<std::int64_t>(days) * 24 * 60 * 60;
}

TManifestEntry EntryForFile(std::string serverPath, const std::filesystem::path& file) {
    const auto digest = Sha256File(file.string());
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // A failed hash and a failed size read give the same error.
    if (!digest || ec)
        throw TToolError("cannot read " + file.string());
    return {std::move(serverPath), static_cast<std::int64_t>(size), *digest};
}

TManifestEntry EntryForBytes(std::string serverPath, std::string_view bytes) {
    return {std::move(serverPath), static_cast<std::int64_t>(bytes.size()), Sha256(bytes)};
}

bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code ec;
    // Errors are ignored; weakly_canonical resolves only the existing leading part, so a path not
    // yet created still compares.
    const auto p = std::filesystem::weakly_canonical(path, ec);
    const auto f = std::filesystem::weakly_canonical(folder, ec);
    const auto rel = p.lexically_relative(f);
    // The folder itself gives "." and counts as inside; "../x" and an empty result (no common
    // root) do not.
    return !rel.empty() && *rel.begin() != "..";
}

} // namespace tsv::server
