// The record kept beside a partial download, as a later run reads it before it goes on from the
// kept bytes: what it reads must write back and read again the same.
#include "FuzzInput.h"
#include "formats/PartialDownload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv;
    const auto record = ParsePartialRecord(fuzz::Text(data, size));
    if (!record)
        return 0;
    fuzz::Check(!record->ServerPath.empty() && record->Size >= 0, "a record names its file");
    if (const auto text = PartialRecordText(*record))
        fuzz::Check(ParsePartialRecord(*text) == record, "a record written reads back the same");
    return 0;
}
