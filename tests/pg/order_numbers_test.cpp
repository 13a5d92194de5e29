// The next order number on both engines: the day's numbers are counted case-insensitively on
// both (the server counts them from index ranges, SQLite with LIKE), so the same stored numbers
// give the same suggestion.
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/registry.h"
#include "pg_support.h"
#include "store/clock.h"

namespace hv::pgtest {
namespace {

// Saves a given list of order numbers in a new program on each engine, then asks for the next
// number and compares both suggestions with the expected one. The clock is fixed for the whole
// test, because the number begins with the day. Each case runs once on a file and once on a fresh
// server database.
struct Stored {
    const char* name;
    std::vector<std::string> numbers;  // typed by the user, in this order
    const char* expected;              // the suggestion on 2025-06-01
};

// The suggestion is the count of the day's numbers plus one, moved on while taken. Three numbers
// 001, 005 and 007 give 004; 002 alone gives a count of one, so 002 is tried, found taken, and 003
// results.
const Stored kCases[] = {
    {"none", {}, "AD20250601001"},
    {"the day's own", {"AD20250601001", "AD20250601002"}, "AD20250601003"},
    {"other cases of the prefix count", {"ad20250601001", "Ad20250601005", "aD20250601007"}, "AD20250601004"},
    {"a taken number is skipped", {"AD20250601002"}, "AD20250601003"},
    {"other days and look-alikes do not count",
     {"AD20250531999", "AD20250602001", "XAD20250601001", "AD2025060", "AE20250601001", "AD2025060１"},
     "AD20250601001"},
    {"the bare prefix counts", {"AD20250601"}, "AD20250601002"},
    {"a text after the prefix counts", {"AD20250601-甲", "ad20250601~"}, "AD20250601003"},
};

class NextOrderNumber : public ::testing::TestWithParam<Stored> {
protected:
    void SetUp() override { SetFixedClock(ParseDateTime("2025-06-01 09:00:00")); }
    // The fixed clock is shared by the process, so it must be released for later tests.
    void TearDown() override { SetFixedClock(std::nullopt); }
    ScratchDir scratch_{"hvno"};
};

std::string suggestion(const std::string& dir, const std::string& server, const Stored& k) {
    // The folder has to exist before the program starts on it.
    std::filesystem::create_directories(dir);
    App app(AppConfig{[dir]() -> Result<std::string> { return dir; }, nullptr, server});
    app.startup();
    auto call = [&](const std::string& op, json args) {
        auto r = AppRegistry().call(app, op, std::move(args));
        EXPECT_TRUE(r.ok) << op << ": " << r.error;
        return r.ok ? r.value : json();
    };
    call("CreateAdmin", {"boss", "secret123", "老板"});
    call("Login", {"boss", "secret123"});
    call("SaveCustomer", {{{"name", "华联超市"}}});
    // Customer 1 is the one just saved, the first in a new database.
    for (const auto& no : k.numbers)
        EXPECT_EQ(call("SaveOrder", {{{"customerId", 1}, {"projectName", "p"}, {"orderNo", no}}})["ok"], true) << no;
    json next = call("GenerateOrderNo", json::array());
    app.shutdown();
    // Any other kind of answer becomes an empty string, which matches no expected number.
    return next.is_string() ? next.get<std::string>() : "";
}

TEST_P(NextOrderNumber, IsTheSameOnBothEngines) {
    const Stored& k = GetParam();
    const std::string onFile = suggestion(scratch_.path() + "/file", "", k);
    const std::string onServer = suggestion(scratch_.path() + "/server", freshDatabase(), k);
    EXPECT_EQ(onFile, k.expected);
    EXPECT_EQ(onServer, k.expected);
}

INSTANTIATE_TEST_SUITE_P(Stored, NextOrderNumber, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    // GoogleTest allows no spaces or punctuation in these names, so "the day's own" becomes
    // "the_day_s_own". Case names must still differ after that.
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

}  // namespace
}  // namespace hv::pgtest
