/*
 * Tests DateTime as a plain set of calendar fields plus a UTC offset, and its conversions to text
 * and to seconds since 1970. Local conversions depend on the process-wide TZ variable, so those
 * tests pin it with ScopedTimeZone before calling and get the old setting back at the end of the
 * scope. The offset is written by ToString, but reading text, Compare and ToTime take no account
 * of it. Text that is no stamp and times out of range give the all-zero value.
 */
#include "Util/DateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace {

// Pins the process's time zone for one test and puts the old one back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // Copied into a string at once, because the pointer from getenv may not outlive the setenv
        // below.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the changed variable; setenv alone need not affect later
        // conversions.
        tzset();
    }
    ~ScopedTimeZone() {
        // A TZ that was unset is removed again rather than set to "", which would be a different
        // setting.
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

// POSIX zone texts count west as positive, so CET-1 is UTC+1. Summer time runs from the last
// Sunday of March to the last Sunday of October at 03:00.
constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr char kAlwaysSummer[] = "AAA-1BBB-2,J1/0,J365/25";  // daylight saving all year round

constexpr int64_t kWinter = 1704448800;  // 2024-01-05 10:00:00 UTC
constexpr int64_t kSummer = 1720000000;  // 2024-07-03 09:46:40 UTC

void ExpectFields(const DateTime& v, int y, int mo, int d, int h, int mi, int s, int offset) {
    EXPECT_EQ(v.year, y);
    EXPECT_EQ(v.month, mo);
    EXPECT_EQ(v.day, d);
    EXPECT_EQ(v.hour, h);
    EXPECT_EQ(v.minute, mi);
    EXPECT_EQ(v.second, s);
    EXPECT_EQ(v.utcOffsetSeconds, offset);
}

TEST(DateTime, Texts) {
    const DateTime v(2024, 3, 5, 9, 7, 2, 3600);
    EXPECT_EQ(DateTime::ToFileStamp(v), "2024-03-05-09-07-02");
    EXPECT_EQ(DateTime::ToString(v), "2024-03-05 09:07:02 +0100");
    EXPECT_EQ(DateTime::ToString(DateTime(2024, 3, 5, 9, 7, 2, -16200)), "2024-03-05 09:07:02 -0430");
    EXPECT_EQ(DateTime::ToString(DateTime(2024, 12, 31, 23, 59, 60, 0)), "2024-12-31 23:59:60 +0000");
    // The offset is 12 h, 45 min and 7 s; the text has no place for the 7 seconds. The year is not
    // padded to four digits.
    EXPECT_EQ(DateTime::ToString(DateTime(987, 1, 1, 0, 0, 0, 45 * 60 + 12 * 3600 + 7)), "987-01-01 00:00:00 +1245");
}

TEST(DateTime, TextConstructor) {
    // Only six numbers are read: an ending such as ".increment" or "+0100" is passed over and the
    // offset stays 0. Repeated separators count as one, letters after a number are ignored, and a
    // number too large for the field stops at INT32_MAX.
    ExpectFields(DateTime("2024-03-05-09-07-02.increment"), 2024, 3, 5, 9, 7, 2, 0);
    ExpectFields(DateTime("2024-03-05 09:07:02 +0100"), 2024, 3, 5, 9, 7, 2, 0);
    ExpectFields(DateTime("--2024--03-05 09::07:02."), 2024, 3, 5, 9, 7, 2, 0);
    ExpectFields(DateTime("+2024-03-05-9x-07-02"), 2024, 3, 5, 9, 7, 2, 0);
    ExpectFields(DateTime("99999999999-1-1-0-0-0"), INT32_MAX, 1, 1, 0, 0, 0, 0);
    // Texts that are no stamp give the all-zero value and never throw.
    for (const char* text : {"2024-03-05", "", "latest.ostrelBk", "2024-03-xx-09-07-02", "my copy-1-2-3-4-5.full"}) {
        // Too few numbers, or a part that does not begin with one, discards the whole text,
        // including the parts that were readable.
        ExpectFields(DateTime(text), 0, 0, 0, 0, 0, 0, 0);
    }
    // Both texts this type writes read back.
    const DateTime v(2023, 11, 30, 18, 5, 59, -7200);
    // Compare answers 2 for equal, 1 when the first value is later and 0 when it is earlier. The
    // lost offset of -7200 does not matter to it.
    EXPECT_EQ(DateTime::Compare(DateTime(DateTime::ToString(v)), v), 2);
    EXPECT_EQ(DateTime::Compare(DateTime(DateTime::ToFileStamp(v) + ".full"), v), 2);
}

TEST(DateTime, DayOfWeekAndCompare) {
    EXPECT_EQ(DateTime::DayOfWeek(DateTime(2000, 1, 1, 0, 0, 0, 0)), 6);
    EXPECT_EQ(DateTime::DayOfWeek(DateTime(2024, 2, 29, 0, 0, 0, 0)), 4);
    EXPECT_EQ(DateTime::DayOfWeek(DateTime(2024, 3, 3, 0, 0, 0, 0)), 0);
    // Days count from Sunday as 0. 1900 was no leap year, so 1 March follows 28 February; counting
    // a 29th would give 5.
    EXPECT_EQ(DateTime::DayOfWeek(DateTime(1900, 3, 1, 0, 0, 0, 0)), 4);

    const DateTime a(2024, 3, 5, 9, 7, 2, 3600);
    EXPECT_EQ(DateTime::Compare(a, DateTime(2024, 3, 5, 9, 7, 2, -3600)), 2);  // the offset takes no part
    EXPECT_EQ(DateTime::Compare(a, DateTime(2024, 3, 5, 9, 7, 1, 0)), 1);
    EXPECT_EQ(DateTime::Compare(a, DateTime(2025, 1, 1, 0, 0, 0, 0)), 0);
    // The month decides before the larger day and hour are looked at.
    EXPECT_EQ(DateTime::Compare(a, DateTime(2024, 2, 30, 23, 0, 0, 0)), 1);
}

TEST(DateTime, PartsOfAValue) {
    const DateTime v(2024, 3, 5, 9, 7, 2, 3600);
    ExpectFields(DateTime::FromYearMonth(v), 2024, 3, 1, 0, 0, 0, 0);
    ExpectFields(DateTime::FromYearMonthDay(v), 2024, 3, 5, 0, 0, 0, 0);
    ExpectFields(DateTime::FromYearMonthDayHour(v), 2024, 3, 5, 9, 0, 0, 0);
}

TEST(DateTime, UtcConversions) {
    ExpectFields(DateTime::FromUtcTime(0), 1970, 1, 1, 0, 0, 0, 0);
    ExpectFields(DateTime::FromUtcTime(kSummer), 2024, 7, 3, 9, 46, 40, 0);
    EXPECT_EQ(DateTime::UtcNow().utcOffsetSeconds, 0);
    EXPECT_EQ(DateTime::UtcNowString().substr(19), " +0000");
    EXPECT_EQ(DateTime::UtcNowFileStamp().size(), 19u);
}

TEST(DateTime, StartOfWeek) {
    const DateTime wednesday(2024, 3, 6, 15, 20, 10, 0);
    {
        ScopedTimeZone zone("XXX-1");  // UTC+1 without daylight saving
        // The week starts on Sunday at local midnight, and the result states that moment in UTC: 3
        // March 00:00 at UTC+1 is 2 March 23:00.
        ExpectFields(DateTime::StartOfWeek(wednesday), 2024, 3, 2, 23, 0, 0, 0);
    }
    {
        ScopedTimeZone zone("UTC0");
        ExpectFields(DateTime::StartOfWeek(wednesday), 2024, 3, 3, 0, 0, 0, 0);
    }
}

TEST(DateTime, LocalTimeFollowsTheZoneRulesOfEachDate) {
    ScopedTimeZone zone(kCentralEurope);
    const DateTime winter = DateTime::FromTime(kWinter);
    const DateTime summer = DateTime::FromTime(kSummer);
    ExpectFields(winter, 2024, 1, 5, 11, 0, 0, 3600);
    ExpectFields(summer, 2024, 7, 3, 11, 46, 40, 7200);
    EXPECT_EQ(DateTime::ToString(summer), "2024-07-03 11:46:40 +0200");
    // Fields read back as the local time they name, whatever the season now.
    EXPECT_EQ(DateTime::ToTime(winter), kWinter);
    EXPECT_EQ(DateTime::ToTime(summer), kSummer);
    // mktime normalises out-of-range fields: month 13 is January of the next year.
    EXPECT_EQ(DateTime::ToTime(DateTime(2023, 13, 5, 11, 0, 0, 0)), kWinter);
    // Day 36 of December is 5 January. The value's own offset of 0 is not used: 11:00 is taken as
    // local time, which is 10:00 UTC.
    EXPECT_EQ(DateTime::ToTime(DateTime(2023, 12, 36, 11, 0, 0, 0)), kWinter);
}

TEST(DateTime, CurrentOffset) {
    {
        ScopedTimeZone zone("IST-5:30");
        EXPECT_EQ(LocalUtcOffset(), 19800);
        EXPECT_EQ(DateTime::Now().utcOffsetSeconds, 19800);
        EXPECT_EQ(DateTime::NowString().substr(19), " +0530");
    }
    {
        ScopedTimeZone zone(kAlwaysSummer);  // daylight saving now, whatever the date
        EXPECT_EQ(LocalUtcOffset(), 7200);
    }
    {
        ScopedTimeZone zone("NST3:30");
        EXPECT_EQ(LocalUtcOffset(), -12600);
        EXPECT_EQ(DateTime::NowString().substr(19), " -0330");
        const DateTime now = DateTime::Now();
        const int64_t t = DateTime::ToTime(now);
        // The clock is read twice, so a small difference is allowed.
        EXPECT_LE(std::llabs(t - static_cast<int64_t>(std::time(nullptr))), 2);
        EXPECT_EQ(DateTime::NowFileStamp().size(), 19u);
    }
}

TEST(DateTime, WildFieldsDoNotOverflow) {
    const DateTime wild(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN);
    // The results of these three calls are not checked; the calls only have to return.
    DateTime::DayOfWeek(wild);
    DateTime::ToTime(wild);
    DateTime::StartOfWeek(wild);
    // A year that the C library holds but the field cannot: not a date.
    ExpectFields(DateTime::FromUtcTime(67768003120048560), 0, 0, 0, 0, 0, 0, 0);
    ExpectFields(DateTime::FromUtcTime(INT64_MAX), 0, 0, 0, 0, 0, 0, 0);
    const std::string text = DateTime::ToString(wild);
    // INT32_MIN seconds are 596523 hours and 14 minutes, with 48 seconds dropped. The search runs
    // from the end because the fields before it vary in width.
    EXPECT_EQ(text.substr(text.rfind(' ')), " -59652314");
}

}  // namespace
