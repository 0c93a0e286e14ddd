/*
 * Parses and writes a release's checksum manifest and its signature's trusted comment.
 * ParseManifest splits each line at its first two blanks into digest, size and path, and refuses
 * the whole text on any bad or repeated line; ManifestText writes the same form back.
 * ManifestCommentText and ParseManifestComment round-trip the comment's key=value fields,
 * percent-escaping module and version so blanks inside them do not split a field. TManifest::Find
 * builds a path-to-position map lazily in the mutable index_.
 */
#include "formats/Manifest.h"

#include "common/Text.h"
#include "formats/Fields.h"

#include <charconv>
#include <set>

namespace tsv {
namespace {

// Digits only, no sign, within int64.
std::optional<std::int64_t> PlainDecimal(std::string_view text) {
    std::int64_t value = 0;
    // Unlike PlainUnsigned, this lets leading zeros pass: "007" gives 7.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Blanks would split the comment's fields, "%" starts an escape.
std::string Escape(std::string_view value) {
    // The predicate holds for bytes above blank other than '%' and DEL, bytes from 0x80 up among
    // them; blank, tab and other control bytes fail it.
    return PercentEncode(value, [](unsigned char c) { return c > ' ' && c != '%' && c != 0x7F; });
}

std::optional<std::string> Unescape(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        // Both hex digits must follow: "%4" at the end or "%zz" gives nothing, and "%41" gives
        // "A".
        const int high = i + 1 < value.size() ? HexDigitValue(value[i + 1]) : -1;
        const int low = i + 2 < value.size() ? HexDigitValue(value[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return out;
}

} // namespace

const TManifestEntry* TManifest::Find(std::string_view path) const {
    // The map is built on the first call and again whenever its size and that of Entries differ.
    if (index_.size() != Entries.size()) {
        index_.clear();
        for (std::size_t i = 0; i < Entries.size(); ++i)
            index_.emplace(Entries[i].Path, i); // the first of a path twice
    }
    const auto found = index_.find(path);
    return found == index_.end() ? nullptr : &Entries[found->second];
}

std::optional<TManifest> ParseManifest(std::string_view text) {
    TManifest manifest;
    std::set<std::string, std::less<>> seen;
    for (const std::string& line : SplitLines(text)) {
        // Only the first two blanks split the line, so the path is the rest and may hold blanks:
        // "<hash> 120 /a b.zip" has the path "/a b.zip". A line with fewer than two blanks fails,
        // the empty line included.
        const auto firstBlank = line.find(' ');
        const auto secondBlank =
            firstBlank == std::string::npos ? std::string::npos : line.find(' ', firstBlank + 1);
        if (secondBlank == std::string::npos)
            return std::nullopt;
        TManifestEntry entry;
        const auto digest = ParseSha256Hex(std::string_view(line).substr(0, firstBlank));
        const auto size = PlainDecimal(
            std::string_view(line).substr(firstBlank + 1, secondBlank - firstBlank - 1));
        entry.Path = line.substr(secondBlank + 1);
        // seen holds each path taken so far; insert reports false for a second one, which refuses
        // the manifest.
        if (!digest || !size || entry.Path.empty() || !seen.insert(entry.Path).second)
            return std::nullopt;
        entry.Sha256 = *digest;
        entry.Size = *size;
        manifest.Entries.push_back(std::move(entry));
    }
    return manifest;
}

std::string ManifestText(const TManifest& manifest) {
    std::string out;
    for (const TManifestEntry& entry : manifest.Entries)
        out.append(Sha256Hex(entry.Sha256))
            .append(" ")
            .append(std::to_string(entry.Size))
            .append(" ")
            .append(entry.Path)
            .append(kFormatLineEnd);
    return out;
}

std::string ManifestCommentText(const TManifestComment& comment) {
    // A Rollout of 100 writes no field, and a missing field parses as 100, so full releases
    // round-trip.
    return "module=" + Escape(comment.Module) + " version=" + Escape(comment.Version) +
           " published=" + std::to_string(comment.Published) +
           " expires=" + std::to_string(comment.Expires) +
           (comment.Rollout < 100 ? " rollout=" + std::to_string(comment.Rollout) : "");
}

std::optional<TManifestComment> ParseManifestComment(std::string_view text) {
    std::optional<std::string> module, version;
    std::optional<std::int64_t> published, expires, rollout;
    bool repeated = false;
    // Marks a field seen twice; the last value is still stored, and the whole comment is refused
    // at the end.
    const auto take = [&repeated](auto& slot, auto value) {
        repeated = repeated || slot.has_value();
        slot = std::move(value);
    };
    while (!text.empty()) {
        const auto blank = text.find(' ');
        const std::string_view field = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
        const auto equals = field.find('=');
        // A token without '=' is passed over, and so is the empty token that two blanks in a row
        // leave.
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = field.substr(0, equals);
        const std::string_view value = field.substr(equals + 1);
        if (key == "module" || key == "version") {
            auto unescaped = Unescape(value);
            if (!unescaped)
                return std::nullopt;
            take(key == "module" ? module : version, std::move(*unescaped));
        } else if (key == "published" || key == "expires") {
            const auto number = PlainDecimal(value);
            if (!number)
                return std::nullopt;
            take(key == "published" ? published : expires, *number);
        } else if (key == "rollout") {
            const auto number = PlainDecimal(value);
            // The share is 0 to 100; PlainDecimal already refuses a sign.
            if (!number || *number > 100)
                return std::nullopt;
            take(rollout, *number);
        }
    }
    if (repeated || !module || !version || !published || !expires)
        return std::nullopt;
    return TManifestComment{*module, *version, *published, *expires,
                            static_cast<int>(rollout.value_or(100))};
}

} // namespace tsv
