// Money helpers: yuan as double, rounded to cents with halves away from zero.
#pragma once
#include <cmath>

namespace hv {

// Rounds to cents: ×100, nearest integer with halves away from zero, ÷100.
inline double RoundMoney(double v) { return std::round(v * 100.0) / 100.0; }

// Half a cent: below this an order counts as settled.
inline constexpr double kMoneyTolerance = 0.005;

}  // namespace hv
