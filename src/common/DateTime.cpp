/*
 * Converts between calendar fields and TDateTime day counts through days-since-1970 arithmetic,
 * and builds formatting, parsing and Unix-time conversion on top of that. The encoders check the
 * fields, then produce a day number plus a time fraction; DecodeDateTime reverses that and feeds
 * FormatDateTime and UnixFromDateTimeLocal. Parsing goes through ReadNumber and Expect and ends in
 * the same checking encoders, so parsed text cannot yield an impossible date. The local-time
 * conversions use localtime_r and mktime, so their results follow the process's TZ setting.
 */
#include "common/DateTime.h"

#include <cerrno>
#include <cmath>
#include <stdexcept>
#include <time.h>
#include <utility>

namespace tsv {
namespace {

constexpr long long kMsPerDay = 86'400'000;
// 0001-01-01 and 10000-01-01 as day counts.
constexpr double kMinDays = -693'593;
// DecodeDateTime accepts only values below this and above kMinDays - 1, which covers the days of
// years 1 through 9999.
constexpr double kEndDays = 2'958'466;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day at the end of the year, so the month offsets
    // below need no leap correction; January and February count as months of the previous year.
    y -= m <= 2 ? 1 : 0;
    // This is floor division into 400-year eras of 146097 days; the y - 399 form rounds negative
    // years down instead of toward zero.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Gives the day of the year counted from March 1; for January (m = 1), (153 * 10 + 2) / 5 =
    // 306, so January 1 is day 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01, so subtracting it gives days since
    // 1970.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Adding this turns days since 1970 into days since the TDateTime origin.
constexpr long long kEpochOffset = -DaysFromCivil(1899, 12, 30); // 25569

// Inverse of DaysFromCivil: z is days since 1970, and the results are a proleptic Gregorian year,
// a month 1..12 and a day 1..31.
void CivilFromDays(long long z, int& year, int& month, int& day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The correction terms remove the leap days within the era, so yoe comes out as 0..399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Months 1 and 2 were counted in the previous March-based year, hence the +1.
    year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

void AppendNumber(std::string& out, int value, int width) {
    std::string digits = std::to_string(value);
    // Pads on the left only; a value wider than width is written in full, never cut.
    if (static_cast<int>(digits.size()) < width)
        out.append(width - digits.size(), '0');
    out += digits;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Reads minDigits..maxDigits decimal digits at `pos`.
std::optional<int> ReadNumber(std::string_view text, std::size_t& pos, int minDigits,
                              int maxDigits) {
    int value = 0;
    int count = 0;
    while (pos < text.size() && count < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++count;
    }
    // A digit just past the limit rejects the whole number, so with maxDigits 4 the text 12345
    // gives nothing rather than 1234. pos has moved even on failure, and callers then give up.
    if (count < minDigits || (pos < text.size() && text[pos] >= '0' && text[pos] <= '9'))
        return std::nullopt;
    return value;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

} // namespace

const TTimestampFormat& TimestampFormat() {
    static const TTimestampFormat format;
    return format;
}

std::optional<TDateTime> TryEncodeDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return std::nullopt;
    return static_cast<TDateTime>(
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
        kEpochOffset);
}

std::optional<TDateTime> TryEncodeDateTime(int year, int month, int day, int hour, int minute,
                                           int second, int millisecond) {
    const auto date = TryEncodeDate(year, month, day);
    if (!date || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        millisecond < 0 || millisecond > 999)
        return std::nullopt;
    // For example, 18:00:00.000 gives 64800000 ms, which is a fraction of 0.75.
    const long long ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
    const double time = static_cast<double>(ms) / static_cast<double>(kMsPerDay);
    // Before the origin the time is subtracted, so the day before it at 18:00 becomes -1.75
    // instead of -0.25.
    return *date < 0 ? *date - time : *date + time;
}

TDateTime EncodeDate(int year, int month, int day) {
    if (const auto value = TryEncodeDate(year, month, day))
        return *value;
    throw std::invalid_argument("invalid date");
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
    if (const auto value = TryEncodeDateTime(year, month, day, hour, minute, second, millisecond))
        return *value;
    throw std::invalid_argument("invalid date or time");
}

TDateTimeParts DecodeDateTime(TDateTime value) {
    // The lower bound is kMinDays - 1 because a time on the first allowed day lies below kMinDays;
    // noon of that day is kMinDays - 0.5.
    if (!std::isfinite(value) || value <= kMinDays - 1 || value >= kEndDays)
        throw std::out_of_range("date-time out of range");
    // trunc moves toward zero, which for negative values picks the day itself, and fabs gives the
    // time whatever the sign; -1.75 yields day -1 and 64800000 ms, that is, 18:00.
    auto days = static_cast<long long>(std::trunc(value));
    long long ms =
        std::llround(std::fabs(value - static_cast<double>(days)) * static_cast<double>(kMsPerDay));
    if (ms >= kMsPerDay) { // rounded up to midnight: the next calendar day
        ms -= kMsPerDay;
        // Incrementing is right on both sides of the origin because the integer part is the day
        // itself; -1.9999999999 becomes day 0 at 00:00.
        ++days;
    }
    TDateTimeParts parts;
    // Subtracting kEpochOffset turns the TDateTime day back into days since 1970 for
    // CivilFromDays.
    CivilFromDays(days - kEpochOffset, parts.Year, parts.Month, parts.Day);
    parts.Millisecond = static_cast<int>(ms % 1000);
    ms /= 1000;
    parts.Second = static_cast<int>(ms % 60);
    ms /= 60;
    parts.Minute = static_cast<int>(ms % 60);
    parts.Hour = static_cast<int>(ms / 60);
    return parts;
}

std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TTimestampFormat& settings) {
    const TDateTimeParts p = DecodeDateTime(value);
    std::string out;
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        const char lower = Lower(c);
        // A run is a stretch of one letter in either case, and each run produces a single field,
        // so mmmm still prints a two-digit month.
        std::size_t run = 1;
        while (i + run < format.size() && Lower(format[i + run]) == lower)
            ++run;
        switch (lower) {
        case 'y':
            // Three or more y's print four digits; one or two print the last two digits,
            // zero-padded.
            if (run >= 3)
                AppendNumber(out, p.Year, 4);
            else
                AppendNumber(out, p.Year % 100, 2);
            break;
        // m always means the month; minutes use n, so the two never clash.
        case 'm':
            AppendNumber(out, p.Month, run >= 2 ? 2 : 1);
            break;
        case 'd':
            AppendNumber(out, p.Day, run >= 2 ? 2 : 1);
            break;
        case 'h':
            AppendNumber(out, p.Hour, run >= 2 ? 2 : 1);
            break;
        case 'n':
            AppendNumber(out, p.Minute, run >= 2 ? 2 : 1);
            break;
        case 's':
            AppendNumber(out, p.Second, run >= 2 ? 2 : 1);
            break;
        case 'z':
            // zzz pads to three digits, while z or zz adds no padding, so 5 ms prints as 5.
            AppendNumber(out, p.Millisecond, run >= 3 ? 3 : 1);
            break;
        case '/':
            out.append(run, settings.DateSeparator);
            break;
        case ':':
            out.append(run, settings.TimeSeparator);
            break;
        case '\'':
        case '"': {
            // A quote opens literal text that ends at the next quote of the same kind; without
            // one, the rest of the format is copied. The continue skips i += run because i has
            // already moved past the closing quote.
            const std::size_t close = format.find(c, i + 1);
            const std::size_t end = close == std::string_view::npos ? format.size() : close;
            out.append(format.substr(i + 1, end - i - 1));
            i = close == std::string_view::npos ? format.size() : close + 1;
            continue;
        }
        default:
            // Any other character, including letters with no meaning here, is copied as it stands,
            // with its whole run.
            out.append(format.substr(i, run));
            break;
        }
        i += run;
    }
    return out;
}

std::string DateTimeToStr(TDateTime value) {
    // The slashes here print the program's DateSeparator, not a literal slash.
    return FormatDateTime("yyyy/mm/dd hh:nn:ss", value);
}

std::string DateToStr(TDateTime value) {
    return FormatDateTime("yyyy/mm/dd", value);
}

std::optional<TDateTime> StrToDateTime(std::string_view text, const TTimestampFormat& settings) {
    // Only spaces and tabs are trimmed; any other whitespace makes the parse fail.
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);

