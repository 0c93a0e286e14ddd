#include "engine/delta/LocalChunks.h"

#include "formats/Chunker.h"
#include "platform/Descriptor.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <system_error>
#include <thread>

namespace tsv {
namespace {

// Below this a part is not worth a thread of its own.
constexpr std::int64_t kSmallestPart = 8 * 1024 * 1024;
constexpr std::int64_t kMaxParts = 4;
// Writes gather chunks that follow one another in the new copy up to this size (at least
// kMaxChunkSize, so that any chunk fits).
constexpr std::size_t kWriteBlock = 1024 * 1024;
constexpr std::int64_t kWritebackStep = 8 * 1024 * 1024;
// Stretches of the local copy looked at before it is read whole.
constexpr std::int64_t kProbes = 8;

// Reads the local copy from `at` up to `end`, `at` moving on.
TChunkRead ReadStretch(platform::TReadOnlyFile& local, std::int64_t& at, std::int64_t end) {
    return [&local, &at, end](std::uint8_t* buffer, std::size_t capacity) -> std::int64_t {
        const auto size = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(capacity), end - at));
        if (size == 0)
            return 0;
        if (!local.ReadAt(buffer, size, at))
            return -1;
        at += static_cast<std::int64_t>(size);
        return static_cast<std::int64_t>(size);
    };
}

} // namespace

struct TLocalChunks::TPart {
    std::int64_t Begin = 0;
    std::int64_t End = 0;
    std::vector<bool> Found; // by distinct chunk
    bool Ok = false;
};

TLocalChunks::TLocalChunks(const TChunkList& list)
    : list_(list), wantedSize_(std::size_t{list.Params.Max} + 1, false) {
    offsets_.reserve(list.Chunks.size());
    std::uint64_t offset = 0;
    for (const TChunkRef& chunk : list.Chunks) {
        offsets_.push_back(offset);
        offset += chunk.Size;
        wantedSize_[chunk.Size] = true;
    }
    order_.resize(list.Chunks.size());
    std::iota(order_.begin(), order_.end(), std::uint32_t{0});
    std::stable_sort(order_.begin(), order_.end(), [&list](std::uint32_t a, std::uint32_t b) {
        return list.Chunks[a].Sha256 < list.Chunks[b].Sha256;
    });
    for (std::uint32_t i = 0; i < order_.size(); ++i) {
        const TSha256& digest = list.Chunks[order_[i]].Sha256;
        if (distinct_.empty() || distinct_.back().Sha256 != digest)
            distinct_.push_back({digest, i, i});
        distinct_.back().End = i + 1;
    }
    placed_.assign(distinct_.size(), false);
}

const TLocalChunks::TDistinct* TLocalChunks::FindDistinct(const TSha256& sha256) const {
    const auto found = std::lower_bound(
        distinct_.begin(), distinct_.end(), sha256,
        [](const TDistinct& distinct, const TSha256& digest) { return distinct.Sha256 < digest; });
    return found != distinct_.end() && found->Sha256 == sha256 ? &*found : nullptr;
}

const TLocalChunks::TDistinct* TLocalChunks::Lookup(std::string_view chunk) const {
    // Only a chunk of a size the list has can be one of its chunks: the others need no hash.
    if (chunk.size() >= wantedSize_.size() || !wantedSize_[chunk.size()])
        return nullptr;
    return FindDistinct(Sha256(chunk));
}

std::vector<TChunkRef> TLocalChunks::Missing() const {
    std::vector<TChunkRef> missing;
    for (std::size_t d = 0; d < distinct_.size(); ++d)
        if (!placed_[d])
            missing.push_back(list_.Chunks[order_[distinct_[d].First]]);
    return missing;
}

bool TLocalChunks::PlacePart(platform::TReadOnlyFile& local, int fd, TPart& part) const {
    part.Found.assign(distinct_.size(), false);
    std::int64_t at = part.Begin;
    const TChunkRead read = ReadStretch(local, at, part.End);
    std::string run; // bytes bound for runStart and on
    run.reserve(kWriteBlock);
    std::uint64_t runStart = 0;
    std::int64_t written = 0, writtenBack = 0;
    const auto flush = [&] {
        if (run.empty())
            return true;
        if (!platform::WriteAllAt(fd, run.data(), run.size(), static_cast<std::int64_t>(runStart)))
            return false;
        written += static_cast<std::int64_t>(run.size());
        run.clear();
        if (written - writtenBack >= kWritebackStep) {
            platform::StartWriteback(fd, 0, 0);
            writtenBack = written;
        }
        return true;
    };
    const auto put = [&](std::uint64_t offset, std::string_view bytes) {
        if (!run.empty() &&
            (offset != runStart + run.size() || run.size() + bytes.size() > kWriteBlock) &&
            !flush())
            return false;
        if (run.empty())
            runStart = offset;
        run.append(bytes);
        return true;
    };
    const bool cut = CutChunks(read, list_.Params, [&](std::uint64_t, std::string_view chunk) {
        const TDistinct* distinct = Lookup(chunk);
        if (distinct == nullptr)
            return true;
        const auto index = static_cast<std::size_t>(distinct - distinct_.data());
        if (part.Found[index])
            return true;
        part.Found[index] = true;
        for (std::uint32_t i = distinct->First; i < distinct->End; ++i)
            if (!put(offsets_[order_[i]], chunk))
                return false;
        return true;
    });
    return cut && flush();
}

