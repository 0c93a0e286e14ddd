#include "engine/Index.h"

#include "common/Encoding.h"
#include "common/Text.h"
#include "formats/IndexFile.h"
#include "formats/ServerNames.h"
#include "platform/Files.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace tsv {

bool ParseIndex(std::string_view text, TProg& prog, TReporter& reporter, TRunState& run) {
    prog.ImageStringList.clear();
    auto index = ParseIndexFile(text);
    if (!index) {
        // A valid header still names the module when an entry below is unreadable: the report of
        // the run that ends then says which version the server offered.
        const auto lines = SplitLines(text.substr(0, text.find('\n')));
        if (const auto header = lines.empty() ? std::nullopt : ParseIndexHeader(lines.front())) {
            prog.NazwaProgramu = header->NazwaProgramu;
            prog.WersjaProgramu = header->WersjaProgramu;
        }
        return false;
    }
    prog.NazwaProgramu = std::move(index->Header.NazwaProgramu);
    prog.WersjaProgramu = std::move(index->Header.WersjaProgramu);
    // Names are judged only in an index that is readable as a whole. The longer of the module's
    // folder and its temporary folder ("<n>/" below the run's) is what a name is joined to.
    const std::size_t folderLength =
        std::max(prog.ProgramDirectory.size(), run.WorkTempDir().size() + 8);
    for (TDane& entry : index->Entries) {
        if (!IsSafeRelativeName(entry.Nazwa) || !IsStorableName(entry.Nazwa, folderLength)) {
            reporter.WriteError("Błąd: Niedozwolona nazwa pliku " + entry.Nazwa + "!");
            run.FileErrorOccurred = true;
            continue;
        }
        prog.ImageStringList.push_back(std::move(entry));
    }
    return true;
}

bool LoadIndex(std::string_view fetchedBytes, const std::string& moduleTempDir,
               std::string_view moduleName, TProg& prog, TReporter& reporter, TRunState& run,
               const std::string& cause) {
    // The received copy is kept for whoever looks into a failed run; the text is parsed from
    // memory, so a copy that cannot be written costs nothing else.
    {
        std::ofstream copy(moduleTempDir + std::string(kIndexFileName),
                           std::ios::binary | std::ios::trunc);
        copy.write(fetchedBytes.data(), static_cast<std::streamsize>(fetchedBytes.size()));
    }
    if (ParseIndex(DecodeServerText(fetchedBytes), prog, reporter, run))
        return true;
    const std::string error =
        "Błąd: Nieprawidłowy plik index modułu " + std::string(moduleName) + "!";
    if (cause.empty())
        reporter.WriteError(error);
    else
        reporter.WriteErrorWithCause(error, cause);
    run.ErrorOccurred = true;
    return false;
}

bool IsNewer(TDateTime indexDate, TDateTime localDate) {
    const long double difference =
        std::fabs(static_cast<long double>(indexDate) - static_cast<long double>(localDate));
    if (difference < 1.0L / 1440.0L)
        return false;
    return indexDate > localDate;
}

void AddNewFile(TProg& prog, std::int32_t position) {
    const TDane& entry = prog.ImageStringList.at(static_cast<std::size_t>(position));
    prog.Files.resize(static_cast<std::size_t>(prog.FilesCount));
    prog.Files.push_back(position);
    ++prog.FilesCount;
    prog.FilesSize += entry.Gzip == 1 ? entry.RozmiarGzip : entry.Rozmiar;
}

void CompareFiles(TProg& prog) {
    const auto count = static_cast<std::int32_t>(prog.ImageStringList.size());
    for (std::int32_t r = 0; r < count; ++r) {
        const TDane& entry = prog.ImageStringList[static_cast<std::size_t>(r)];
        const auto local =
            platform::GetFileLastWriteLocal(LocalPath(prog.ProgramDirectory, entry.Nazwa));
        if (!local.Ok() || local.Value < 0 || IsNewer(entry.Data, local.Value))
            AddNewFile(prog, r);
    }
}

} // namespace tsv
