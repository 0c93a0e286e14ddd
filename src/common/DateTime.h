#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tsv {

// Days since 1899-12-30 00:00 local time; the fraction is the time of day. Before that day the
// integer part is the (negative) day and the fraction's absolute value is still the time, so
// 1899-12-29 06:00 is -1.25, not -0.75.
using TDateTime = double;

// The program's own date and time format settings, independent of the system's locale.
// In a format "/" stands for DateSeparator and ":" for TimeSeparator.
struct TTimestampFormat {
    char DateSeparator = '-';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "yyyy/mm/dd";
    std::string ShortTimeFormat = "hh/nn/ss";
};

const TTimestampFormat& TimestampFormat();

struct TDateTimeParts {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
};

// Years 1..9999. The Try forms give nothing for an invalid date or time; the others throw
// std::invalid_argument.
std::optional<TDateTime> TryEncodeDate(int year, int month, int day);
std::optional<TDateTime> TryEncodeDateTime(int year, int month, int day, int hour, int minute,
                                           int second, int millisecond = 0);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond = 0);
// Rounds to the nearest millisecond. Throws std::out_of_range for a value outside the years
// 1..9999 (or not finite).
TDateTimeParts DecodeDateTime(TDateTime value);

// Format letters: yyyy, yy, mm, m, dd, d, hh, h, nn, n, ss, s, zzz; "/" and ":" are the
// separators of `settings`; text in '...' or "..." is copied; other characters stay as they are.
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TTimestampFormat& settings = TimestampFormat());
// "yyyy-mm-dd hh:nn:ss" and "yyyy-mm-dd" with the program's settings.
std::string DateTimeToStr(TDateTime value);
std::string DateToStr(TDateTime value);

// Reads year-month-day joined by the date separator, optionally followed by a blank and
// hours:minutes[:seconds] joined by the time separator (one or two digits each). Surrounding
// blanks are ignored; anything else, or an invalid date or time, gives nothing.
std::optional<TDateTime> StrToDateTime(std::string_view text,
                                       const TTimestampFormat& settings = TimestampFormat());

// The instant 1800-01-01 01:01 that marks a file skipped after a failed download
// (day -36522, time 01:01 = 61/1440 of a day, taken away because the day is negative).
inline constexpr TDateTime kSkipMarker = -36522.0 - 61.0 / 1440.0;

// Conversions between Unix time and local date-times (TZ honoured).
TDateTime DateTimeFromUnixLocal(std::time_t time);
// Daylight saving is taken from the time zone rules for that instant (tm_isdst = -1).
// Throws std::out_of_range when the instant cannot be represented.
std::time_t UnixFromDateTimeLocal(TDateTime value);

// The local date-time (TZ honoured) of an instant, to the millisecond.
TDateTime DateTimeFromWallLocal(std::chrono::system_clock::time_point time);

} // namespace tsv