    std::size_t pos = 0;
    // The year takes exactly four digits, so years below 1000 need leading zeros.
    const auto year = ReadNumber(text, pos, 4, 4);
    if (!year || !Expect(text, pos, settings.DateSeparator))
        return std::nullopt;
    const auto month = ReadNumber(text, pos, 1, 2);
    if (!month || !Expect(text, pos, settings.DateSeparator))
        return std::nullopt;
    const auto day = ReadNumber(text, pos, 1, 2);
    if (!day)
        return std::nullopt;
    if (pos == text.size())
        return TryEncodeDate(*year, *month, *day);

    // After a complete date, the only thing allowed is a blank, and any number of blanks may
    // separate date from time.
    if (!IsBlank(text[pos]))
        return std::nullopt;
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    const auto hour = ReadNumber(text, pos, 1, 2);
    if (!hour || !Expect(text, pos, settings.TimeSeparator))
        return std::nullopt;
    const auto minute = ReadNumber(text, pos, 1, 2);
    if (!minute)
        return std::nullopt;
    // Seconds default to 0 when the text ends after the minutes.
    std::optional<int> second = 0;
    if (pos < text.size()) {
        if (!Expect(text, pos, settings.TimeSeparator))
            return std::nullopt;
        second = ReadNumber(text, pos, 1, 2);
        // Nothing may follow the seconds, because trailing blanks were already trimmed above.
        if (!second || pos != text.size())
            return std::nullopt;
    }
    // The field ranges are checked here, so an hour of 25 or a minute of 61 read above is rejected
    // at this point.
    return TryEncodeDateTime(*year, *month, *day, *hour, *minute, *second);
}

