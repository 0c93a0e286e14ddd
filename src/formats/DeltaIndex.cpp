/*
 * Writes and reads a release's delta index. ParseDeltaIndex splits the text into lines and checks
 * the header. It then reads each entry, and any bad line refuses the whole index, so no partial
 * index is ever returned. Find looks entries up by name.
 */
#include "formats/DeltaIndex.h"

#include "common/Text.h"
#include "formats/Fields.h"

#include <set>

namespace tsv {
namespace {

constexpr std::string_view kMagic = "delta";
constexpr std::string_view kVersion = "1";

} // namespace

// A linear scan in entry order; the first match wins, which for a parsed index is the only one,
// since the parser refuses repeated names.
const TDeltaEntry* TDeltaIndex::Find(std::string_view nazwa) const {
    for (const TDeltaEntry& entry : Entries)
        if (entry.Nazwa == nazwa)
            return &entry;
    return nullptr;
}

std::string DeltaIndexText(const TDeltaIndex& index) {
    std::string out;
    out.append(kMagic)
        .append(";")
        .append(kVersion)
        .append(";")
        .append(Sha256Hex(index.IndexSha256))
        .append(kFormatLineEnd);
    for (const TDeltaEntry& e : index.Entries)
        out.append(e.Nazwa)
            .append(";")
            .append(std::to_string(e.FileSize))
            .append(";")
            .append(Sha256Hex(e.ListSha256))
            .append(";")
            .append(std::to_string(e.ListSize))
            .append(";")
            .append(std::to_string(e.ListStoredSize))
            .append(kFormatLineEnd);
    return out;
}

std::optional<TDeltaIndex> ParseDeltaIndex(std::string_view text) {
    const std::vector<std::string> lines = SplitLines(text);
    // Text that gives no lines at all has no header and is refused.
    if (lines.empty())
        return std::nullopt;
    const auto header = SplitFields(lines.front());
    if (header.size() != 3 || header[0] != kMagic || header[1] != kVersion)
        return std::nullopt;
    const auto indexSha = ParseSha256Hex(header[2]);
    if (!indexSha)
        return std::nullopt;
    TDeltaIndex index;
    index.IndexSha256 = *indexSha;
    // The transparent comparator lets a name be looked up without copying it first; emplace
    // reports a name already seen by returning false in second.
    std::set<std::string, std::less<>> names;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = SplitFields(lines[i]);
        if (fields.size() != 5 || fields[0].empty())
            return std::nullopt;
        const auto fileSize = PlainUnsigned(fields[1]), listSize = PlainUnsigned(fields[3]),
                   stored = PlainUnsigned(fields[4]);
        const auto listSha = ParseSha256Hex(fields[2]);
        // A file size of 0 is allowed (an empty file), but a list size or a stored size of 0 is
        // not.
        if (!fileSize || !listSha || !listSize || !stored || *listSize == 0 || *stored == 0 ||
            !names.emplace(fields[0]).second)
            return std::nullopt;
        index.Entries.push_back({std::string(fields[0]), *fileSize, *listSha, *listSize, *stored});
    }
    return index;
}

} // namespace tsv
