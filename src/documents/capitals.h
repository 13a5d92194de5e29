// Amounts written out in Chinese capital numerals, as banks and receipts want them.
#pragma once
#include <string>

namespace hv {

// The amount in capitals after rounding to cents: "壹仟贰佰叁拾肆元伍角陆分", "壹万零壹拾元整",
// "零元整"; negative amounts start with "负". Amounts of a thousand trillion yuan or more, and
// values that are not numbers, answer "" (no document carries them).
std::string AmountInCapitals(double yuan);

}  // namespace hv
