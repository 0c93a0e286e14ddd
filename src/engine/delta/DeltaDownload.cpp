#include "engine/delta/DeltaDownload.h"

#include "common/Paths.h"
#include "common/Zstd.h"
#include "engine/DownloadNames.h"
#include "engine/Install.h"
#include "engine/SignedRelease.h"
#include "engine/delta/ChunkCache.h"
#include "engine/delta/LocalChunks.h"
#include "formats/DeltaIndex.h"
#include "formats/ServerNames.h"
#include "platform/Descriptor.h"
#include "platform/Files.h"
#include "platform/ReadOnlyFile.h"

#include <algorithm>
#include <vector>

namespace tsv {
namespace {

// What one request costs beyond its bytes: its headers and the round trip it waits for (FTP
// asks for a data connection each time).
constexpr std::int64_t kHttpRequestCost = 8 * 1024;
constexpr std::int64_t kFtpRequestCost = 32 * 1024;
// Longer than any list of kMaxListChunks lines.
constexpr std::uint64_t kMaxListSize = kMaxListChunks * 100ULL;
constexpr int kMostChunksAtATime = 16;
// Smaller files are not worth a look at the delta index (a request of its own).
constexpr std::int64_t kSmallestDelta = 64 * 1024;

void Note(TEngineScope& scope, std::string line) {
    if (scope.run.DebugMode)
        scope.reporter.ErrorList.push_back(std::move(line));
}

std::optional<TDeltaIndex> FetchDeltaIndex(TEngineScope& scope, const TProg& prog) {
    const std::string path = prog.IndexFile + std::string(kDeltaIndexSuffix);
    const std::string& protocol = scope.settings.UpdateProtocol;
    std::string body;
    TTransferResult result = TTransferResult::Error("");
    if (protocol == "HTTP")
        result = scope.transfer.IdHTTP.FetchToMemory(path, body);
    else if (protocol == "FTP")
        result = scope.transfer.IdFTP.FetchToMemory(path, body);
    scope.transfer.Progress.ProcessEvents(true);
    // A release published without chunk lists has none: the usual case, nothing to say.
    if (!result.Ok() || !prog.IndexSha256)
        return std::nullopt;
    const std::string which = "indeksu bloków " + path;
    if (prog.Release.Verified) {
        const TManifestEntry* entry = prog.Release.Manifest.Find(path);
        if (entry == nullptr || entry->Size != static_cast<std::int64_t>(body.size()) ||
            entry->Sha256 != Sha256(body)) {
            Note(scope, "Informacja: Nie użyto " + which + " (różni się od manifestu).");
            return std::nullopt;
        }
    }
    auto index = ParseDeltaIndex(body);
    if (!index)
        Note(scope, "Informacja: Nie użyto " + which + " (jest nieprawidłowy).");
    else if (index->IndexSha256 != *prog.IndexSha256)
        Note(scope, "Informacja: Nie użyto " + which + " (dotyczy innego indeksu modułu).");
    else
        return index;
    return std::nullopt;
}

// The list as the cache holds it, decompressed and read in pieces: its text is never held whole.
std::optional<TChunkList> ReadChunkList(const TChunkCache& cache, const TDeltaEntry& entry) {
    platform::TReadOnlyFile file;
    if (!file.Open(cache.PathOf(entry.ListSha256)).Ok() ||
        static_cast<std::uint64_t>(file.Size()) != entry.ListStoredSize)
        return std::nullopt;
    TChunkListReader reader;
    TSha256Hasher hasher;
    std::uint64_t size = 0;
    TZstdStream stream([&](std::string_view text) {
        size += text.size();
        hasher.Update(text.data(), text.size());
        return size <= entry.ListSize && reader.Feed(text);
    });
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        const std::int64_t got = file.Read(buffer.data(), buffer.size());
        if (got < 0 || (got > 0 && !stream.Feed(std::string_view(buffer.data(), got))))
            return std::nullopt;
        if (got == 0)
            break;
    }
    if (!stream.Complete() || size != entry.ListSize || hasher.Final() != entry.ListSha256)
        return std::nullopt;
    return reader.Finish();
}

// One file rebuilt into its staged copy; Run returns "" or why it was not.
class TFileRebuild {
public:
    TFileRebuild(TEngineScope& scope, TProg& prog, std::size_t i, const TDeltaEntry& entry,
                 platform::TStagedBatch& staged, TChunkCache& cache, int window)
        : scope_(scope), prog_(prog), e_(prog.FilesList.at(i)), entry_(entry), staged_(staged),
          cache_(cache), window_(window) {}

