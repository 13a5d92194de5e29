// Well-formed UTF-8: the validator, the replacer and the bridge's JSON text must agree on every
// byte sequence, including the ill-formed ones that look almost right.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "models/json_text.h"

namespace hv {
namespace {

constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD

std::string repeat(const char* s, int n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
}

struct Case {
    const char* what;
    std::string in;
    bool valid;
    std::string repaired;  // what the replacer makes of it
};

const Case kCases[] = {
    {"empty", "", true, ""},
    {"ASCII", "abc", true, "abc"},
    {"Chinese", "中文", true, "中文"},
    {"U+0080, the first two-byte", "\xC2\x80", true, "\xC2\x80"},
    {"U+07FF, the last two-byte", "\xDF\xBF", true, "\xDF\xBF"},
    {"U+0800, the first three-byte", "\xE0\xA0\x80", true, "\xE0\xA0\x80"},
    {"U+D7FF, just below the surrogates", "\xED\x9F\xBF", true, "\xED\x9F\xBF"},
    {"U+E000, just above the surrogates", "\xEE\x80\x80", true, "\xEE\x80\x80"},
    {"U+FFFF", "\xEF\xBF\xBF", true, "\xEF\xBF\xBF"},
    {"U+10000, the first four-byte", "\xF0\x90\x80\x80", true, "\xF0\x90\x80\x80"},
    {"U+10FFFF, the last code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
    // Overlong forms: the same code point in more bytes than it needs.
    {"overlong U+0000 in two bytes", "\xC0\x80", false, repeat(R, 2)},
    {"overlong U+007F in two bytes", "\xC1\xBF", false, repeat(R, 2)},
    {"overlong U+0000 in three bytes", "\xE0\x80\x80", false, repeat(R, 3)},
    {"overlong U+07FF in three bytes", "\xE0\x9F\xBF", false, repeat(R, 3)},
    {"overlong U+0000 in four bytes", "\xF0\x80\x80\x80", false, repeat(R, 4)},
    {"overlong U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", false, repeat(R, 4)},
    // Surrogates are no characters, alone or paired as in CESU-8.
    {"surrogate U+D800", "\xED\xA0\x80", false, repeat(R, 3)},
    {"surrogate U+DFFF", "\xED\xBF\xBF", false, repeat(R, 3)},
    {"surrogate pair", "\xED\xA0\xBD\xED\xB2\xA9", false, repeat(R, 6)},
    // Beyond U+10FFFF.
    {"U+110000", "\xF4\x90\x80\x80", false, repeat(R, 4)},
    {"lead byte F5", "\xF5\x80\x80\x80", false, repeat(R, 4)},
    {"lead byte F7", "\xF7\xBF\xBF\xBF", false, repeat(R, 4)},
    {"five-byte form", "\xF8\x88\x80\x80\x80", false, repeat(R, 5)},
    {"bytes FE FF", "\xFE\xFF", false, repeat(R, 2)},
    // Broken sequences: only the bad bytes go, what follows is kept.
    {"stray continuation", "a\x80" "b", false, std::string("a") + R + "b"},
    {"cut off at the end", "名\xE4\xB8", false, std::string("名") + R + R},
    {"cut off before a character", "\xE4\xB8" "中", false, std::string(R) + R + "中"},
    {"four-byte cut off", "\xF0\x9F\x98", false, repeat(R, 3)},
    {"lead byte then ASCII", "\xE4" "A", false, std::string(R) + "A"},
};

TEST(Utf8, ValidatorReplacerAndJsonTextAgree) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsValidUtf8(c.in), c.valid);
        const std::string repaired = ToValidUtf8(c.in);
        EXPECT_EQ(repaired, c.repaired);
        EXPECT_TRUE(IsValidUtf8(repaired));
        EXPECT_EQ(ToValidUtf8(repaired), repaired);
        // The bridge's answers repair the same bytes the same way, and stay parseable.
        std::string jsonText;
        appendJsonString(jsonText, c.in);
        EXPECT_EQ(jsonText, "\"" + c.repaired + "\"");
        EXPECT_EQ(nlohmann::json::parse(jsonText).get<std::string>(), c.repaired);
    }
}

}  // namespace
}  // namespace hv
