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

// Length in bytes of the well-formed UTF-8 sequence that starts at s[i] (1 for ASCII), or 0 when
// the bytes there begin none: a stray continuation byte, a cut-off sequence, an overlong form
// (C0 80, E0 80 80, F0 80 80 80), a surrogate (ED A0 80 - ED BF BF) or a code point above U+10FFFF.
// The one definition every check and repair of text uses; inline because the bridge's JSON
// writer calls it for every non-ASCII character it sends.
inline size_t Utf8SequenceAt(std::string_view s, size_t i) {
    const size_t left = s.size() - i;
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    auto cont = [&](size_t k) { return (at(k) & 0xC0) == 0x80; };
    const unsigned char c = at(0);
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return left >= 2 && cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && at(1) < 0xA0) return 0;   // overlong
        if (c == 0xED && at(1) > 0x9F) return 0;   // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && at(1) < 0x90) return 0;   // overlong
        if (c == 0xF4 && at(1) > 0x8F) return 0;   // above U+10FFFF
        return 4;
    }
    return 0;
}

// True when s is well-formed UTF-8 (see Utf8SequenceAt).
bool IsValidUtf8(std::string_view s);

// s as well-formed UTF-8: every byte that begins no well-formed sequence becomes U+FFFD, the
// rest is kept as it is. For text from a stored row that has to leave the program intact.
std::string ToValidUtf8(std::string_view s);

// Parses a signed decimal integer without blanks; false when s is not one.
bool ParseInt64(std::string_view s, long long& out);

}  // namespace hv
