/*
 * Deletes chunk store files that no published release refers to. ReadReferences walks the modules
 * list, each module's delta index and each chunk list it names, collecting every digest still in
 * use and the newest index write time. Prune takes the publish lock, stops if the newest index is
 * younger than the grace period, and otherwise removes unreferenced chunks and leftover staged
 * files from each store folder, then drops folders left empty.
 */
#include "Prune.h"

#include "Files.h"
#include "Publish.h"
#include "ToolError.h"
#include "common/Encoding.h"
#include "common/Zstd.h"
#include "formats/ChunkList.h"
#include "formats/ChunkStore.h"
#include "formats/DeltaIndex.h"
#include "formats/ModulesListFile.h"
#include "formats/ServerTree.h"

#include <chrono>
#include <set>

namespace tsv::server {
namespace {

namespace fs = std::filesystem;

// What the releases of the tree refer to in the chunk store, and when the newest was published.
struct TReferences {
    // Digests of the chunk lists themselves and of every chunk they list.
    std::set<TSha256> Digests;
    // Stays at min when no index's write time could be read; Prune then does not wait for the
    // grace period.
    fs::file_time_type Newest = fs::file_time_type::min();
};

// The list is read from the store under its digest, decompressed to ListSize and accepted only if
// its SHA-256 matches; any failure throws, so nothing is removed on an incomplete set of
// references.
void AddList(const fs::path& root, const TDeltaEntry& entry, TReferences& refs) {
    const auto path = TreePath(root, ChunkStorePath(entry.ListSha256));
    const auto stored = ReadFileIfExists(path);
    const auto text = stored ? ZstdDecompress(*stored, entry.ListSize) : std::nullopt;
    const auto list =
        text && Sha256(*text) == entry.ListSha256 ? ParseChunkList(*text) : std::nullopt;
    if (!list)
        throw TToolError("the chunk list of " + entry.Nazwa + " (" + path.string() +
                         ") is missing or broken; nothing pruned");
    refs.Digests.insert(entry.ListSha256);
    for (const TChunkRef& chunk : list->Chunks)
        refs.Digests.insert(chunk.Sha256);
}

TReferences ReadReferences(const fs::path& root) {
    const auto listBytes = ReadFileIfExists(TreePath(root, tree::kModulesList));
    if (!listBytes)
        throw TToolError("the tree " + root.string() + " has no modules list");
    TReferences refs;
    for (const TModulesListLine& line : ParseModulesList(DecodeServerText(*listBytes))) {
        const auto index = TreePath(root, line.IndexFile);
        std::error_code ec;
        // A module's index time counts even when it has no delta index; an index whose time cannot
        // be read is passed over.
        if (const auto written = fs::last_write_time(index, ec); !ec)
            refs.Newest = std::max(refs.Newest, written);
        const fs::path deltaPath = index.string() + std::string(kDeltaIndexSuffix);
        const auto deltaText = ReadFileIfExists(deltaPath);
        // A module without a delta index refers to no chunks.
        if (!deltaText)
            continue;
        const auto delta = ParseDeltaIndex(*deltaText);
        if (!delta)
            throw TToolError("cannot read the delta index " + deltaPath.string() +
                             "; nothing pruned");
        for (const TDeltaEntry& entry : delta->Entries)
            AddList(root, entry, refs);
    }
    return refs;
}

} // namespace

TPruneSummary Prune(const TPruneOptions& o, std::ostream& progress) {
    if (o.GraceHours < 0)
        throw TUsageError("--grace-hours must not be negative");
    TFileLock lock(o.Root / ".tessivane-publish.lock");
    const TReferences refs = ReadReferences(o.Root);
    TPruneSummary summary;
    const auto live = fs::file_time_type::clock::now() - refs.Newest;
    // Example: with GraceHours 24 and the newest index written 90 minutes ago, 90 minutes is under
    // 24 hours, so it reports 90 minutes and returns with Waited set and nothing removed.
    if (refs.Newest != fs::file_time_type::min() && live < std::chrono::hours(o.GraceHours)) {
        progress << "nothing pruned: the newest release was published "
                 << std::chrono::duration_cast<std::chrono::minutes>(live).count()
                 << " minutes ago, less than --grace-hours " << o.GraceHours << "\n";
        summary.Waited = true;
        return summary;
    }
    const auto store = TreePath(o.Root, kChunkStoreFolder).parent_path();
    std::error_code ec;
    // With the error_code overload, a store folder that cannot be opened gives no entries rather
    // than an exception.
    for (const auto& folder : fs::directory_iterator(store, ec)) {
        // Only real subfolders are entered; symlinked ones are skipped so removal never follows a
        // link out of the store.
        if (!folder.is_directory() || folder.is_symlink())
            continue;
        for (const auto& file : fs::directory_iterator(folder.path())) {
            const std::string name = file.path().filename().string();
            const auto digest = ChunkNameDigest(name);
            // What a failed publish left, or what no release names any more.
            const bool unused =
                name.starts_with(".tsv-staged-") || (digest && refs.Digests.count(*digest) == 0);
            // Files whose name is neither staged nor a chunk digest are left alone and not
            // counted; Kept counts only chunk-named files.
            if (!unused || !file.is_regular_file() || file.is_symlink()) {
                summary.Kept += digest ? 1 : 0;
                continue;
            }
            ++summary.Removed;
            // The size is counted before removal, so a dry run reports the same totals as a real
            // one.
            summary.RemovedBytes += file.file_size();
            if (o.DryRun)
                progress << "  would remove " << file.path().string() << "\n";
            else if (!fs::remove(file.path(), ec))
                throw TToolError("cannot remove " + file.path().string() + ": " + ec.message());
        }
        // A folder emptied by this run is removed; failure there is ignored.
        if (!o.DryRun && fs::is_empty(folder.path(), ec))
            fs::remove(folder.path(), ec);
    }
    return summary;
}

} // namespace tsv::server
