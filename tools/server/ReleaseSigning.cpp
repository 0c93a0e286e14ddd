#include "ReleaseSigning.h"

#include "Files.h"
#include "Keys.h"
#include "ToolError.h"

#include <algorithm>
#include <system_error>

namespace tsv::server {

std::string SignContent(const minisign::TSecretKey& key, std::string_view content,
                        const std::string& trustedComment) {
    const auto signature =
        minisign::SignPrehashed(key, minisign::HashBytes(content), trustedComment);
    std::string text = minisign::SignatureFileText(signature);
    if (!minisign::Verify(PublicKeyOf(key), text, content))
        throw TToolError("the new signature does not verify; is the secret key damaged?");
    return text;
}

std::int64_t NextPublished(const std::filesystem::path& previousSignature, std::int64_t now) {
    std::int64_t published = now;
    // Our own file, read without verifying: it only pushes the time forward.
    if (const auto text = ReadFileIfExists(previousSignature))
        if (const auto signature = minisign::ParseSignature(*text))
            if (const auto comment = ParseManifestComment(signature->TrustedComment))
                published = std::max(published, comment->Published + 1);
    return published;
}

std::int64_t ExpiryAfter(std::int64_t now, int days) {
    return now + static_cast<std::int64_t>(days) * 24 * 60 * 60;
}

TManifestEntry EntryForFile(std::string serverPath, const std::filesystem::path& file) {
    const auto digest = Sha256File(file.string());
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (!digest || ec)
        throw TToolError("cannot read " + file.string());
    return {std::move(serverPath), static_cast<std::int64_t>(size), *digest};
}

TManifestEntry EntryForBytes(std::string serverPath, std::string_view bytes) {
    return {std::move(serverPath), static_cast<std::int64_t>(bytes.size()), Sha256(bytes)};
}

bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code ec;
    const auto p = std::filesystem::weakly_canonical(path, ec);
    const auto f = std::filesystem::weakly_canonical(folder, ec);
    const auto rel = p.lexically_relative(f);
    return !rel.empty() && *rel.begin() != "..";
}

} // namespace tsv::server
