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

TResignSummary Resign(const TResignOptions& o, std::ostream& progress) {
    namespace fs = std::filesystem;
    if (o.ExpiresDays < 0 || o.ExpiresDays > kMaxExpiresDays)
        throw TUsageError("--expires-days must lie between 0 and " +
                          std::to_string(kMaxExpiresDays));
    if (IsInside(o.SecretKey, o.Root))
        throw TUsageError("the secret key must not lie inside the served tree");
    const auto key = LoadSecretKey(o.SecretKey);
    const auto publicKey = PublicKeyOf(key);
    TFileLock lock(o.Root / ".tessivane-publish.lock");

    const auto listBytes = ReadFileIfExists(TreePath(o.Root, tree::kModulesList));
    if (!listBytes)
        throw TToolError("the tree " + o.Root.string() + " has no modules list");
    const auto lines = ParseModulesList(DecodeServerText(*listBytes));
    bool found = !o.Module;

    const std::int64_t now = std::time(nullptr);
    TStaging staging;
    TResignSummary summary;
    for (const TModulesListLine& line : lines) {
        if (o.Module && !SameTextIgnoringCase(line.Name, *o.Module))
            continue;
        found = true;
        const auto manifestPath = TreePath(o.Root, tree::ManifestPath(line.IndexFile));
        const auto signaturePath =
            TreePath(o.Root, tree::SignaturePath(tree::ManifestPath(line.IndexFile)));
        const auto manifest = ReadFileIfExists(manifestPath);
        const auto signature = ReadFileIfExists(signaturePath);
        if (!manifest || !signature) {
            if (o.Module)
                throw TToolError(line.Name + " has no signed manifest; publish it with "
                                             "--secret-key");
            progress << "warning: " << line.Name
                     << " has no signed manifest and is passed over; publish it with "
                        "--secret-key\n";
            ++summary.Unsigned;
            continue;
        }
        const auto verified = minisign::Verify(publicKey, *signature, *manifest);
        if (!verified)
            throw TToolError("the manifest of " + line.Name + " (" + manifestPath.string() +
                             ") does not verify with this key: " + verified.Error +
                             "; republish the module");
        auto comment = ParseManifestComment(verified.TrustedComment);
        if (!comment)
            throw TToolError("the signature of " + manifestPath.string() +
                             " does not describe a release; republish the module");
        comment->Expires = ExpiryAfter(now, o.ExpiresDays);
        WriteFileSynced(staging.Stage(signaturePath),
                        SignContent(key, *manifest, ManifestCommentText(*comment)));
        progress << "  " << line.Name << " " << comment->Version << ": expires "
                 << FormatDateTime(
                        "yyyy-mm-dd hh:nn",
                        DateTimeFromUnixLocal(static_cast<std::time_t>(comment->Expires)))
                 << "\n";
        ++summary.Renewed;
    }
    if (!found)
        throw TUsageError("the modules list names no module " + *o.Module);
    staging.Commit();
    return summary;
}

} // namespace tsv::server
