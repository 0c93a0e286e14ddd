#include "engine/KeptPartials.h"

#include "common/Paths.h"
#include "engine/DownloadNames.h"
#include "formats/PartialDownload.h"
#include "formats/ServerNames.h"

#include <string>
#include <unordered_map>

namespace tsv {

void OfferKeptPartials(const TProg& prog, platform::TStagedBatch& staged) {
    // Only plain files large enough to be kept are continued (the staged copy of a packed one
    // would not hold the download).
    std::unordered_map<std::string, const TDane*> wanted;
    for (const TDane& e : prog.FilesList)
        if (e.Gzip != 1 && e.Rozmiar >= kKeptPartialMinSize && IsSafeRelativeName(e.Nazwa))
            wanted.emplace(LinDir(e.Nazwa), &e);
    const auto keep = [&](const platform::TStagedLeftover& leftover) {
        if (!leftover.Record || leftover.AgeSeconds > kKeptPartialMaxAgeSeconds)
            return false;
        const auto record = ParsePartialRecord(*leftover.Record);
        const std::string relative =
            leftover.Folder.empty() ? leftover.Target : leftover.Folder + "/" + leftover.Target;
        const auto found = wanted.find(relative);
        if (!record || found == wanted.end())
            return false;
        const TDane& e = *found->second;
        // The same file as the one asked for then, and only the start of it.
        if (record->ServerPath != EntryServerPath(prog, e) || record->Size != e.Rozmiar ||
            record->Date != PartialRecordDate(e.Data) || leftover.Size <= 0 ||
            leftover.Size >= record->Size)
            return false;
        staged.Offer(relative, leftover.Name, *leftover.Record);
        return true;
    };
    platform::RemoveStaleStagedCopies(prog.ProgramDirectory, keep);
}

} // namespace tsv