    std::string Run();
    std::int64_t Fetched() const { return fetched_; }

private:
    std::string Fetch(const std::vector<TChunkRef>& chunks, bool list);
    std::int64_t Cost(const std::vector<TChunkRef>& chunks) const;
    std::string Build(const TChunkList& list, TLocalChunks& found, platform::TReadOnlyFile& local,
                      int fd);

    TEngineScope& scope_;
    TProg& prog_;
    TDane& e_;
    const TDeltaEntry& entry_;
    platform::TStagedBatch& staged_;
    TChunkCache& cache_;
    int window_;
    std::int64_t fetched_ = 0; // stored bytes fetched for this file
};

std::string TFileRebuild::Fetch(const std::vector<TChunkRef>& chunks, bool list) {
    std::int64_t total = 0;
    for (const TChunkRef& chunk : chunks)
        total += chunk.StoredSize;
    std::int64_t got = 0;
    const bool fetched = cache_.Fetch(scope_, chunks, window_, [&](std::int64_t bytes) {
        got = bytes;
        // The gauge moves over the file's share as its chunks arrive.
        const std::int64_t share = total > 0 ? e_.Rozmiar * std::min(bytes, total) / total : 0;
        scope_.transfer.Progress.IdHTTPWork(list ? 0 : share);
    });
    fetched_ += got;
    if (!fetched)
        return list ? "nie udało się pobrać listy bloków" : "nie udało się pobrać bloków";
    return {};
}

std::string TFileRebuild::Run() {
    if (entry_.ListSize > kMaxListSize || entry_.ListStoredSize > ZstdBound(kMaxListSize))
        return "lista bloków jest za duża";
    const TChunkRef listRef{entry_.ListSha256, static_cast<std::uint32_t>(entry_.ListSize),
                            static_cast<std::uint32_t>(entry_.ListStoredSize)};
    if (std::string failed = Fetch({listRef}, true); !failed.empty())
        return failed;
    const auto list = ReadChunkList(cache_, entry_);
    if (!list || list->FileSize != entry_.FileSize)
        return "lista bloków jest nieprawidłowa";
    // A plain file of a verified release: its manifest names the very bytes.
    if (prog_.Release.Verified && e_.Gzip != 1) {
        const TManifestEntry* vouched =
            FindReleaseEntry(prog_, EntryServerPath(prog_, e_), e_.Rozmiar);
        if (vouched == nullptr || vouched->Sha256 != list->FileSha256)
            return "lista bloków różni się od manifestu";
    }

    platform::TReadOnlyFile local;
    if (!local.OpenBeneath(prog_.ProgramDirectory, LinDir(e_.Nazwa)).Ok())
        return "nie można odczytać zainstalowanej kopii";
    TLocalChunks found(*list);
    // A few stretches first: a copy replaced outright, or one that lacks too much, is not read
    // whole and no staged copy is made (twice the file, as a sample only estimates).
    const double share = found.SampledShare(local);
    if (share <= 0 || (1 - share) * static_cast<double>(Cost(found.Missing())) >=
                          2 * static_cast<double>(e_.Rozmiar))
        return "zmienione bloki nie są mniejsze od pliku";

    platform::TUniqueFd fd;
    std::size_t id = 0;
    if (const auto reserved = staged_.Reserve(LinDir(e_.Nazwa), fd, id); !reserved.Ok())
        return reserved.Message;
    std::string failed = Build(*list, found, local, fd.Get());
    if (failed.empty()) {
        char head[4] = {};
        const std::size_t headSize = std::min<std::uint64_t>(sizeof head, list->FileSize);
        const TDateTime lastWrite = e_.Data;
        const auto stamp = [lastWrite](int file, std::string& error) {
            if (StampLastWrite(file, lastWrite))
                return true;
            error = "the last-write time cannot be set";
            return false;
        };
        if (!platform::ReadAllAt(fd.Get(), 0, head, headSize))
            failed = "nie można odczytać nowej kopii";
        else if (const auto done =
                     staged_.Complete(id, fd.Get(), static_cast<std::int64_t>(list->FileSize),
                                      std::string_view(head, headSize), stamp);
                 !done.Ok())
            failed = done.Message;
    }
    if (!failed.empty())
        staged_.Drop(id);
    return failed;
}

// What fetching `chunks` costs: their stored bytes and a request each, for those not held yet.
std::int64_t TFileRebuild::Cost(const std::vector<TChunkRef>& chunks) const {
    const bool http = scope_.settings.UpdateProtocol == "HTTP";
    std::int64_t sum = 0;
    for (const TChunkRef& chunk : chunks)
        if (!cache_.Has(chunk.Sha256))
            sum += chunk.StoredSize + (http ? kHttpRequestCost : kFtpRequestCost);
    return sum;
}

// The new copy written into `fd`: the chunks the installed copy holds as it is read, then the
// others, fetched. Returns "" or why it was not.
std::string TFileRebuild::Build(const TChunkList& list, TLocalChunks& found,
                                platform::TReadOnlyFile& local, int fd) {
    if (!found.Place(local, fd))
        return "nie można odczytać zainstalowanej kopii ani zapisać nowej";
    const std::vector<TChunkRef> missing = found.Missing();
    if (Cost(missing) >= e_.Rozmiar)
        return "zmienione bloki nie są mniejsze od pliku";
    if (std::string failed = Fetch(missing, false); !failed.empty())
        return failed;
    if (std::string failed =
            found.Fill(fd, [this](const TChunkRef& chunk) { return cache_.Read(chunk); });
        !failed.empty())
        return failed;
    // Each chunk went in checked against its digest; the size guards against a place left out.
    if (platform::RegularFileSize(fd) != static_cast<std::int64_t>(list.FileSize))
        return "odtworzony plik różni się od listy bloków";
    return {};
}

} // namespace

