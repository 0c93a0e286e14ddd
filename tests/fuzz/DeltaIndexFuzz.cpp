// A release's delta index as the updater takes it from the server: whole or not at all, every
// file found under its own name.
#include "FuzzInput.h"
#include "formats/DeltaIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv;
    const auto index = ParseDeltaIndex(fuzz::Text(data, size));
    if (!index)
        return 0;
    for (const TDeltaEntry& entry : index->Entries) {
        fuzz::Check(!entry.Nazwa.empty() && entry.ListSize > 0, "an entry names a list");
        fuzz::Check(index->Find(entry.Nazwa) == &entry, "every name is found as itself");
    }
    const auto again = ParseDeltaIndex(DeltaIndexText(*index));
    fuzz::Check(again && again->Entries.size() == index->Entries.size(),
                "an index written reads back whole");
    return 0;
}
