/*
 * Turns times into calendar fields, and fields back into times, texts and weekdays. Functions that
 * take a time in seconds go through the C library's local or UTC conversion and then FromCalendar,
 * which makes the month count from 1 and the year a full one; ToTime undoes both shifts before
 * mktime. The texts share Joined, and the constructor from text takes such stamps apart again. The
 * UTC offset is carried in the value, but just ToString writes it out.
 */
#include "Util/DateTime.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <vector>

#include "Util/StringUtils.h"

namespace {

// An all-zero value when the C library or the year field cannot represent t.
DateTime FromCalendar(const std::tm* fields, int32_t offset) {
    // The year test comes first because adding 1900 to a larger tm_year would overflow int.
    if (fields == nullptr || fields->tm_year > INT_MAX - 1900) {
        return {};
    }
    return {fields->tm_year + 1900, fields->tm_mon + 1, fields->tm_mday, fields->tm_hour, fields->tm_min,
            fields->tm_sec,         offset};
}

DateTime LocalFields(int64_t t) {
    const auto value = static_cast<std::time_t>(t);
    std::tm fields{};
    if (localtime_r(&value, &fields) == nullptr) {
        return {};
    }
    // tm_gmtoff is the offset in force at that moment, summer time included, so it can differ
    // between two times in the same zone.
    return FromCalendar(&fields, static_cast<int32_t>(fields.tm_gmtoff));
}

DateTime UtcFields(int64_t t) {
    const auto value = static_cast<std::time_t>(t);
    std::tm fields{};
    return FromCalendar(gmtime_r(&value, &fields), 0);
}

// Subtracts in 64 bits and stops at INT_MIN. No upper limit is needed, since both callers subtract
// a positive number.
int ClampedDifference(int32_t value, int32_t minus) {
    return static_cast<int>(std::max<int64_t>(INT_MIN, static_cast<int64_t>(value) - minus));
}

// One "0" in front of a value below 10, as the stamps have always been written.
std::string TwoPlaces(int64_t value) {
    std::string text = IntToString(static_cast<long long>(value));
    if (value < 10) {
        text.insert(text.begin(), '0');
    }
    return text;
}

std::string Joined(const DateTime& v, char dateSep, char middle, char timeSep) {
    std::string text = IntToString(v.year);
    text.append(1, dateSep).append(TwoPlaces(v.month)).append(1, dateSep).append(TwoPlaces(v.day));
    text.append(1, middle).append(TwoPlaces(v.hour));
    text.append(1, timeSep).append(TwoPlaces(v.minute)).append(1, timeSep).append(TwoPlaces(v.second));
    return text;
}

}  // namespace

int32_t LocalUtcOffset() { return DateTime::Now().utcOffsetSeconds; }

DateTime::DateTime(int32_t year_, int32_t month_, int32_t day_, int32_t hour_, int32_t minute_, int32_t second_,
                   int32_t utcOffsetSeconds_)
    : year(year_),
      month(month_),
      day(day_),
      hour(hour_),
      minute(minute_),
      second(second_),
      utcOffsetSeconds(utcOffsetSeconds_) {}

// Takes the first six numbers as year to second and ignores what follows, so in "2024-03-05
// 14:07:09 +0100" the offset is not read and is stored as 0. File stamps work too, as "-" is a
// separator. The numbers are gathered before anything is assigned, so a bad sixth piece cannot
// leave a half-filled date.
DateTime::DateTime(const std::string& text) {
    static const std::vector<std::string> kSeparators{"-", ":", " ", "."};
    const std::vector<std::string> pieces = SplitByAny(text, kSeparators, true);
    if (pieces.size() < 6) {
        return;
    }
    int32_t values[6];
    for (size_t i = 0; i < 6; ++i) {
        const LeadingInt read = ReadLeadingInt(pieces[i]);
        if (!read.hasDigits) {
            return;  // a name that is no stamp: not a date at all
        }
        values[i] = read.value;
    }
    *this = DateTime(values[0], values[1], values[2], values[3], values[4], values[5], 0);
}

DateTime DateTime::Now() { return LocalFields(std::time(nullptr)); }

DateTime DateTime::UtcNow() { return UtcFields(std::time(nullptr)); }

DateTime DateTime::FromTime(int64_t t) { return LocalFields(t); }

