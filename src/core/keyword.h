// The length a search keyword may have. SQLite refuses a LIKE pattern beyond its own limit with
// an English error; far below that, no person types a keyword longer than this.
#pragma once
#include <string_view>

#include "core/result.h"
#include "core/text.h"

namespace hv {

inline constexpr size_t kMaxKeywordChars = 200;

// Empty when the (trimmed) keyword is short enough, else the text to answer.
inline Denied keywordTooLong(std::string_view keyword) {
    if (Utf8Length(keyword) <= kMaxKeywordChars) return std::nullopt;
    return std::string("搜索关键词过长，最多 200 个字");
}

}  // namespace hv
