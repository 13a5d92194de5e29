// Result<T>: the value of an operation or the Chinese text of why it failed.
#pragma once
#include <expected>
#include <optional>
#include <string>

namespace hv {

template <class T>
using Result = std::expected<T, std::string>;

// A failed check: empty when the check passed, else the text to answer.
using Denied = std::optional<std::string>;

inline std::unexpected<std::string> Err(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace hv

// Propagates the error of a Result-returning expression; yields its value otherwise.
#define HV_TRY(expr)                                               \
    ({                                                             \
        auto&& hv_try_r_ = (expr);                                 \
        if (!hv_try_r_) return std::unexpected(hv_try_r_.error()); \
        std::move(*hv_try_r_);                                     \
    })
