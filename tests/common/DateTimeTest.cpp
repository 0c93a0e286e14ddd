/*
 * Checks the day-count date arithmetic, text formatting and parsing, and local-time conversions of
 * TDateTime. Day 0 is midnight at the start of 1899-12-30; whole days count up or down from it and
 * the fraction is the time of day. The cases encode, decode, reject out-of-range dates and parts,
 * round to the millisecond, and convert between Unix seconds and local time under a fixed time
 * zone.
 */
#include "common/DateTime.h"

#include "common/Clock.h"
#include "support/ScopedTimeZone.h"

#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

namespace tsv {
namespace {

struct DateCase {
    int y, m, d, h, n, s, ms;
    // Expected day count; for negative days the time fraction makes the value more negative.
    double days;
};

// Day counts checked against an independent calendar; before 1899-12-30 the time is
// subtracted from the (negative) day.
const DateCase kDates[] = {
    {1899, 12, 30, 0, 0, 0, 0, 0.0},
    {1899, 12, 31, 0, 0, 0, 0, 1.0},
    {1899, 12, 30, 12, 0, 0, 0, 0.5},
    {1899, 12, 29, 6, 0, 0, 0, -1.25},
    {1900, 3, 1, 0, 0, 0, 0, 61.0},
    {2013, 5, 21, 0, 0, 0, 0, 41415.0},
    {2013, 5, 21, 18, 0, 0, 0, 41415.75},
    {1800, 1, 1, 1, 1, 0, 0, -36522.0 - 61.0 / 1440.0},
    {1, 1, 1, 0, 0, 0, 0, -693593.0},
    {9999, 12, 31, 23, 59, 59, 999, 2958465.0 + 86399999.0 / 86400000.0},
    {2000, 2, 29, 23, 59, 59, 0, 36585.0 + 86399.0 / 86400.0},
};

TEST(DateTimeTest, EncodeAndDecodeAgreeWithTheCalendar) {
    for (const auto& c : kDates) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d << " " << c.h << ":"
                                        << c.n << ":" << c.s << "." << c.ms);
        EXPECT_DOUBLE_EQ(EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms), c.days);
        const TDateTimeParts p = DecodeDateTime(c.days);
        EXPECT_EQ(p.Year, c.y);
        EXPECT_EQ(p.Month, c.m);
        EXPECT_EQ(p.Day, c.d);
        EXPECT_EQ(p.Hour, c.h);
        EXPECT_EQ(p.Minute, c.n);
        EXPECT_EQ(p.Second, c.s);
        EXPECT_EQ(p.Millisecond, c.ms);
    }
    EXPECT_EQ(EncodeDate(2013, 5, 21), 41415.0);
}

TEST(DateTimeTest, InvalidDatesAndTimesAreRefused) {
    // Non-leap century years, day 31 of a 30-day month, month, day or year outside 1..12, 1..31
    // and 1..9999, and each time part at or past its limit or negative.
    const int bad[][6] = {
        {1900, 2, 29, 0, 0, 0}, {2100, 2, 29, 0, 0, 0}, {2013, 4, 31, 0, 0, 0},
        {2013, 13, 1, 0, 0, 0}, {2013, 0, 1, 0, 0, 0},  {0, 1, 1, 0, 0, 0},
        {10000, 1, 1, 0, 0, 0}, {2013, 1, 0, 0, 0, 0},  {2013, 1, 1, 24, 0, 0},
        {2013, 1, 1, 0, 60, 0}, {2013, 1, 1, 0, 0, 60}, {2013, 1, 1, -1, 0, 0},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(TryEncodeDateTime(b[0], b[1], b[2], b[3], b[4], b[5]))
            << b[0] << "-" << b[1] << "-" << b[2] << " " << b[3] << ":" << b[4] << ":" << b[5];
        EXPECT_THROW(EncodeDateTime(b[0], b[1], b[2], b[3], b[4], b[5]), std::invalid_argument);
    }
    // Milliseconds stop at 999.
    EXPECT_FALSE(TryEncodeDateTime(2013, 1, 1, 0, 0, 0, 1000));
}

TEST(DateTimeTest, DecodeRoundsToTheMillisecondAcrossMidnight) {
    // Just short of midnight rounds up into the next calendar day, on both sides of day 0.
    const TDateTimeParts after = DecodeDateTime(1.0 - 1e-10);
    EXPECT_EQ(after.Year, 1899);
    EXPECT_EQ(after.Day, 31);
    EXPECT_EQ(after.Hour, 0);
    // -2 + 1e-10 is day -1 with its time just short of midnight, which rounds into the start of
    // day 0.
    const TDateTimeParts before = DecodeDateTime(-1.0 - (1.0 - 1e-10));
    EXPECT_EQ(before.Day, 30);
    EXPECT_EQ(before.Month, 12);
    EXPECT_EQ(before.Hour, 0);

    // 3e6 is past the last day, 2,958,465, and -7e5 before the first, -693,593; NaN and infinity
    // fail as well.
    for (double v : {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), 3e6, -7e5, 1e300})
        EXPECT_THROW(DecodeDateTime(v), std::out_of_range) << v;
}

TEST(DateTimeTest, TimestampFormatHoldsTheProgramsOwnSettings) {
    const TTimestampFormat& f = TimestampFormat();
    EXPECT_EQ(f.DateSeparator, '-');
    EXPECT_EQ(f.TimeSeparator, ':');
    // The "/" here is a placeholder for DateSeparator, so dates print with dashes.
    EXPECT_EQ(f.ShortDateFormat, "yyyy/mm/dd");
    EXPECT_EQ(f.ShortTimeFormat, "hh/nn/ss");
}

