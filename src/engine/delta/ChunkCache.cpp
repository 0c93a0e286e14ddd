/*
 * Keeps a local folder of compressed chunks, each named by the hex SHA-256 of its content plus
 * kChunkSuffix, and downloads the missing ones from the server's chunk store. The constructor
 * scans the folder into held_, which Has consults without touching the disk. Read verifies a
 * chunk's stored size, its decompression and its digest, and deletes and forgets a chunk that
 * fails. Fetch downloads each distinct missing chunk, side by side over HTTP or one by one
 * otherwise, adds it to held_ after a successful transfer and reports the stored bytes done
 * through `work`.
 */
#include "engine/delta/ChunkCache.h"

#include "common/Zstd.h"
#include "engine/transfer/ParallelFetch.h"
#include "formats/ChunkStore.h"
#include "platform/Files.h"

#include <filesystem>
#include <set>

namespace tsv {

std::string ChunkServerPath(const TSha256& sha256, bool http) {
    // Relative to the tree's root, as the modules list is reached.
    return (http ? "/" : "") + ChunkStorePath(sha256);
}

// A failure to create or list the folder is ignored: the scan just ends, and any chunk it missed
// is fetched again. PathOf concatenates, so folder must end in a separator.
TChunkCache::TChunkCache(std::string folder) : folder_(std::move(folder)) {
    std::error_code ec;
    std::filesystem::create_directory(folder_, ec);
    const std::filesystem::directory_iterator end;
    for (std::filesystem::directory_iterator it(folder_, ec); !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Files whose name is not a digest plus the suffix are left alone and not counted.
        if (name.ends_with(kChunkSuffix))
            if (const auto digest = ParseSha256Hex(
                    std::string_view(name).substr(0, name.size() - kChunkSuffix.size())))
                held_.insert(*digest);
    }
}

std::string TChunkCache::PathOf(const TSha256& sha256) const {
    return folder_ + Sha256Hex(sha256) + std::string(kChunkSuffix);
}

// Trusts the scan and successful fetches; content is checked only when Read is called.
bool TChunkCache::Has(const TSha256& sha256) const {
    return held_.contains(sha256);
}

std::optional<std::string> TChunkCache::Read(const TChunkRef& chunk) {
    const std::string path = PathOf(chunk.Sha256);
    // The read is capped at StoredSize, and a shorter file fails the size test.
    const auto stored = platform::ReadSmallFile(path, chunk.StoredSize);
    if (stored.Ok() && stored.Value.size() == chunk.StoredSize) {
        if (auto bytes = ZstdDecompress(stored.Value, chunk.Size);
            bytes && Sha256(*bytes) == chunk.Sha256)
            return bytes;
    }
    // Any failure removes the file and forgets the digest, so the next Fetch downloads it again.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    held_.erase(chunk.Sha256);
    return std::nullopt;
}

bool TChunkCache::Fetch(TEngineScope& scope, const std::vector<TChunkRef>& chunks, int window,
                        const std::function<void(std::int64_t)>& work) {
    // Chunks with the same digest are fetched once. The pointers point into `chunks`, which must
    // outlive the fetch.
    std::vector<const TChunkRef*> wanted;
    std::set<TSha256> seen;
    for (const TChunkRef& chunk : chunks)
        if (seen.insert(chunk.Sha256).second && !Has(chunk.Sha256))
            wanted.push_back(&chunk);
    if (wanted.empty())
        return true;
    // FTP keeps its one connection; connections bound to one local port cannot run side by side.
    const bool http = scope.settings.UpdateProtocol == "HTTP";
    // Side-by-side fetching needs HTTP, a window above 1 and no fixed local port.
    if (http && window > 1 && scope.transfer.IdHTTP.Options().LocalPort == 0)
        return FetchSideBySide(scope, wanted, window, work);
    return FetchOneByOne(scope, wanted, work);
}

bool TChunkCache::FetchOneByOne(TEngineScope& scope, const std::vector<const TChunkRef*>& chunks,
                                const std::function<void(std::int64_t)>& work) {
    const bool http = scope.settings.UpdateProtocol == "HTTP";
    std::int64_t done = 0;
    for (const TChunkRef* chunk : chunks) {
        const std::string path = ChunkServerPath(chunk->Sha256, http);
        const TTransferResult result =
            http ? scope.transfer.IdHTTP.FetchToFile(path, PathOf(chunk->Sha256), chunk->StoredSize)
                 : scope.transfer.IdFTP.FetchToFile(path, PathOf(chunk->Sha256), chunk->StoredSize);
        // The first failure stops the loop; chunks already fetched stay held.
        if (!result.Ok())
            return false;
        held_.insert(chunk->Sha256);
        done += chunk->StoredSize;
        work(done);
    }
    return true;
}

bool TChunkCache::FetchSideBySide(TEngineScope& scope, const std::vector<const TChunkRef*>& chunks,
                                  int window, const std::function<void(std::int64_t)>& work) {
    TParallelFetch fetch(scope.transfer.IdHTTP, window);
    std::int64_t done = 0;
    // While transfers run, their running bytes are added to the finished total; the bool is not
    // used.
    fetch.OnWork = [&](std::int64_t running, bool) { work(done + running); };
    std::size_t next = 0;
    while (next < chunks.size() || !fetch.Idle()) {
        while (next < chunks.size() && fetch.HasRoom()) {
            const TChunkRef& chunk = *chunks[next];
            // The tag is the index into `chunks`, which is how an ended fetch finds its chunk
            // again below.
            fetch.Start(next++, ChunkServerPath(chunk.Sha256, true), PathOf(chunk.Sha256),
                        chunk.StoredSize, nullptr);
        }
        for (const TFetchEnded& ended : fetch.Wait()) {
            if (!ended.Result.Ok())
                return false; // the others end with the fetch, their partial files removed
            held_.insert(chunks.at(ended.Tag)->Sha256);
            done += chunks.at(ended.Tag)->StoredSize;
        }
        // Reports the finished total after each wait, once the running transfers have ended.
        work(done);
    }
    return true;
}

} // namespace tsv
