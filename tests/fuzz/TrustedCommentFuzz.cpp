// A signature's trusted comment: the release it describes ("module=... version=...
// published=... expires=...", and "rollout=..." when it is for a share of the installations)
// and the fields the updater looks up ("file=", "version=").
#include "FuzzInput.h"
#include "common/Minisign.h"
#include "formats/Manifest.h"
#include "formats/Rollout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv;
    const std::string_view text = fuzz::Text(data, size);
    (void)minisign::TrustedCommentField(text, "file");
    (void)minisign::TrustedCommentField(text, "version");
    const auto comment = ParseManifestComment(text);
    if (!comment)
        return 0;
    fuzz::Check(comment->Rollout >= 0 && comment->Rollout <= kFullRollout,
                "a share is a percentage");
    const auto again = ParseManifestComment(ManifestCommentText(*comment));
    fuzz::Check(again && again->Module == comment->Module && again->Version == comment->Version &&
                    again->Published == comment->Published && again->Expires == comment->Expires &&
                    again->Rollout == comment->Rollout,
                "a comment written reads back the same");
    return 0;
}