std::vector<bool> DeltaDownloads(TEngineScope& scope, TProg& prog, platform::TStagedBatch& staged,
                                 const std::string& chunkFolder, int parallel,
                                 const std::function<void(const TDane&)>& status) {
    std::vector<bool> rebuilt(prog.FilesList.size(), false);
    // Files with an installed copy to start from; without one nothing is asked for.
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < prog.FilesList.size(); ++i) {
        const TDane& e = prog.FilesList[i];
        if (e.Data != kSkipMarker && e.Rozmiar > 0 && UnpackedSize(prog, i) >= kSmallestDelta &&
            IsSafeRelativeName(e.Nazwa) &&
            platform::FileExists(LocalPath(prog.ProgramDirectory, e.Nazwa)) &&
            (!prog.Release.Verified ||
             FindReleaseEntry(prog, EntryServerPath(prog, e), e.Rozmiar) != nullptr))
            candidates.push_back(i);
    }
    if (candidates.empty())
        return rebuilt;
    const auto index = FetchDeltaIndex(scope, prog);
    if (!index)
        return rebuilt;
    TChunkCache cache(chunkFolder);
    // A chunk's round trip, not its bytes, sets the pace: more of them in flight than files.
    const int window = parallel <= 1 ? 1 : std::min(kMostChunksAtATime, 4 * parallel);
    for (const std::size_t i : candidates) {
        TDane& e = prog.FilesList[i];
        const TDeltaEntry* entry = index->Find(e.Nazwa);
        if (entry == nullptr ||
            entry->FileSize != static_cast<std::uint64_t>(UnpackedSize(prog, i)))
            continue;
        status(e);
        TFileRebuild rebuild(scope, prog, i, *entry, staged, cache, window);
        const std::string failed = rebuild.Run();
        if (failed.empty()) {
            rebuilt[i] = true;
            scope.transfer.Progress.ProgressBytes += e.Rozmiar;
            Note(scope, "Informacja: Plik " + e.Nazwa + " odtworzono z bloków: pobrano " +
                            std::to_string(rebuild.Fetched()) + " bajtów zamiast " +
                            std::to_string(e.Rozmiar) + ".");
        } else {
            Note(scope,
                 "Informacja: Plik " + e.Nazwa + " zostanie pobrany w całości (" + failed + ").");
        }
        scope.transfer.Progress.ProcessEvents(true);
    }
    return rebuilt;
}

} // namespace tsv
