/*
 * Decides what publishing writes into the updater's list files: whether a packed copy is worth
 * keeping, which names go on the new obsolete list, how one module's line is replaced or added in
 * the modules list, and how list text becomes the bytes written out. Names are always compared
 * with SameTextIgnoringCase.
 */
#include "ServerFiles.h"

#include "ToolError.h"
#include "common/Encoding.h"
#include "common/Text.h"
#include "formats/Fields.h"

namespace tsv::server {

namespace {

bool ContainsIgnoringCase(const std::vector<std::string>& names, std::string_view name) {
    for (const auto& n : names)
        if (SameTextIgnoringCase(n, name))
            return true;
    return false;
}

} // namespace

// Integer test of packed ≤ 90 % of size: 1000 bytes packed to 900 gives 9000 ≤ 9000 and pays;
// packed to 901 gives 9010 and does not.
bool PackingPays(std::uint64_t size, std::uint64_t packedSize) {
    return packedSize * 10 <= size * 9;
}

std::vector<std::string> ObsoleteNames(const std::vector<std::string>& previousIndex,
                                       const std::vector<std::string>& previousObsolete,
                                       const std::vector<std::string>& release) {
    std::vector<std::string> out;
    auto consider = [&](const std::vector<std::string>& names) {
        for (const auto& n : names)
            if (!ContainsIgnoringCase(release, n) && !ContainsIgnoringCase(out, n))
                out.push_back(n);
    };
    // The old obsolete list goes first, so on a case-only duplicate its spelling is the one kept.
    consider(previousObsolete);
    consider(previousIndex);
    return out;
}

std::optional<TModulesListLine> FindModuleLine(std::string_view listText, std::string_view name) {
    for (auto& line : ParseModulesList(listText))
        if (SameTextIgnoringCase(line.Name, name))
            return std::move(line);
    return std::nullopt;
}

std::string UpsertModuleLine(std::string_view listText, const TModulesListLine& line) {
    std::string out;
    bool replaced = false;
    // Lines are rebuilt one by one, so the new line takes the place of the first match rather than
    // going to the end.
    for (const auto& existing : SplitLines(listText)) {
        if (existing.empty())
            continue;
        if (SameTextIgnoringCase(ParseModulesListLine(existing).Name, line.Name)) {
            // The updater applies every line of a name in turn, so a later duplicate would
            // override this one: it goes.
            if (!replaced)
                out.append(ModulesListLineText(line));
            replaced = true;
        } else {
            out.append(existing).append(kFormatLineEnd);
        }
    }
    if (!replaced)
        out.append(ModulesListLineText(line));
    return out;
}

std::string EncodeListText(std::string_view text, TListEncoding encoding, std::string_view what) {
    if (encoding == TListEncoding::Utf8)
        return std::string(text);
    bool lossy = false;
    auto bytes = Utf8ToCp1250(text, &lossy);
    // Any character that cannot be written rejects the whole text, so no partly converted bytes
    // are returned.
    if (lossy)
        throw TToolError(std::string(what) +
                         " holds characters that Windows-1250 cannot write; rename them or "
                         "publish with --encoding utf-8");
    return bytes;
}

} // namespace tsv::server