double TLocalChunks::SampledShare(platform::TReadOnlyFile& local) const {
    const std::int64_t size = local.Size();
    const std::int64_t stretch =
        std::max<std::int64_t>(256 * 1024, 16 * std::int64_t{list_.Params.Max});
    if (size < 4 * kProbes * stretch)
        return 1;
    std::uint64_t cut = 0, found = 0;
    for (std::int64_t k = 0; k < kProbes; ++k) {
        std::int64_t at = k * size / kProbes;
        // A stretch's first chunk begins inside one of the file's and its last may be cut short:
        // neither counts (a chunk is counted when the next one comes).
        std::uint64_t pending = 0;
        bool pendingFound = false;
        const bool read = CutChunks(ReadStretch(local, at, at + stretch), list_.Params,
                                    [&](std::uint64_t offset, std::string_view chunk) {
                                        cut += pending;
                                        found += pendingFound ? pending : 0;
                                        pending = offset == 0 ? 0 : chunk.size();
                                        pendingFound = pending > 0 && Lookup(chunk) != nullptr;
                                        return true;
                                    });
        if (!read)
            return 1; // for the whole reading to report
    }
    return cut == 0 ? 1 : static_cast<double>(found) / static_cast<double>(cut);
}

bool TLocalChunks::Place(platform::TReadOnlyFile& local, int fd) {
    const std::int64_t size = local.Size();
    const auto cores = static_cast<std::int64_t>(std::thread::hardware_concurrency());
    const std::int64_t parts =
        std::max<std::int64_t>(1, std::min({size / kSmallestPart, cores, kMaxParts}));
    // A part that starts inside a chunk cuts at points of its own until they meet the file's,
    // a chunk or two later: the part before goes on that far, so that no chunk there is missed.
    const std::int64_t margin = 16 * std::int64_t{list_.Params.Max};
    std::vector<TPart> split(static_cast<std::size_t>(parts));
    for (std::int64_t k = 0; k < parts; ++k) {
        TPart& part = split[static_cast<std::size_t>(k)];
        part.Begin = k * size / parts;
        part.End = k + 1 == parts ? size : std::min(size, (k + 1) * size / parts + margin);
    }
    // Nothing may leave a part: an exception on a thread would end the program, and one here
    // would leave the threads running. A part that fails sends the file to the plain download.
    const auto place = [&](TPart& part) noexcept {
        try {
            part.Ok = PlacePart(local, fd, part);
        } catch (const std::exception&) {
            part.Ok = false;
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(split.size());
    for (std::size_t k = 1; k < split.size(); ++k) {
        try {
            threads.emplace_back(place, std::ref(split[k]));
        } catch (const std::system_error&) {
            place(split[k]);
        }
    }
    place(split[0]);
    for (std::thread& thread : threads)
        thread.join();

    for (const TPart& part : split) {
        if (!part.Ok)
            return false;
        for (std::size_t d = 0; d < distinct_.size(); ++d)
            if (part.Found[d])
                placed_[d] = true;
    }
    return true;
}

std::string
TLocalChunks::Fill(int fd,
                   const std::function<std::optional<std::string>(const TChunkRef&)>& bytesOf) {
    for (std::size_t d = 0; d < distinct_.size(); ++d) {
        if (placed_[d])
            continue;
        const TChunkRef& chunk = list_.Chunks[order_[distinct_[d].First]];
        const auto bytes = bytesOf(chunk);
        if (!bytes || bytes->size() != chunk.Size)
            return "blok " + Sha256Hex(chunk.Sha256) + " jest uszkodzony";
        for (std::uint32_t i = distinct_[d].First; i < distinct_[d].End; ++i)
            if (!platform::WriteAllAt(fd, bytes->data(), bytes->size(),
                                      static_cast<std::int64_t>(offsets_[order_[i]])))
                return "nie można zapisać nowej kopii";
        placed_[d] = true;
    }
    return {};
}

} // namespace tsv
