#include "core/install_time.h"

#include <array>
#include <string>

namespace hv {

namespace {

struct DayPart {
    std::string_view word;
    int start;       // the minute the word alone stands for
    int shiftBelow;  // hours 1..shiftBelow-1 given after the word move by 12 (0: none)
};

constexpr std::array kDayParts = {
    DayPart{"全天", 0, 0},        DayPart{"凌晨", 0, 0},        DayPart{"早上", 7 * 60, 0},
    DayPart{"早晨", 7 * 60, 0},   DayPart{"清晨", 7 * 60, 0},   DayPart{"上午", 8 * 60, 0},
    DayPart{"中午", 12 * 60, 3},  DayPart{"下午", 13 * 60, 12}, DayPart{"傍晚", 17 * 60, 12},
    DayPart{"晚上", 19 * 60, 12}, DayPart{"夜间", 19 * 60, 12},
};

// Full-width digits (U+FF10..U+FF19) and the full-width colon become their ASCII forms, so
// the clock time is read from one spelling.
std::string narrowed(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xEF) {
            auto b1 = static_cast<unsigned char>(s[i + 1]), b2 = static_cast<unsigned char>(s[i + 2]);
            if (b1 == 0xBC && b2 >= 0x90 && b2 <= 0x99) {
                out += static_cast<char>('0' + (b2 - 0x90));
                i += 2;
                continue;
            }
            if (b1 == 0xBC && b2 == 0x9A) {
                out += ':';
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

bool eat(std::string_view& s, std::string_view word) {
    if (!s.starts_with(word)) return false;
    s.remove_prefix(word.size());
    return true;
}

// One or two ASCII digits; -1 when there are none.
int number(std::string_view& s) {
    int n = -1;
    size_t i = 0;
    while (i < s.size() && i < 2 && s[i] >= '0' && s[i] <= '9') n = (n < 0 ? 0 : n * 10) + (s[i++] - '0');
    if (i < s.size() && s[i] >= '0' && s[i] <= '9') return -1;  // three digits name no hour
    s.remove_prefix(i);
    return n;
}

// The clock time at the beginning of s as {hour, minute}; nullopt when there is none.
std::optional<std::pair<int, int>> clock(std::string_view s) {
    int hour = number(s);
    if (hour < 0) return std::nullopt;
    int minute = 0;
    if (eat(s, ":")) {
        // Minutes after a colon are always two digits: "9:5" is no time.
        const size_t before = s.size();
        minute = number(s);
        if (minute < 0 || before - s.size() != 2) return std::nullopt;
    } else if (eat(s, "点") || eat(s, "时")) {
        if (eat(s, "半")) {
            minute = 30;
        } else if (int m = number(s); m >= 0) {
            minute = m;
        }
    } else {
        return std::nullopt;
    }
    if (hour > 23 || minute > 59) return std::pair{-1, -1};
    return std::pair{hour, minute};
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (s.starts_with("\xE3\x80\x80")) s.remove_prefix(3);  // the ideographic space
    return s;
}

}  // namespace

std::optional<int> InstallTimeMinutes(std::string_view text) {
    const std::string narrow = narrowed(text);
    std::string_view s = trimmed(narrow);
    const DayPart* part = nullptr;
    for (const auto& p : kDayParts)
        if (eat(s, p.word)) {
            part = &p;
            break;
        }
    auto hm = clock(trimmed(s));
    if (!hm) {
        if (part) return part->start;
        return std::nullopt;
    }
    auto [hour, minute] = *hm;
    if (hour < 0) return std::nullopt;
    if (part && hour >= 1 && hour < part->shiftBelow) hour += 12;
    return hour * 60 + minute;
}

}  // namespace hv
