/*
 * Reads and writes a module's index. ParseIndexFile splits the text into lines, reads the first
 * with ParseIndexHeader and each later one with ParseIndexEntry, each taking fields in order with
 * TakeField, and refuses the whole index at the first bad line. IndexEntryNames reads only the
 * first field of each entry line. IndexFileText writes the form these parsers read back, with the
 * header ending in ";" so its date field keeps its separator.
 */
#include "formats/IndexFile.h"

#include "common/Text.h"
#include "formats/Fields.h"

#include <charconv>

namespace tsv {
namespace {

// A decimal integer with an optional sign, nothing else.
std::optional<std::int64_t> ToInteger(std::string_view text) {
    // from_chars takes '-' but not '+', so a '+' is dropped here: "+12" gives 12.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::int64_t ToSize(std::string_view text) {
    // 2^50 bytes, 1 PiB; "-3", "abc" and anything above this give 0.
    constexpr std::int64_t kLargest = std::int64_t{1} << 50;
    const auto value = ToInteger(text);
    return value && *value > 0 && *value <= kLargest ? *value : 0;
}

} // namespace

std::optional<TIndexHeader> ParseIndexHeader(std::string_view line) {
    TIndexHeader header;
    header.NazwaProgramu = std::string(TakeField(line));
    header.WersjaProgramu = std::string(TakeField(line));
    const auto number = ToInteger(TakeField(line));
    const auto date = StrToDateTime(TakeField(line));
    if (!number || !date)
        return std::nullopt;
    header.Published = *date;
    return header;
}

std::optional<TDane> ParseIndexEntry(std::string_view line) {
    TDane entry;
    entry.Nazwa = std::string(TakeField(line));
    const auto data = StrToDateTime(TakeField(line));
    entry.Rozmiar = ToSize(TakeField(line));
    const auto gzip = ToInteger(TakeField(line));
    // This is the rest of the line after four fields rather than a TakeField, so a last field with
    // no trailing ';' is still read.
    entry.RozmiarGzip = ToSize(line);
    if (!data || !gzip)
        return std::nullopt;
    entry.Data = *data;
    entry.Gzip = static_cast<std::uint8_t>(*gzip); // low byte, as the index format stores it
    return entry;
}

std::optional<TIndexFile> ParseIndexFile(std::string_view text) {
    const std::vector<std::string> lines = SplitLines(text);
    if (lines.empty())
        return std::nullopt;
    auto header = ParseIndexHeader(lines.front());
    if (!header)
        return std::nullopt;
    TIndexFile index;
    index.Header = std::move(*header);
    // lines is not empty here, so size() - 1 cannot wrap.
    index.Entries.reserve(lines.size() - 1);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto entry = ParseIndexEntry(lines[i]);
        if (!entry)
            return std::nullopt;
        index.Entries.push_back(std::move(*entry));
    }
    return index;
}

std::vector<std::string> IndexEntryNames(std::string_view text) {
    std::vector<std::string> names;
    const std::vector<std::string> lines = SplitLines(text);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view rest = lines[i];
        const std::string_view name = TakeField(rest);
        // TakeField gives an empty name for a line with no ';', so such a line adds nothing.
        if (!name.empty())
            names.emplace_back(name);
    }
    return names;
}

std::string IndexFileText(const TIndexFile& index) {
    std::string out;
    out.append(index.Header.NazwaProgramu).append(";");
    out.append(index.Header.WersjaProgramu).append(";");
    // The count comes from Entries; ParseIndexHeader only checks that it is an integer.
    out.append(std::to_string(index.Entries.size())).append(";");
    out.append(DateToStr(index.Header.Published)).append(";").append(kFormatLineEnd);
    for (const TDane& e : index.Entries) {
        out.append(e.Nazwa).append(";");
        out.append(DateTimeToStr(e.Data)).append(";");
        out.append(std::to_string(e.Rozmiar)).append(";");
        // Gzip is std::uint8_t, which to_string promotes to an integer, so 1 is written as "1" and
        // not as a character.
        out.append(std::to_string(e.Gzip)).append(";");
        out.append(std::to_string(e.RozmiarGzip)).append(kFormatLineEnd);
    }
    return out;
}

} // namespace tsv
