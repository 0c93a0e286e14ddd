/*
 * Converts a TCronJob to and from the text of one cron job file: a marker line, a SHELL line, and
 * a schedule line whose command changes into the quoted folder and execs the program. Parsing
 * splits the schedule line into fields and decodes the days and the folder. It then renders the
 * result again and accepts only a byte-identical match, so any changed byte is refused. The
 * validity checks bound what one rendered line can safely hold.
 */
#include "scheduling/CronJob.h"

#include "common/Text.h"

#include <array>

namespace tsv {

namespace {

constexpr std::string_view kShellLine = "SHELL=/bin/sh";
constexpr std::string_view kNeverPrefix = "# never runs, no day chosen: ";
constexpr std::string_view kCommandTail = " && exec ./Tessivane task";

bool HasControlCharacter(std::string_view text) {
    for (const char c : text) {
        // Bytes 0x00-0x1F and DEL count as control characters; the unsigned cast lets bytes above
        // 0x7F (such as UTF-8) pass.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// Cron's day of week: 0 Sunday ... 6 Saturday, the bits of the mask in the same order.
std::string DayField(std::uint16_t days) {
    // No day gives "-", which cron refuses as a day field.
    if (days == 0)
        return "-";
    std::string field;
    for (int day = 0; day < 7; ++day) {
        if ((days & (1u << day)) == 0)
            continue;
        if (!field.empty())
            field += ',';
        // Example: days 42 (bits 1, 3 and 5) gives "1,3,5".
        field += static_cast<char>('0' + day);
    }
    return field;
}

std::optional<std::uint16_t> ParseDayField(std::string_view field) {
    if (field == "-")
        return 0;
    std::uint16_t days = 0;
    // Steps over a digit and its comma. Looser forms such as "1," or "1,1" are accepted here and
    // refused later by the render comparison in ParseCronJob.
    for (std::size_t i = 0; i < field.size(); i += 2) {
        if (field[i] < '0' || field[i] > '6' || (i + 1 < field.size() && field[i + 1] != ','))
            return std::nullopt;
        days |= static_cast<std::uint16_t>(1u << (field[i] - '0'));
    }
    return days;
}

// The reverse of QuoteForCronShell.
std::optional<std::string> UnquoteFolder(std::string_view quoted) {
    if (!quoted.starts_with('\''))
        return std::nullopt;
    std::string folder;
    std::size_t pos = 1;
    for (;;) {
        // Example: "'a'\''b'" adds "a", sees "\''" after the quote and adds "'", then adds "b",
        // and ends with an empty rest, giving "a'b".
        const auto close = quoted.find('\'', pos);
        if (close == std::string_view::npos)
            return std::nullopt;
        folder += quoted.substr(pos, close - pos);
        const auto rest = quoted.substr(close + 1);
        if (rest.empty())
            return folder;
        if (rest.starts_with("\\''"))
            folder += '\'';
        else if (rest.starts_with("\\%'"))
            folder += '%';
        else
            return std::nullopt;
        // Skips the closing quote, the backslash, the escaped character and the reopening quote.
        pos = close + 4;
    }
}

} // namespace

std::string QuoteForCronShell(std::string_view folder) {
    std::string quoted = "'";
    for (const char c : folder) {
        // Example: "/a%b/" becomes "'/a'\%'b/'".
        if (c == '\'')
            quoted += "'\\''";
        else if (c == '%')
            quoted += "'\\%'";
        else
            quoted += c;
    }
    return quoted + "'";
}

bool CronScheduleIsValid(int hour, int minute, std::uint16_t days) {
    // Any days value above 127 has a bit beyond Saturday set.
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && days <= kAllDays;
}

bool CronUserIsValid(std::string_view user) {
    // The user field ends at the first blank when parsed, and a leading "#" would turn the line
    // into a comment.
    return !user.empty() && !user.starts_with('#') && user.find(' ') == std::string_view::npos &&
           !HasControlCharacter(user);
}

bool CronFolderIsValid(std::string_view folder) {
    return folder.starts_with('/') && folder.ends_with('/') && !HasControlCharacter(folder);
}

bool CronJobIsValid(const TCronJob& job) {
    return CronScheduleIsValid(job.Hour, job.Minute, job.Days) && CronUserIsValid(job.User) &&
           CronFolderIsValid(job.Folder);
}

std::string RenderCronJob(const TCronJob& job) {
    std::string line = std::to_string(job.Minute) + " " + std::to_string(job.Hour) + " * * " +
                       DayField(job.Days) + " " + job.User + " cd " +
                       QuoteForCronShell(job.Folder) + std::string(kCommandTail);
    // The prefix is inserted after the line is built, so the rest matches the active form byte for
    // byte and parsing only has to strip it.
    if (job.Days == 0)
        line.insert(0, kNeverPrefix);
    return std::string(kCronJobMarker) + "\n" + std::string(kShellLine) + "\n" + line + "\n";
}

std::optional<TCronJob> ParseCronJob(std::string_view text) {
    const std::string head = std::string(kCronJobMarker) + "\n" + std::string(kShellLine) + "\n";
    if (!text.starts_with(head) || !text.ends_with('\n'))
        return std::nullopt;
    // Drops the final newline; the schedule line must be the file's last line.
    std::string_view line = text.substr(head.size(), text.size() - head.size() - 1);
    if (line.starts_with(kNeverPrefix))
        line.remove_prefix(kNeverPrefix.size());

    // minute hour day-of-month month day-of-week user "cd"
    std::array<std::string_view, 7> fields;
    // Each of the seven fields ends at one blank; a double blank gives an empty field, which fails
    // later. The folder is read last, so blanks inside its quotes do not split it.
    for (auto& field : fields) {
        const auto blank = line.find(' ');
        if (blank == std::string_view::npos)
            return std::nullopt;
        field = line.substr(0, blank);
        line.remove_prefix(blank + 1);
    }
    if (!line.ends_with(kCommandTail))
        return std::nullopt;
    const auto minute = ParseDecimal(fields[0]);
    const auto hour = ParseDecimal(fields[1]);
    const auto days = ParseDayField(fields[4]);
    const auto folder = UnquoteFolder(line.substr(0, line.size() - kCommandTail.size()));
    if (!minute || !hour || !days || !folder)
        return std::nullopt;

    // Day of month and month are never read. The comparison below makes them "*", and it also
    // refuses forms such as a minute written "05", which would render as "5", or a "-" day field
    // without the never prefix.
    TCronJob job{*hour, *minute, *days, std::string(fields[5]), *folder};
    // Whatever was read must be exactly what we would write for it, every other field included.
    if (!CronJobIsValid(job) || RenderCronJob(job) != text)
        return std::nullopt;
    return job;
}

} // namespace tsv
