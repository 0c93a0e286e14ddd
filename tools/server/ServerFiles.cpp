#include "ServerFiles.h"

#include "ToolError.h"
#include "common/DateTime.h"
#include "common/Encoding.h"
#include "common/Text.h"

namespace tsv::server {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Takes the next field up to ";"; with no ";" left the field is empty and the line stays whole.
std::string TakeField(std::string_view& rest) {
    const auto semi = rest.find(';');
    if (semi == std::string_view::npos)
        return {};
    std::string field(rest.substr(0, semi));
    rest.remove_prefix(semi + 1);
    return field;
}

bool ContainsIgnoringCase(const std::vector<std::string>& names, std::string_view name) {
    for (const auto& n : names)
        if (SameTextIgnoringCase(n, name))
            return true;
    return false;
}

} // namespace

bool PackingPays(std::uint64_t size, std::uint64_t packedSize) {
    return packedSize * 10 <= size * 9;
}

std::string IndexText(std::string_view name, std::string_view version, std::time_t published,
                      const std::vector<TIndexEntry>& entries) {
    std::string out;
    out.append(name).append(";").append(version).append(";");
    out.append(std::to_string(entries.size())).append(";");
    out.append(DateToStr(DateTimeFromUnixLocal(published))).append(";").append(kLineEnd);
    for (const auto& e : entries) {
        out.append(e.Nazwa).append(";");
        out.append(DateTimeToStr(DateTimeFromUnixLocal(e.Modified))).append(";");
        out.append(std::to_string(e.Rozmiar)).append(";");
        out.append(e.Gzip ? "1;" : "0;");
        out.append(std::to_string(e.Gzip ? e.RozmiarGzip : 0)).append(kLineEnd);
    }
    return out;
}

std::vector<std::string> IndexNames(std::string_view text) {
    std::vector<std::string> names;
    const auto lines = SplitLines(text);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto semi = lines[i].find(';');
        if (semi != std::string::npos && semi > 0)
            names.push_back(lines[i].substr(0, semi));
    }
    return names;
}

std::string ObsoleteListText(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names)
        out.append(n).append(kLineEnd);
    return out;
}

std::vector<std::string> ObsoleteListNames(std::string_view text) {
    std::vector<std::string> names;
    for (const auto& line : SplitLines(text))
        if (!line.empty())
            names.push_back(line);
    return names;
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
    consider(previousObsolete);
    consider(previousIndex);
    return out;
}

TModuleLine ParseModuleLine(std::string_view line) {
    TModuleLine m;
    m.Name = TakeField(line);
    m.IndexPath = TakeField(line);
    m.SourceDir = TakeField(line);
    m.Program = std::string(line);
    return m;
}

std::string ModuleLineText(const TModuleLine& line) {
    return line.Name + ";" + line.IndexPath + ";" + line.SourceDir + ";" + line.Program;
}

std::optional<TModuleLine> FindModuleLine(std::string_view listText, std::string_view name) {
    for (const auto& line : SplitLines(listText)) {
        auto m = ParseModuleLine(line);
        if (SameTextIgnoringCase(m.Name, name))
            return m;
    }
    return std::nullopt;
}

std::string UpsertModuleLine(std::string_view listText, const TModuleLine& line) {
    std::string out;
    bool replaced = false;
    for (const auto& existing : SplitLines(listText)) {
        if (existing.empty())
            continue;
        if (SameTextIgnoringCase(ParseModuleLine(existing).Name, line.Name)) {
            // The updater applies every line of a name in turn, so a later duplicate would
            // override this one: it goes.
            if (!replaced)
                out.append(ModuleLineText(line)).append(kLineEnd);
            replaced = true;
        } else {
            out.append(existing).append(kLineEnd);
        }
    }
    if (!replaced)
        out.append(ModuleLineText(line)).append(kLineEnd);
    return out;
}

std::string EncodeListText(std::string_view text, TListEncoding encoding, std::string_view what) {
    if (encoding == TListEncoding::Utf8)
        return std::string(text);
    bool lossy = false;
    auto bytes = Utf8ToCp1250(text, &lossy);
    if (lossy)
        throw TToolError(std::string(what) +
                         " holds characters that Windows-1250 cannot write; rename them or "
                         "publish with --encoding utf-8");
    return bytes;
}

} // namespace tsv::server
