#pragma once
// A calendar value of seven plain integers. Nothing checks the ranges: every
// operation takes the fields as they are. The offset from UTC is carried and
// printed, but comparison and conversion to seconds ignore it.
//
// Local time is the process's time zone (TZ). Conversions keep the zone's
// daylight-saving rules of the date concerned: the offset of a local value is
// the one in force at that moment, and ToTime reads fields as the local time
// they name, whether or not daylight saving is in force now.
#include <cstdint>
#include <string>

// The local zone's current offset from UTC in seconds, east positive.
int32_t LocalUtcOffset();

class DateTime {
public:
    int32_t year = 0;
    int32_t month = 0;  // 1 to 12
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t utcOffsetSeconds = 0;

    DateTime() = default;  // all zero
    DateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
             int32_t utcOffsetSeconds);
    // The first six numbers between "-", ":", " " and "." (a display text, a
    // file-name stamp, or "{stamp}.{word}"), offset 0. Fewer than six pieces,
    // or one of the first six without a leading number, give the all-zero
    // value; numbers beyond the int range saturate.
    explicit DateTime(const std::string& text);

    static DateTime Now();                 // local fields, the current offset
    static DateTime UtcNow();              // UTC fields, offset 0
    static DateTime FromTime(int64_t t);   // local fields of t and the offset in force at t
    static DateTime FromUtcTime(int64_t t);
    static DateTime FromYearMonth(const DateTime& v);         // day 1, 00:00:00, offset 0
    static DateTime FromYearMonthDay(const DateTime& v);      // start of v's day, offset 0
    static DateTime FromYearMonthDayHour(const DateTime& v);  // start of v's hour, offset 0

    // Seconds since 1970 of v's fields read as local time (mktime normalises
    // out-of-range fields).
    static int64_t ToTime(const DateTime& v);
    static int DayOfWeek(const DateTime& v);  // 0 Sunday to 6 Saturday
    // The UTC fields of local midnight of the Sunday that begins v's week.
    static DateTime StartOfWeek(const DateTime& v);
    // 1 when a is later, 0 when a is earlier, 2 when the six fields are equal.
    static int Compare(const DateTime& a, const DateTime& b);

    static std::string ToString(const DateTime& v);     // 2024-03-05 09:07:02 +0100
    static std::string ToFileStamp(const DateTime& v);  // 2024-03-05-09-07-02
    static std::string NowString();
    static std::string NowFileStamp();
    static std::string UtcNowString();
    static std::string UtcNowFileStamp();
};
