/*
 * Builds a JSON string literal by alternating two steps until the input ends: append the longest
 * clean run whole, then escape or replace the single byte that stopped it.
 */
#include "models/json_text.h"

#include "core/text.h"

namespace hv {

namespace {
constexpr char kHex[] = "0123456789abcdef";

}  // namespace

// s must not view out's own buffer, since growing out may move it.
void appendJsonString(std::string& out, std::string_view s) {
    out.reserve(out.size() + s.size() + 2);
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        // Copy the longest run that needs no escaping in one go.
        size_t run = i;
        while (run < s.size()) {
            // Unsigned, because a negative char would pass the control test below.
            unsigned char c = static_cast<unsigned char>(s[run]);
            if (c < 0x20 || c == '"' || c == '\\') break;
            if (c >= 0x80) {
                size_t n = Utf8SequenceAt(s, run);
                if (n == 0) break;
                run += n;
            } else {
                ++run;
            }
        }
        out.append(s.data() + i, run - i);
        i = run;
        if (i >= s.size()) break;
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += "\xEF\xBF\xBD";  // a byte that starts no valid sequence
                }
        }
        // Only one byte is consumed, so two stray 0xFF bytes give two replacement characters.
        ++i;
    }
    out += '"';
}

}  // namespace hv
