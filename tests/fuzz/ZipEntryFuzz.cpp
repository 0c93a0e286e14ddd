// A downloaded archive held in memory: the entry an index entry stands for chosen from it
// (names that leave the folder refuse the archive) and unpacked within the index's size.
#include "FuzzInput.h"
#include "engine/Unzip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv;
    std::string content, error;
    constexpr std::int64_t kLimit = 1 << 20;
    if (UnzipEntryToMemory(fuzz::Text(data, size), "x.dll", kLimit, content, error))
        fuzz::Check(content.size() <= static_cast<std::size_t>(kLimit), "no more than the limit");
    else
        fuzz::Check(!error.empty(), "a refusal says why");
    return 0;
}
