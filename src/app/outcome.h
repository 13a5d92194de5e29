// The two answers of an operation that reports in a SimpleResult.
#pragma once
#include <cstdint>
#include <string>

#include "models/records.h"

namespace hv {

inline SimpleResult Fail(std::string message) { return {false, std::move(message), 0, ""}; }
inline SimpleResult Done(std::string message, int64_t id = 0) { return {true, std::move(message), id, ""}; }

}  // namespace hv
