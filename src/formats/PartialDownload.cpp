/*
 * Writes and reads the text record kept beside a partial download. PartialRecordText refuses
 * values that would break the line format, and ParsePartialRecord reads back what it writes,
 * taking either LF or CR LF line ends.
 */
#include "formats/PartialDownload.h"

#include <charconv>
#include <utility>

namespace tsv {
namespace {

constexpr std::string_view kFirstLine = "Tessivane partial download 1";

bool Keepable(std::string_view value) {
    // The explicit length 3 keeps the NUL in the set; a plain literal would end at it.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

} // namespace

std::string PartialRecordDate(TDateTime date) {
    // Fixed separators, whatever the program's date settings.
    return FormatDateTime("yyyy'-'mm'-'dd hh':'nn':'ss", date);
}

std::optional<std::string> PartialRecordText(const TPartialRecord& r) {
    if (r.ServerPath.empty() || r.Size < 0 || !Keepable(r.ServerPath) || !Keepable(r.Date) ||
        !Keepable(r.Validator))
        return std::nullopt;
    return std::string(kFirstLine) + "\npath=" + r.ServerPath + "\nsize=" + std::to_string(r.Size) +
           "\ndate=" + r.Date + "\nvalidator=" + r.Validator + "\n";
}

std::optional<TPartialRecord> ParsePartialRecord(std::string_view text) {
    TPartialRecord record;
    bool first = true;
    bool sized = false;
    bool dated = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Takes the line and its LF; the last line may have none.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // std::exchange makes the header check apply to the first line only.
        if (std::exchange(first, false)) {
            if (line != kFirstLine)
                return std::nullopt;
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (key == "path") {
            record.ServerPath = value;
        } else if (key == "size") {
            const auto [at, ec] =
                std::from_chars(value.data(), value.data() + value.size(), record.Size);
            // "size=12kb" or "size=-1" fails the whole record at once; a repeated size is read
            // again.
            sized = ec == std::errc() && at == value.data() + value.size() && record.Size >= 0;
            if (!sized)
                return std::nullopt;
        } else if (key == "date") {
            record.Date = value;
            // A later date= line replaces an earlier one, so an empty last date leaves the record
            // undated.
            dated = !value.empty();
        } else if (key == "validator") {
            record.Validator = value;
        }
    }
    // If first is still true, the text was empty.
    if (first || record.ServerPath.empty() || !sized || !dated)
        return std::nullopt;
    return record;
}

} // namespace tsv
