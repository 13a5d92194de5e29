// The two answers of an operation that reports in a SimpleResult.
#pragma once
#include <cstdint>
#include <string>

#include "models/records.h"
#include "store/pg_engine.h"

namespace hv {

// A write whose outcome is not known is not called failed: "保存失败：" and the like are dropped
// before that message.
inline SimpleResult Fail(std::string message) {
    if (const size_t at = message.find(pg::kOutcomeUnknown); at != std::string::npos && at > 0) message.erase(0, at);
    return {false, std::move(message), 0, ""};
}
inline SimpleResult Done(std::string message, int64_t id = 0) { return {true, std::move(message), id, ""}; }

}  // namespace hv
