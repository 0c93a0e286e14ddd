#include "engine/Index.h"

#include "common/Encoding.h"
#include "common/Text.h"
#include "engine/ServerNames.h"
#include "platform/Files.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>

namespace tsv {
namespace {

// The text up to the next ";", which is consumed with it; empty, and nothing consumed, when no
// ";" is left.
std::string_view TakeField(std::string_view& rest) {
    const auto sep = rest.find(';');
    if (sep == std::string_view::npos)
        return {};
    const std::string_view field = rest.substr(0, sep);
    rest.remove_prefix(sep + 1);
    return field;
}

// A decimal integer with an optional sign, nothing else.
std::optional<std::int64_t> ToInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A size that cannot be read, a negative one, or one beyond any real file (1 PiB), counts as
// 0: summing sizes of a hostile index must not overflow.
std::int64_t ToSize(std::string_view text) {
    constexpr std::int64_t kLargest = std::int64_t{1} << 50;
    const auto value = ToInteger(text);
    return value && *value > 0 && *value <= kLargest ? *value : 0;
}

bool ParseHeader(std::string_view line, TProg& prog) {
    const std::string_view name = TakeField(line);
    const std::string_view version = TakeField(line);
    const std::string_view number = TakeField(line);
    const std::string_view date = TakeField(line);
    if (!ToInteger(number) || !StrToDateTime(date))
        return false;
    prog.NazwaProgramu = std::string(name);
    prog.WersjaProgramu = std::string(version);
    return true;
}

std::optional<TDane> ParseEntry(std::string_view line) {
    TDane entry;
    entry.Nazwa = std::string(TakeField(line));
    const auto data = StrToDateTime(TakeField(line));
    entry.Rozmiar = ToSize(TakeField(line));
    const auto gzip = ToInteger(TakeField(line));
    entry.RozmiarGzip = ToSize(line);
    if (!data || !gzip)
        return std::nullopt;
    entry.Data = *data;
    entry.Gzip = static_cast<std::uint8_t>(*gzip); // low byte, as the index format stores it
    return entry;
}

} // namespace

bool ParseIndex(std::string_view text, TProg& prog, TReporter& reporter, TRunState& run) {
    prog.ImageStringList.clear();
    const std::vector<std::string> lines = SplitLines(text);
    if (lines.empty() || !ParseHeader(lines.front(), prog))
        return false;

    std::vector<TDane> entries;
    entries.reserve(lines.size() - 1);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto entry = ParseEntry(lines[i]);
        if (!entry)
            return false;
        entries.push_back(std::move(*entry));
    }
    // Names are judged only in an index that is readable as a whole.
    for (TDane& entry : entries) {
        if (!IsSafeRelativeName(entry.Nazwa)) {
            reporter.WriteError("Błąd: Niedozwolona nazwa pliku " + entry.Nazwa + "!");
            run.FileErrorOccurred = true;
            continue;
        }
        prog.ImageStringList.push_back(std::move(entry));
    }
    return true;
}

bool LoadIndex(std::string_view fetchedBytes, const std::string& moduleTempDir,
               std::string_view moduleName, TProg& prog, TReporter& reporter, TRunState& run) {
    // The received copy is kept for whoever looks into a failed run; the text is parsed from
    // memory, so a copy that cannot be written costs nothing else.
    {
        std::ofstream copy(moduleTempDir + std::string(kIndexFileName),
                           std::ios::binary | std::ios::trunc);
        copy.write(fetchedBytes.data(), static_cast<std::streamsize>(fetchedBytes.size()));
    }
    if (ParseIndex(DecodeServerText(fetchedBytes), prog, reporter, run))
        return true;
    reporter.WriteError("Błąd: Nieprawidłowy plik index modułu " + std::string(moduleName) + "!");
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
        if (!local || *local < 0 || IsNewer(entry.Data, *local))
            AddNewFile(prog, r);
    }
}

} // namespace tsv
