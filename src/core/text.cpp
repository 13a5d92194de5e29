#include "core/text.h"

#include <charconv>

namespace hv {

namespace {
// Unicode White_Space: the ASCII blanks, NEL, no-break space, ogham space mark, the typographic
// spaces U+2000-U+200A, the line and paragraph separators, narrow no-break space, medium
// mathematical space and the ideographic space U+3000.
bool isSpace(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length in bytes of a white-space character at the start of s, or 0.
size_t leadingSpace(std::string_view s) {
    if (s.empty()) return 0;
    unsigned char b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return isSpace(b0) ? 1 : 0;
    if ((b0 & 0xE0) == 0xC0 && s.size() >= 2)
        return isSpace(((b0 & 0x1F) << 6) | (static_cast<unsigned char>(s[1]) & 0x3F)) ? 2 : 0;
    if ((b0 & 0xF0) == 0xE0 && s.size() >= 3)
        return isSpace(((b0 & 0x0F) << 12) | ((static_cast<unsigned char>(s[1]) & 0x3F) << 6) |
                       (static_cast<unsigned char>(s[2]) & 0x3F))
                   ? 3
                   : 0;
    return 0;
}

// Length in bytes of a white-space character at the end of s, or 0.
size_t trailingSpace(std::string_view s) {
    // The last character starts at the last byte that is not a continuation byte.
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        std::string_view tail = s.substr(s.size() - n);
        if ((static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80) continue;
        return leadingSpace(tail) == n ? n : 0;
    }
    return 0;
}
}  // namespace

std::string Trim(std::string_view s) {
    while (size_t n = leadingSpace(s)) s.remove_prefix(n);
    while (size_t n = trailingSpace(s)) s.remove_suffix(n);
    return std::string(s);
}

size_t Utf8Length(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t n = Utf8SequenceAt(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string ToValidUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (const size_t n = Utf8SequenceAt(s, i)) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

bool ParseInt64(std::string_view s, long long& out) {
    if (s.empty()) return false;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    // One sign only: "+-5" is not a number.
    if (*b == '+') {
        ++b;
        if (b != e && *b == '-') return false;
    }
    auto [p, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && p == e && b != e;
}

}  // namespace hv
