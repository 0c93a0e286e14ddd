// The maker's public key as a configuration or a key file gives it (UpdatePublicKey).
#include "FuzzInput.h"
#include "common/Minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv;
    std::string error;
    const auto key = minisign::ParsePublicKey(fuzz::Text(data, size), &error);
    if (!key)
        return 0;
    const auto again = minisign::ParsePublicKey(minisign::PublicKeyFileText(*key));
    fuzz::Check(again && again->Key == key->Key && again->KeyId == key->KeyId,
                "a key written reads back the same");
    (void)minisign::Verify(*key, "untrusted comment: x\nRWQ=\n", "data");
    return 0;
}
