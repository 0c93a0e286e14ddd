/*
 * Signs one module's current manifest anew with a changed rollout share, keeping every other field
 * of its trusted comment, while holding the tree's publish lock.
 */
#include "Rollout.h"

#include "Files.h"
#include "Keys.h"
#include "Resign.h"
#include "ToolError.h"
#include "common/Text.h"

#include <ctime>

namespace tsv::server {

void Rollout(const TRolloutOptions& o, std::ostream& progress) {
    if (o.Percent < 0 || o.Percent > 100)
        throw TUsageError("--percent must lie between 0 and 100");
    if (IsInside(o.SecretKey, o.Root))
        throw TUsageError("the secret key must not lie inside the served tree");
    const auto key = LoadSecretKey(o.SecretKey);
    TFileLock lock(o.Root / ".tessivane-publish.lock");

    // Only the first line whose name matches, ignoring case, is changed; the function returns
    // after it.
    for (const TModulesListLine& line : TreeModules(o.Root)) {
        if (!SameTextIgnoringCase(line.Name, o.Module))
            continue;
        auto release = ReadSignedManifest(o.Root, line, PublicKeyOf(key));
        if (!release)
            throw TToolError(line.Name +
                             " has no signed manifest; a share needs a release published with "
                             "--secret-key");
        TManifestComment& comment = release->Comment;
        // An expired signature only draws a warning. Its expiry is kept, so the new signature is
        // expired too until resign renews it.
        if (comment.Expires <= std::time(nullptr))
            progress << "warning: the signature of " << line.Name << " " << comment.Version
                     << " expired " << LocalTimeText(comment.Expires) << "; renew it with resign\n";
        // The old share is kept for the progress line, such as "40% -> 100%".
        const int before = comment.Rollout;
        comment.Rollout = o.Percent;
        TStaging staging;
        WriteFileSynced(staging.Stage(release->SignaturePath),
                        SignContent(key, release->Manifest, ManifestCommentText(comment)));
        staging.Commit();
        progress << line.Name << " " << comment.Version << ": " << before << "% -> " << o.Percent
                 << "% of the installations\n";
        return;
    }
    // This is reached only when no line names the module.
    throw TUsageError("the modules list names no module " + o.Module);
}

} // namespace tsv::server
