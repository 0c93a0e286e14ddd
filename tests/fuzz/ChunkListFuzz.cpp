// A file's chunk list as the updater reads it while it is decompressed: fed in pieces, taken
// whole or not at all, the same list whichever way the text was split.
#include "FuzzInput.h"
#include "formats/ChunkList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv;
    const std::string_view text = fuzz::Text(data, size);
    const auto whole = ParseChunkList(text);

    // Split where the first byte says, as a decompressor's output would be.
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    TChunkListReader reader;
    (void)reader.Feed(text.substr(0, split));
    (void)reader.Feed(text.substr(split));
    const auto pieces = reader.Finish();
    fuzz::Check(whole.has_value() == pieces.has_value(), "a split text reads as the whole one");
    if (!whole)
        return 0;
    fuzz::Check(whole->Chunks.size() == pieces->Chunks.size(), "a split text keeps every chunk");

    std::uint64_t total = 0;
    for (const TChunkRef& chunk : whole->Chunks) {
        fuzz::Check(chunk.Size > 0 && chunk.Size <= whole->Params.Max, "a chunk within bounds");
        total += chunk.Size;
    }
    fuzz::Check(total == whole->FileSize, "the chunks make the file");
    const auto again = ParseChunkList(ChunkListText(*whole));
    fuzz::Check(again && again->Chunks.size() == whole->Chunks.size() &&
                    again->FileSize == whole->FileSize,
                "a list written reads back whole");
    return 0;
}
