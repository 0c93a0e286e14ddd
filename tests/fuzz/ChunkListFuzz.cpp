// A file's chunk list as the updater reads it from its chunk cache, decompressed in pieces of
// any size: the pieces give the same answer as the whole text, and a list taken keeps the
// bounds its reader promises (chunk sizes within the cut, adding up to the file).
#include "FuzzInput.h"
#include "formats/ChunkList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tsv;
    const std::string_view text = fuzz::Text(data, size);
    const auto whole = ParseChunkList(text);

    // Pieces of 1 to 97 bytes, their lengths taken from the bytes themselves.
    TChunkListReader reader;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t piece = 1 + static_cast<unsigned char>(text[at]) % 97;
        const std::string_view part = text.substr(at, piece);
        at += part.size();
        if (!reader.Feed(part))
            break;
    }
    const auto pieces = reader.Finish();
    fuzz::Check(whole.has_value() == pieces.has_value(), "pieces read as the whole text");
    if (!whole)
        return 0;
    fuzz::Check(whole->Chunks.size() == pieces->Chunks.size(), "pieces give the same chunks");
    fuzz::Check(whole->Chunks.size() <= kMaxListChunks, "a list stays within its bound");
    std::uint64_t total = 0;
    for (const TChunkRef& chunk : whole->Chunks) {
        fuzz::Check(chunk.Size > 0 && chunk.Size <= whole->Params.Max && chunk.StoredSize > 0,
                    "every chunk fits the cut");
        total += chunk.Size;
    }
    fuzz::Check(total == whole->FileSize, "the chunks make the file");
    const auto again = ParseChunkList(ChunkListText(*whole));
    fuzz::Check(again && again->Chunks.size() == whole->Chunks.size() &&
                    again->FileSha256 == whole->FileSha256,
                "a list written reads back whole");
    return 0;
}
