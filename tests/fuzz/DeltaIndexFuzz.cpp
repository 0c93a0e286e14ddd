// A release's delta index as the updater fetches it beside the module's index: taken whole or
// not at all, each name listed once and found as itself.
#include "FuzzInput.h"
#include "formats/DeltaIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv;
    const auto index = ParseDeltaIndex(fuzz::Text(data, size));
    if (!index)
        return 0;
    for (const TDeltaEntry& entry : index->Entries) {
        fuzz::Check(index->Find(entry.Nazwa) == &entry, "every name is found as itself");
        fuzz::Check(entry.ListSize > 0 && entry.ListStoredSize > 0, "no empty chunk list");
    }
    const auto again = ParseDeltaIndex(DeltaIndexText(*index));
    fuzz::Check(again && again->IndexSha256 == index->IndexSha256 &&
                    again->Entries.size() == index->Entries.size(),
                "an index written reads back whole");
    return 0;
}
