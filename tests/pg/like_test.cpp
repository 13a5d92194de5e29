// LIKE on both engines: SQLite's LIKE ignores the case of ASCII letters only and has no escape
// character; the server answers the same rows whether the pattern holds letters (ILIKE) or not
// (LIKE, chosen for speed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pg_support.h"

namespace hv::pgtest {
namespace {

// Stores the same texts in a SQLite file and in a server database, runs each pattern on both and
// compares the rows, negated as well. SQLite's answer is the reference, so a new text or pattern
// needs no expected result of its own. Two patterns are also checked against written-out rows, in
// case both engines were wrong alike.
const char* const kTexts[] = {"ABC门头", "abc门头", "门头Abc", "体育中心灯箱", "体育 中心", "x_y", "x%y", "xay",
                              "ÄBC", "äbc", "12号", "", "门头"};

struct Pattern {
    const char* name;
    const char* pattern;
};

// The backslash case is the pattern x\_y: read literally it matches no text here, while
// PostgreSQL's default escape would make it match "x_y".
const Pattern kPatterns[] = {
    {"letters in another case", "%abc%"},
    {"letters and Chinese", "%ABC门%"},
    {"Chinese only", "%体育中心%"},
    {"Chinese with one-character wildcard", "体育_中心"},
    {"digits", "%12%"},
    {"underscore matches any one character", "x_y"},
    {"percent matches anything", "x%y"},
    {"a backslash is no escape", "x\\_y"},
    {"non-ASCII letters keep their case", "%äbc%"},
    {"empty pattern", ""},
    {"only wildcards", "%"},
    {"whole text, no wildcard", "门头"},
};

std::vector<std::string> matches(Database& db, const char* pattern, bool negated) {
    auto c = db.lock();
    std::vector<std::string> out;
    // Ordering by id makes the two lists comparable element by element.
    Stmt s = c.query(negated ? "SELECT t FROM words WHERE t NOT LIKE ? ORDER BY id" : "SELECT t FROM words WHERE t LIKE ? ORDER BY id",
                     pattern);
    while (s.step()) out.push_back(s.text(0));
    // step() also stops on an error, which would otherwise look like a shorter result.
    EXPECT_TRUE(s.ok()) << s.error();
    return out;
}

void fill(Database& db) {
    auto c = db.lock();
    // The "C" collation limits ILIKE's case folding to ASCII letters, as in SQLite, so "äbc" does
    // not find "ÄBC".
    ASSERT_TRUE(c.execScript(c.isServer() ? "CREATE TABLE words (id BIGINT PRIMARY KEY, t TEXT COLLATE \"C\" NOT NULL)"
                                          : "CREATE TABLE words (id INTEGER PRIMARY KEY, t TEXT NOT NULL)"));
    int id = 0;
    for (const char* t : kTexts) ASSERT_TRUE(c.exec("INSERT INTO words (id, t) VALUES (?, ?)", ++id, t));
}

TEST(LikeOnBothEngines, TheSameRowsForEveryPattern) {
    ScratchDir dir("hvlike");
    auto file = Database::Open(dir.path() + "/like.db");
    ASSERT_TRUE(file.has_value()) << file.error();
    auto server = openFresh();
    ASSERT_TRUE(server);
    fill(**file);
    fill(*server);
    for (const auto& p : kPatterns) {
        for (bool negated : {false, true}) {
            SCOPED_TRACE(std::string(p.name) + (negated ? " (NOT LIKE)" : ""));
            EXPECT_EQ(matches(*server, p.pattern, negated), matches(**file, p.pattern, negated));
        }
    }
    // The answers themselves, for two of the patterns.
    EXPECT_EQ(matches(*server, "%abc%", false), (std::vector<std::string>{"ABC门头", "abc门头", "门头Abc"}));
    // The underscore needs exactly one character, here the space, so "体育中心灯箱" is not matched.
    EXPECT_EQ(matches(*server, "体育_中心", false), (std::vector<std::string>{"体育 中心"}));
}

}  // namespace
}  // namespace hv::pgtest
