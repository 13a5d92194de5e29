// How the free-text time of an installation ("上午", "14:00", "下午3点半") orders the day.
#pragma once
#include <optional>
#include <string_view>

namespace hv {

// The minute of the day (0..1439) a time text stands for, read from its beginning: an optional
// part of the day, then an optional clock time; whatever follows is ignored, so "9:00-11:00"
// reads 9:00 and "14:00左右" 14:00.
// - Clock times: "H:MM" or "HH:MM" (either colon), "H点", "H点半", "H点M分", "H时", "H时M分";
//   full-width digits count as digits.
// - Parts of the day alone stand for their start: 全天 and 凌晨 00:00, 早上/早晨/清晨 07:00,
//   上午 08:00, 中午 12:00, 下午 13:00, 傍晚 17:00, 晚上/夜间 19:00.
// - Before a clock time, 下午, 傍晚, 晚上 and 夜间 move hours 1-11 into the afternoon and evening
//   ("下午3点" is 15:00), 中午 moves hours 1-2 ("中午1点" is 13:00); the others keep the hour.
// nullopt when the text begins with neither, or names an hour or minute that does not exist.
std::optional<int> InstallTimeMinutes(std::string_view text);

}  // namespace hv
