/*
 * Reads and verifies the signed manifests of a served tree and signs them again with a new expiry.
 * TreeModules gives the modules list. ReadSignedManifest checks each manifest's signature with the
 * public key of the secret key in use and parses its trusted comment. Resign then changes only the
 * Expires field of that comment, keeps the manifest bytes, and holds the tree's publish lock
 * throughout.
 */
#include "Resign.h"

#include "Files.h"
#include "Keys.h"
#include "Publish.h"
#include "ToolError.h"
#include "common/DateTime.h"
#include "common/Encoding.h"
#include "common/Text.h"
#include "formats/ModulesListFile.h"
#include "formats/ServerTree.h"

#include <ctime>

namespace tsv::server {

std::vector<TModulesListLine> TreeModules(const std::filesystem::path& root) {
    // The list's bytes are decoded as server text before they are parsed.
    const auto listBytes = ReadFileIfExists(TreePath(root, tree::kModulesList));
    if (!listBytes)
        throw TToolError("the tree " + root.string() + " has no modules list");
    return ParseModulesList(DecodeServerText(*listBytes));
}

std::optional<TSignedManifest> ReadSignedManifest(const std::filesystem::path& root,
                                                  const TModulesListLine& line,
                                                  const minisign::TPublicKey& publicKey) {
    TSignedManifest release;
    const std::filesystem::path manifestPath = TreePath(root, tree::ManifestPath(line.IndexFile));
    release.SignaturePath = TreePath(root, tree::SignaturePath(tree::ManifestPath(line.IndexFile)));
    auto manifest = ReadFileIfExists(manifestPath);
    const auto signature = ReadFileIfExists(release.SignaturePath);
    // A missing manifest or a missing signature, either one alone, means the module is unsigned,
    // not that an error occurred.
    if (!manifest || !signature)
        return std::nullopt;
    const auto verified = minisign::Verify(publicKey, *signature, *manifest);
    if (!verified)
        throw TToolError("the manifest of " + line.Name + " (" + manifestPath.string() +
                         ") does not verify with this key: " + verified.Error +
                         "; republish the module");
    const auto comment = ParseManifestComment(verified.TrustedComment);
    if (!comment)
        throw TToolError("the signature of " + manifestPath.string() +
                         " does not describe a release; republish the module");
    // The manifest is kept byte for byte, so the new signature covers exactly the content that was
    // verified.
    release.Manifest = std::move(*manifest);
    release.Comment = *comment;
    return release;
}

std::string LocalTimeText(std::int64_t unixTime) {
    return FormatDateTime("yyyy-mm-dd hh:nn",
                          DateTimeFromUnixLocal(static_cast<std::time_t>(unixTime)));
}

TResignSummary Resign(const TResignOptions& o, std::ostream& progress) {
    if (o.ExpiresDays < 0 || o.ExpiresDays > kMaxExpiresDays)
        throw TUsageError("--expires-days must lie between 0 and " +
                          std::to_string(kMaxExpiresDays));
    // This is checked before the key is loaded.
    if (IsInside(o.SecretKey, o.Root))
        throw TUsageError("the secret key must not lie inside the served tree");
    const auto key = LoadSecretKey(o.SecretKey);
    const auto publicKey = PublicKeyOf(key);
    // The lock is held until Resign returns, across reading and committing.
    TFileLock lock(o.Root / ".tessivane-publish.lock");

    const auto lines = TreeModules(o.Root);
    // Without a Module filter every module counts as found, so an empty list raises no error.
    bool found = !o.Module;
    // The time is taken once, so every renewed release gets the same expiry.
    const std::int64_t now = std::time(nullptr);
    TStaging staging;
    TResignSummary summary;
    for (const TModulesListLine& line : lines) {
        if (o.Module && !SameTextIgnoringCase(line.Name, *o.Module))
            continue;
        found = true;
        auto release = ReadSignedManifest(o.Root, line, publicKey);
        // With a Module filter, a missing manifest stops the run; over the whole list it is only
        // counted and warned about.
        if (!release) {
            if (o.Module)
                throw TToolError(line.Name + " has no signed manifest; publish it with "
                                             "--secret-key");
            progress << "warning: " << line.Name
                     << " has no signed manifest and is passed over; publish it with "
                        "--secret-key\n";
            ++summary.Unsigned;
            continue;
        }
        TManifestComment& comment = release->Comment;
        comment.Expires = ExpiryAfter(now, o.ExpiresDays);
        // New signatures are staged here and committed together only after the loop has gone
        // through every module.
        WriteFileSynced(staging.Stage(release->SignaturePath),
                        SignContent(key, release->Manifest, ManifestCommentText(comment)));
        progress << "  " << line.Name << " " << comment.Version << ": expires "
                 << LocalTimeText(comment.Expires) << "\n";
        ++summary.Renewed;
    }
    // This is reached only when a named Module matched no line.
    if (!found)
        throw TUsageError("the modules list names no module " + *o.Module);
    staging.Commit();
    return summary;
}

} // namespace tsv::server