DateTime DateTime::FromUtcTime(int64_t t) { return UtcFields(t); }

// The day becomes 1, not 0, because mktime would take day 0 as the last day of the month before.
DateTime DateTime::FromYearMonth(const DateTime& v) { return {v.year, v.month, 1, 0, 0, 0, 0}; }

DateTime DateTime::FromYearMonthDay(const DateTime& v) { return {v.year, v.month, v.day, 0, 0, 0, 0}; }

DateTime DateTime::FromYearMonthDayHour(const DateTime& v) { return {v.year, v.month, v.day, v.hour, 0, 0, 0}; }

// Reads the fields as local time and leaves utcOffsetSeconds out, so fields made by UtcNow do not
// give back their original time unless the local zone matches UTC. mktime brings fields out of
// range into range; its failure value -1 is also the valid time one second before the epoch.
int64_t DateTime::ToTime(const DateTime& v) {
    std::tm fields{};
    fields.tm_year = ClampedDifference(v.year, 1900);
    fields.tm_mon = ClampedDifference(v.month, 1);
    fields.tm_mday = v.day;
    fields.tm_hour = v.hour;
    fields.tm_min = v.minute;
    fields.tm_sec = v.second;
    fields.tm_isdst = -1;  // whatever the zone's rules say for that date
    return static_cast<int64_t>(std::mktime(&fields));
}

// Sunday is 0. For 2024-03-05, d is 5 + 2024 - 2 = 2027 and w is 7 + 2027 + 4 + 506 - 20 + 5 =
// 2529, which leaves 2, a Tuesday.
int DateTime::DayOfWeek(const DateTime& v) {
    // Keith and Craver; 64-bit so that wild fields cannot overflow.
    const int64_t month = v.month;
    int64_t d;
    int64_t y;
    // January and February use the year before for the leap day terms, since their own year's leap
    // day is still to come.
    if (month < 3) {
        d = static_cast<int64_t>(v.day) + v.year;
        y = static_cast<int64_t>(v.year) - 1;
    } else {
        d = static_cast<int64_t>(v.day) + v.year - 2;
        y = v.year;
    }
    const int64_t w = 23 * month / 9 + d + 4 + y / 4 - y / 100 + y / 400;
    return static_cast<int>(w - 7 * (w / 7));
}

DateTime DateTime::StartOfWeek(const DateTime& v) {
    const int64_t w = DayOfWeek(v);
    const int64_t t = ToTime(v);
    const int64_t intoDay = static_cast<int64_t>(v.hour) * 3600 + static_cast<int64_t>(v.minute) * 60 + v.second;
    return FromUtcTime(t - intoDay - w * 86400);
}

// Not the usual sign: 1 means a is later, 0 means a is earlier, 2 means equal. The first differing
// field decides, so March 5 against April 1 of one year gives 0. Offsets are not compared.
int DateTime::Compare(const DateTime& a, const DateTime& b) {
    const int32_t left[] = {a.year, a.month, a.day, a.hour, a.minute, a.second};
    const int32_t right[] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
    for (size_t i = 0; i < 6; ++i) {
        if (left[i] != right[i]) {
            return left[i] > right[i] ? 1 : 0;
        }
    }
    return 2;
}

std::string DateTime::ToString(const DateTime& v) {
    std::string text = Joined(v, '-', ' ', ':');
    // Widened first, because the smallest 32-bit value has no positive counterpart.
    const int64_t offset = v.utcOffsetSeconds;
    const int64_t a = offset < 0 ? -offset : offset;
    // Hours and minutes come from the absolute value, so the sign is written once: -12600 seconds
    // becomes " -0330".
    text.append(offset < 0 ? " -" : " +").append(TwoPlaces(a / 3600)).append(TwoPlaces((a / 60) % 60));
    return text;
}

// Dashes throughout keep blanks and colons out of file names. The offset is left out, so local and
// UTC stamps look alike.
std::string DateTime::ToFileStamp(const DateTime& v) { return Joined(v, '-', '-', '-'); }

std::string DateTime::NowString() { return ToString(Now()); }

std::string DateTime::NowFileStamp() { return ToFileStamp(Now()); }

std::string DateTime::UtcNowString() { return ToString(UtcNow()); }

std::string DateTime::UtcNowFileStamp() { return ToFileStamp(UtcNow()); }
