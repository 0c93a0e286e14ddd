// A ".minisig" from the server, checked against the maker's key as the updater checks the
// modules list's signature: its four lines read, the signature and the trusted comment verified,
// the comment's fields taken.
#include "FuzzInput.h"
#include "MinisignSeed.h"
#include "common/Minisign.h"
#include "formats/Manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv;
    static const auto key = minisign::ParsePublicKey(fuzz::kSeedPublicKey);
    fuzz::Check(key.has_value(), "the seed key reads");
    const std::string_view text = fuzz::Text(data, size);
    if (const auto signature = minisign::ParseSignature(text))
        (void)minisign::SignatureFileText(*signature);
    for (const auto kinds :
         {minisign::TSignatureKinds::PrehashedOnly, minisign::TSignatureKinds::PrehashedOrLegacy}) {
        const auto verified = minisign::Verify(*key, text, fuzz::kSeedSignedText, kinds);
        if (verified) {
            (void)minisign::TrustedCommentField(verified.TrustedComment, "file");
            (void)ParseManifestComment(verified.TrustedComment);
        }
    }
    return 0;
}
