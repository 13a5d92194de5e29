/*
 * Turns moments into fixed-width text and back, and does calendar arithmetic on the fields
 * themselves. A single mutex-guarded override decides whether ClockNow answers a preset moment or
 * the system's. Parsing and normalising share the same Gregorian month lengths, and day
 * differences go through a count of days since 1970, so neither daylight saving nor time zone
 * enters them.
 */
#include "store/clock.h"

#include <ctime>
#include <fmt/format.h>
#include <mutex>

namespace hv {

namespace {
std::mutex gClockMu;
std::optional<LocalTime> gFixed;

LocalTime fromTm(const std::tm& tm) {
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int daysIn(int y, int m) {
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : d[m - 1];
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long daysFromCivil(int y, int m, int d) {
    // January and February count as months 10 and 11 of the previous year, which puts the leap day
    // last. 1970-01-01 becomes year 1969: era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080
    // - 719468 = 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}
}  // namespace

LocalTime ClockNow() {
    {
        std::lock_guard lk(gClockMu);
        if (gFixed) return *gFixed;
    }
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return fromTm(tm);
}

void SetFixedClock(std::optional<LocalTime> t) {
    std::lock_guard lk(gClockMu);
    gFixed = t;
}

std::optional<LocalTime> ParseDateTime(const std::string& text) {
    LocalTime t;
    int n = 0;
    if (text.size() == 19) {
        if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                        &t.second, &n) != 6 || n != 19)
            return std::nullopt;
    } else if (text.size() == 10) {
        if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &t.year, &t.month, &t.day, &n) != 3 || n != 10)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // A blank in the format matches any run of blanks, so "202-05-03  10:00:00" also fills 19
    // characters; the dash positions refuse it.
    if (text[4] != '-' || text[7] != '-') return std::nullopt;
    // The month is checked first because daysIn uses it as an array index.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysIn(t.year, t.month)) return std::nullopt;
    if (t.hour > 23 || t.minute > 59 || t.second > 59 || t.hour < 0 || t.minute < 0 || t.second < 0)
        return std::nullopt;
    return t;
}

bool IsDateText(const std::string& text) {
    if (text.size() != 10) return false;
    // sscanf accepts signs, so "2025-+5-01" would parse as May; requiring digits refuses it.
    for (size_t i = 0; i < text.size(); ++i)
        if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return false;
    return ParseDateTime(text).has_value();
}

std::string FormatDateTime(const LocalTime& t) {
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}
std::string FormatDate(const LocalTime& t) { return fmt::format("{:04d}-{:02d}-{:02d}", t.year, t.month, t.day); }
std::string FormatMonth(const LocalTime& t) { return fmt::format("{:04d}-{:02d}", t.year, t.month); }
std::string FormatStamp(const LocalTime& t) {
    return fmt::format("{:04d}{:02d}{:02d}_{:02d}{:02d}{:02d}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

LocalTime NormaliseLocal(LocalTime t) {
    // Months first (they may be zero or negative after stepping back), then excess days.
    int m0 = t.month - 1;
    // Division truncates toward zero, so negative months need their own rounding: month 0 gives m0
    // = -1, hence one year back and December.
    t.year += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    t.month = ((m0 % 12) + 12) % 12 + 1;
    while (t.day > daysIn(t.year, t.month)) {
        t.day -= daysIn(t.year, t.month);
        if (++t.month > 12) { t.month = 1; ++t.year; }
    }
    // Day 0 of March 2025 steps to February and becomes 28.
    while (t.day < 1) {
        if (--t.month < 1) { t.month = 12; --t.year; }
        t.day += daysIn(t.year, t.month);
    }
    return t;
}

std::optional<long> DaysBetween(const std::string& fromDate, const std::string& toDate) {
    // Cutting to ten characters drops any time of day, so 23:59:59 to the next midnight counts as
    // one day.
    auto a = ParseDateTime(fromDate.substr(0, 10));
    auto b = ParseDateTime(toDate.substr(0, 10));
    if (!a || !b) return std::nullopt;
    return daysFromCivil(b->year, b->month, b->day) - daysFromCivil(a->year, a->month, a->day);
}

}  // namespace hv
