// A release's manifest (".sums"): taken whole or not at all, and looked up by path.
#include "FuzzInput.h"
#include "formats/Manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv;
    const auto manifest = ParseManifest(fuzz::Text(data, size));
    if (!manifest)
        return 0;
    for (const auto& entry : manifest->Entries)
        fuzz::Check(manifest->Find(entry.Path) == &entry, "every path is found as itself");
    const auto again = ParseManifest(ManifestText(*manifest));
    fuzz::Check(again && again->Entries.size() == manifest->Entries.size(),
                "a manifest written reads back whole");
    return 0;
}
