// A "Range" header against a file's size: the first eight bytes give the size, the rest is the
// header's value.
#include "ByteRanges.h"
#include "FuzzInput.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv::server;
    std::uint64_t fileSize = 0;
    if (size >= sizeof fileSize) {
        std::memcpy(&fileSize, data, sizeof fileSize);
        data += sizeof fileSize;
        size -= sizeof fileSize;
    }
    const TByteRange range = ResolveRange(tsv::fuzz::Text(data, size), fileSize);
    if (range.What == TByteRange::Part)
        tsv::fuzz::Check(range.First <= range.Last && range.Last < fileSize,
                         "a part lies within the file");
    return 0;
}
