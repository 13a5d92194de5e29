// The one local clock every date text is read from. Tests and the test harness fix it to a
// given moment ("it is 2025-05-31 10:00:00"); otherwise it reads the system's local time.
// Thread safe.
#pragma once
#include <optional>
#include <string>

namespace hv {

struct LocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The current local moment: the fixed one when set, else the system clock in local time.
LocalTime ClockNow();

// Fixes the clock at the given moment, or returns to the real clock with nullopt.
void SetFixedClock(std::optional<LocalTime> t);

// Parses "YYYY-MM-DD hh:mm:ss" (or "YYYY-MM-DD", midnight); nullopt when malformed or impossible.
std::optional<LocalTime> ParseDateTime(const std::string& text);

std::string FormatDateTime(const LocalTime& t);  // YYYY-MM-DD hh:mm:ss
std::string FormatDate(const LocalTime& t);      // YYYY-MM-DD
std::string FormatMonth(const LocalTime& t);     // YYYY-MM
std::string FormatStamp(const LocalTime& t);     // YYYYMMDD_hhmmss

inline std::string Now() { return FormatDateTime(ClockNow()); }
inline std::string Today() { return FormatDate(ClockNow()); }
inline std::string ThisMonth() { return FormatMonth(ClockNow()); }
inline std::string FileStamp() { return FormatStamp(ClockNow()); }

// Normalises a moment whose fields overflowed (day 31 in a 30-day month rolls into the next
// month, as mktime does), keeping the time of day.
LocalTime NormaliseLocal(LocalTime t);

// True when text is a date written exactly "YYYY-MM-DD" (digits where digits belong) that
// exists in the calendar.
bool IsDateText(const std::string& text);

// Days between the local midnights of two dates (b - a); nullopt when either is not a date.
std::optional<long> DaysBetween(const std::string& fromDate, const std::string& toDate);

}  // namespace hv
