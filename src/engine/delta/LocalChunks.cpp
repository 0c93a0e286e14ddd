#include "engine/delta/LocalChunks.h"

#include <algorithm>

namespace tsv {
namespace {

bool ByDigest(const std::pair<TSha256, std::int64_t>& a, const TSha256& b) {
    return a.first < b;
}

} // namespace

TLocalChunks::TLocalChunks(const TChunkList& list)
    : list_(list), wantedSize_(std::size_t{list.Params.Max} + 1, false) {
    wanted_.reserve(list.Chunks.size());
    for (const TChunkRef& chunk : list.Chunks) {
        wanted_.emplace_back(chunk.Sha256, -1);
        wantedSize_[chunk.Size] = true;
    }
    std::sort(wanted_.begin(), wanted_.end());
    wanted_.erase(std::unique(wanted_.begin(), wanted_.end()), wanted_.end());
}

bool TLocalChunks::Find(platform::TReadOnlyFile& local) {
    const TChunkRead read = [&local](std::uint8_t* buffer, std::size_t capacity) {
        return local.Read(buffer, capacity);
    };
    const bool cut =
        CutChunks(read, list_.Params, [&](std::uint64_t offset, std::string_view chunk) {
            // Only a chunk of a size the list has can be one of its chunks: the others need no
            // hash.
            if (chunk.size() >= wantedSize_.size() || !wantedSize_[chunk.size()])
                return true;
            const TSha256 digest = Sha256(chunk);
            const auto found = std::lower_bound(wanted_.begin(), wanted_.end(), digest, ByDigest);
            if (found != wanted_.end() && found->first == digest && found->second < 0)
                found->second = static_cast<std::int64_t>(offset);
            return true;
        });
    if (!cut)
        return false;
    foundBytes_ = 0;
    for (const TChunkRef& chunk : list_.Chunks)
        foundBytes_ += OffsetOf(chunk.Sha256) ? chunk.Size : 0;
    return true;
}

std::optional<std::int64_t> TLocalChunks::OffsetOf(const TSha256& sha256) const {
    const auto found = std::lower_bound(wanted_.begin(), wanted_.end(), sha256, ByDigest);
    if (found == wanted_.end() || found->first != sha256 || found->second < 0)
        return std::nullopt;
    return found->second;
}

} // namespace tsv
