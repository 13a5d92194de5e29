// Money helpers: yuan as double, rounded to cents with halves away from zero.
#pragma once
#include <cmath>
#include <cstdint>

namespace hv {

// Rounds to cents: ×100, nearest integer with halves away from zero, ÷100.
inline double RoundMoney(double v) { return std::round(v * 100.0) / 100.0; }

// Half a cent: below this an order counts as settled.
inline constexpr double kMoneyTolerance = 0.005;

// The largest amount the money checks work with (in yuan): its cents fit a whole number with
// room to add many of them.
inline constexpr double kMaxMoney = 1e13;

// Whole cents of an amount, rounded as RoundMoney rounds; 0 for an amount that is not finite.
inline int64_t ToCents(double v) { return std::isfinite(v) ? static_cast<int64_t>(std::llround(v * 100.0)) : 0; }
inline double FromCents(int64_t cents) { return static_cast<double>(cents) / 100.0; }

// `percent` % of `amount`, rounded to cents as RoundMoney rounds. Worked from the amount's whole
// cents, so a share landing on exactly half a cent (12.5 % of 0.20) rounds up as it reads.
inline double PercentOf(double amount, double percent) {
    return std::round(std::round(amount * 100.0) * percent / 100.0) / 100.0;
}

}  // namespace hv