TDateTime DateTimeFromUnixLocal(std::time_t time) {
    tm local{};
    if (!localtime_r(&time, &local))
        throw std::out_of_range("time out of range");
    // Milliseconds stay zero because a time_t holds whole seconds.
    const auto value = TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                         local.tm_hour, local.tm_min, local.tm_sec);
    if (!value)
        throw std::out_of_range("time out of range");
    return *value;
}

std::time_t UnixFromDateTimeLocal(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    tm local{};
    local.tm_year = p.Year - 1900;
    local.tm_mon = p.Month - 1;
    local.tm_mday = p.Day;
    local.tm_hour = p.Hour;
    local.tm_min = p.Minute;
    // Milliseconds are dropped, since the Unix result is in whole seconds.
    local.tm_sec = p.Second;
    // With -1, mktime works out from the time-zone rules whether daylight saving applies.
    local.tm_isdst = -1;
    // mktime also returns -1 for the valid instant one second before 1970, so only -1 with errno
    // set counts as failure; errno is cleared so an older value is not taken for one.
    errno = 0;
    const std::time_t result = mktime(&local);
    if (result == static_cast<std::time_t>(-1) && errno != 0)
        throw std::out_of_range("date-time cannot be represented as a system time");
    return result;
}

TDateTime DateTimeFromWallLocal(std::chrono::system_clock::time_point time) {
    const auto since = time.time_since_epoch();
    // Using floor rather than truncation keeps the millisecond part non-negative before 1970: -1.5
    // s becomes second -2 plus 500 ms.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds);
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    tm local{};
    localtime_r(&whole, &local);
    return *TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                              local.tm_min, local.tm_sec, static_cast<int>(millis.count()));
}

} // namespace tsv