TEST(DateTimeTest, FormatDateTimeWritesTheFormatLetters) {
    const TDateTime t = EncodeDateTime(2013, 5, 7, 9, 5, 3, 42);
    // Letters case-insensitive, single letters unpadded, zzz as milliseconds, quoted text copied
    // literally and an unclosed quote running to the end.
    const struct {
        const char* format;
        const char* text;
    } cases[] = {
        {"yyyy/mm/dd hh:nn:ss", "2013-05-07 09:05:03"},
        {"yyyy/mm/dd", "2013-05-07"},
        {"hh/nn/ss", "09-05-03"}, // "/" is the date separator even among time letters
        {"YYYY/MM/DD", "2013-05-07"},
        {"d.m.yy h:n:s", "7.5.13 9:5:3"},
        {"hh:nn:ss.zzz", "09:05:03.042"},
        {"'yyyy' \"mm\" yyyy", "yyyy mm 2013"},
        {"dd 'open", "07 open"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.format, t), c.text) << c.format;

    EXPECT_EQ(DateTimeToStr(t), "2013-05-07 09:05:03");
    EXPECT_EQ(DateToStr(t), "2013-05-07");
    // The skip marker prints like any other value.
    EXPECT_EQ(DateTimeToStr(kSkipMarker), "1800-01-01 01:01:00");
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(1, 1, 1, 0, 0, 0)), "0001-01-01 00:00:00");
}

TEST(DateTimeTest, StrToDateTimeReadsTheProgramsFormats) {
    const struct {
        const char* text;
        TDateTime value;
    } good[] = {
        {"2013-05-21", 41415.0},
        {"2013-05-21 14:03:10", EncodeDateTime(2013, 5, 21, 14, 3, 10)},
        {"2013-05-21 14:03", EncodeDateTime(2013, 5, 21, 14, 3, 0)},
        {"2013-5-1 4:3:1", EncodeDateTime(2013, 5, 1, 4, 3, 1)},
        {"  2013-05-21  14:03:10 ", EncodeDateTime(2013, 5, 21, 14, 3, 10)},
        {"1800-01-01 01:01", kSkipMarker},
        {"2000-02-29 23:59:59", EncodeDateTime(2000, 2, 29, 23, 59, 59)},
    };
    for (const auto& c : good) {
        const auto value = StrToDateTime(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(*value, c.value) << c.text;
    }

    // Rejects missing parts, wrong separators, short or long year fields, invalid days and times,
    // an hour without minutes, extra fields or text, signs and a full-width digit.
    const char* bad[] = {
        "",
        "2013",
        "2013-05",
        "2013-05-21;",
        "2013/05/21",
        "13-05-21",
        "2013-005-21",
        "2013-02-30",
        "2013-05-21 24:00",
        "2013-05-21 14:60",
        "2013-05-21 14",
        "2013-05-21 14:03:",
        "2013-05-21 14:03:10:00",
        "2013-05-21T14:03:10",
        "2013-05-21 14:03:10 x",
        "-2013-05-21",
        "+2013-05-21",
        "２013-05-21",
    };
    for (const char* text : bad)
        EXPECT_FALSE(StrToDateTime(text)) << text;
}

TEST(DateTimeTest, TextRoundTripsThroughTheDateTime) {
    // Covers a negative day with a time, the skip marker, the first and the last second.
    for (const char* text : {"2013-05-21 14:03:10", "1800-01-01 01:01:00", "1899-12-29 23:59:59",
                             "0001-01-01 00:00:01", "9999-12-31 23:59:59"})
        EXPECT_EQ(DateTimeToStr(*StrToDateTime(text)), text);
}

TEST(DateTimeTest, UnixTimeConvertsInLocalTime) {
    test::ScopedTimeZone zone("Europe/Warsaw");
    const struct {
        std::time_t unix;
        TDateTime local;
    } cases[] = {
        {1369137790, EncodeDateTime(2013, 5, 21, 14, 3, 10)}, // summer time, UTC+2
        {1358247600, EncodeDateTime(2013, 1, 15, 12, 0, 0)},  // winter time, UTC+1
        {-302450400, EncodeDateTime(1960, 6, 1, 12, 0, 0)},   // before 1970
        {0, EncodeDateTime(1970, 1, 1, 1, 0, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTimeToStr(DateTimeFromUnixLocal(c.unix)), DateTimeToStr(c.local)) << c.unix;
        EXPECT_EQ(UnixFromDateTimeLocal(c.local), c.unix) << DateTimeToStr(c.local);
    }
    // Milliseconds are dropped, not rounded up into the next second.
    EXPECT_EQ(UnixFromDateTimeLocal(EncodeDateTime(2013, 5, 21, 14, 3, 10, 999)), 1369137790);

    test::ScopedTimeZone utc("UTC");
    // The same wall time read as UTC lies 7200 seconds later than in Warsaw summer time.
    EXPECT_EQ(UnixFromDateTimeLocal(EncodeDateTime(2013, 5, 21, 14, 3, 10)), 1369137790 + 7200);
}

TEST(DateTimeTest, TheWallClockReadsAsLocalTimeToTheMillisecond) {
    test::ScopedTimeZone warsaw("Europe/Warsaw");
    const auto instant =
        std::chrono::system_clock::from_time_t(1369137790) + std::chrono::milliseconds(250);
    // The 250 ms of the instant survive, unlike in the Unix-seconds conversion.
    EXPECT_EQ(DateTimeFromWallLocal(instant), EncodeDateTime(2013, 5, 21, 14, 3, 10, 250));
    const TDateTime system = DateTimeFromUnixLocal(std::time(nullptr));
    // The two readings may differ by up to a minute, 1/1440 of a day.
    EXPECT_NEAR(SystemClock().NowLocal(), system, 1.0 / 1440);
}

} // namespace
} // namespace tsv
