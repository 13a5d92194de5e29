// Small text helpers shared by every area.
#pragma once
#include <string>
#include <string_view>

namespace hv {

// Removes leading and trailing white space (every Unicode white-space character, the
// ideographic space U+3000 and the no-break space included).
std::string Trim(std::string_view s);

// Number of Unicode code points in UTF-8 text (invalid bytes count one each).
size_t Utf8Length(std::string_view s);

// True when s is valid UTF-8.
bool IsValidUtf8(std::string_view s);

// Parses a signed decimal integer without blanks; false when s is not one.
bool ParseInt64(std::string_view s, long long& out);

}  // namespace hv
