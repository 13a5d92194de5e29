#include "documents/capitals.h"

#include <cmath>
#include <cstdint>

#include "core/money.h"

namespace hv {

namespace {

constexpr const char* kDigits[] = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};
constexpr const char* kPlaces[] = {"", "拾", "佰", "仟"};

// One group of up to four digits (1..9999): inner runs of zeros read as one "零", trailing
// zeros not at all.
std::string groupText(int n) {
    std::string out;
    bool zero = false;
    for (int place = 3; place >= 0; --place) {
        static constexpr int kPow[] = {1, 10, 100, 1000};
        const int d = n / kPow[place] % 10;
        if (d == 0) {
            zero = !out.empty();
            continue;
        }
        if (zero) out += "零";
        zero = false;
        out += kDigits[d];
        out += kPlaces[place];
    }
    return out;
}

// A whole number above zero: groups of four digits joined by 万 and 亿; a lower part that does
// not fill its group's leading place is preceded by one "零" (壹万零壹拾, 壹亿零伍).
std::string integerText(uint64_t n) {
    constexpr uint64_t kYi = 100000000, kWan = 10000;
    if (n >= kYi) {
        std::string s = integerText(n / kYi) + "亿";
        const uint64_t rest = n % kYi;
        if (rest == 0) return s;
        return s + (rest < kYi / 10 ? "零" : "") + integerText(rest);
    }
    if (n >= kWan) {
        std::string s = groupText(static_cast<int>(n / kWan)) + "万";
        const uint64_t rest = n % kWan;
        if (rest == 0) return s;
        return s + (rest < kWan / 10 ? "零" : "") + groupText(static_cast<int>(rest));
    }
    return groupText(static_cast<int>(n));
}

}  // namespace

std::string AmountInCapitals(double yuan) {
    if (!std::isfinite(yuan)) return "";
    const double rounded = RoundMoney(yuan);
    if (std::fabs(rounded) >= 1e15) return "";
    const int64_t cents = std::llround(rounded * 100.0);
    const uint64_t abs = static_cast<uint64_t>(cents < 0 ? -cents : cents);
    const uint64_t whole = abs / 100;
    const int jiao = static_cast<int>(abs / 10 % 10), fen = static_cast<int>(abs % 10);

    std::string out = cents < 0 ? "负" : "";
    if (abs == 0) return "零元整";
    if (whole > 0) out += integerText(whole) + "元";
    if (jiao == 0 && fen == 0) return out + "整";
    if (jiao > 0) {
        out += kDigits[jiao];
        out += "角";
    } else if (whole > 0) {
        out += "零";
    }
    if (fen > 0) {
        out += kDigits[fen];
        out += "分";
    }
    return out;
}

}  // namespace hv
