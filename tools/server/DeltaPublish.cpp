/*
 * Puts release files into the chunk store through a publish's staging. AddFile cuts a file into
 * chunks with parameters chosen by its size, hashes each chunk and the whole file, and passes each
 * chunk, and then the file's chunk-list text, through Store. Store returns the stored (compressed)
 * size: from known_ for anything already seen in this publish, from the file on disk when it
 * decompresses to the same bytes, and otherwise it compresses and stages a new file. The counters
 * tell chunks seen apart from chunks and bytes newly written.
 */
#include "DeltaPublish.h"

#include "Publish.h"
#include "ToolError.h"
#include "formats/ChunkList.h"
#include "formats/ChunkStore.h"

#include <fstream>
#include <limits>

namespace tsv::server {
namespace {

// zstd's own default: a few per cent larger than its highest levels on 4 KiB chunks, at a
// sixth of the time or less.
constexpr int kChunkLevel = 3;

// What the store holds under `path`, when it is exactly `bytes` compressed: its stored size.
std::optional<std::uint32_t> StoredAlready(const std::filesystem::path& path,
                                           std::string_view bytes) {
    // A missing path, a frame that does not decompress to exactly `bytes` (size included), or a
    // stored size above the uint32 range all give nullopt, and the caller writes the chunk again.
    // An existing but unreadable file throws from ReadWholeFile.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    const std::string stored = ReadWholeFile(path);
    const auto content = ZstdDecompress(stored, bytes.size());
    if (!content || *content != bytes || stored.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(stored.size());
}

} // namespace

TChunkStoreWriter::TChunkStoreWriter(const std::filesystem::path& root, TStaging& staging)
    : root_(root), staging_(staging), compressor_(kChunkLevel) {}

// A chunk repeated within this publish, e.g. in two files, is looked up here: it is staged once
// and counted as new once.
std::uint32_t TChunkStoreWriter::Store(const TSha256& sha256, std::string_view bytes) {
    if (const auto found = known_.find(sha256); found != known_.end())
        return found->second;
    const auto target = TreePath(root_, ChunkStorePath(sha256));
    auto stored = StoredAlready(target, bytes);
    if (!stored) {
        const std::string frame = compressor_.Compress(bytes);
        // The frame is written under a hidden sibling name. Commit renames it into place, and if
        // the publish fails, the staging removes it.
        const auto staged = staging_.Stage(target);
        std::ofstream out(staged, std::ios::binary | std::ios::trunc);
        out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
        out.close();
        if (!out)
            throw TToolError("cannot write " + staged.string());
        std::error_code ec;
        // The mode is set outright so the chunk is 0644 whatever the umask; a failure here is
        // ignored.
        std::filesystem::permissions(staged, static_cast<std::filesystem::perms>(0644), ec);
        stored = static_cast<std::uint32_t>(frame.size());
        ++newChunks_;
        newBytes_ += frame.size();
    }
    known_.emplace(sha256, *stored);
    return *stored;
}

TDeltaEntry TChunkStoreWriter::AddFile(const std::string& nazwa,
                                       const std::filesystem::path& source, std::uint64_t size) {
    std::ifstream in(source, std::ios::binary);
    if (!in)
        throw TToolError("cannot read " + source.string());
    // Returns the bytes read, short at end of file and 0 after it, and -1 only when the stream
    // went bad.
    const TChunkRead read = [&in](std::uint8_t* buffer, std::size_t capacity) -> std::int64_t {
        in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(capacity));
        return in.bad() ? -1 : static_cast<std::int64_t>(in.gcount());
    };
    TChunkList list;
    list.Params = ChunkParamsForSize(size);
    TSha256Hasher whole;
    // The chunk offset is unused, and returning true keeps the cutting going.
    const bool cut = CutChunks(read, list.Params, [&](std::uint64_t, std::string_view chunk) {
        whole.Update(chunk.data(), chunk.size());
        const TSha256 sha = Sha256(chunk);
        list.Chunks.push_back({sha, static_cast<std::uint32_t>(chunk.size()), Store(sha, chunk)});
        list.FileSize += chunk.size();
        return true;
    });
    if (!cut)
        throw TToolError("cannot read " + source.string());
    // The size was taken before reading, so a file that grew or shrank meanwhile is refused.
    // Chunks it already staged are removed with the rest of the failed publish.
    if (list.FileSize != size)
        throw TToolError(source.string() + " changed while it was published");
    list.FileSha256 = whole.Final();
    chunks_ += list.Chunks.size();

    // The chunk list is stored like a chunk, under the hash of its text. The entry records that
    // hash, the text's length and its stored size.
    const std::string text = ChunkListText(list);
    const TSha256 listSha = Sha256(text);
    const std::uint32_t listStored = Store(listSha, text);
    return {nazwa, size, listSha, text.size(), listStored};
}

} // namespace tsv::server
