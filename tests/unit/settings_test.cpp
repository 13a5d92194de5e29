/*
 * Saves the two system settings through the application's operations and reads them back, both
 * through the readers and straight from the settings table. A case that is refused or fails must
 * leave the stored pair and the log as they were, so these tests take a snapshot before the save
 * and compare it afterwards. Each case builds its own TestApp, which keeps values, triggers and
 * log rows from reaching the next one.
 */
#include <string>
#include <vector>

#include "test_support.h"

namespace hv::test {
namespace {

// ok() only demands that the call itself was accepted; a refused value still comes back as a
// normal reply whose own "ok" is false, so callers have to check that field.
json save(TestApp& t, int64_t days, int64_t months) {
    return t.ok("SaveSettings", json::array({{{"reminderDays", days}, {"logRetentionMonths", months}}}));
}

// The inner ORDER BY fixes the order of the joined text, so two snapshots can be compared as
// strings. Fresh defaults give "log_retention_months=3;reminder_days=7".
std::string stored(TestApp& t) {
    return t.text("SELECT group_concat(key || '=' || value, ';') FROM (SELECT * FROM settings WHERE key IN "
                  "('reminder_days','log_retention_months') ORDER BY key) AS s");
}

TEST(Settings, SavesWithinTheBoundsAndRefusesOutside) {
    struct Case {
        int64_t days, months;
        std::string want;
    };
    // Both ends of the day range, 0 and 90, are accepted and their neighbours -1 and 91 refused.
    // Months are refused below 1, while 120 still passes.
    for (const auto& c : {Case{0, 3, "设置已保存"}, Case{90, 36, "设置已保存"}, Case{30, 1, "设置已保存"},
                          Case{30, 120, "设置已保存"}, Case{-1, 3, "提醒天数需在 0-90 之间"},
                          Case{91, 3, "提醒天数需在 0-90 之间"}, Case{30, 0, "日志保留月数至少 1 个月"},
                          Case{30, -4, "日志保留月数至少 1 个月"}}) {
        TestApp t;
        t.signInAs("boss");
        const auto before = stored(t);
        auto r = save(t, c.days, c.months);
        EXPECT_EQ(r["message"], c.want) << c.days << "/" << c.months;
        // The expected message also decides which branch is checked, so a new accepted case must
        // use exactly this text.
        const bool saved = c.want == "设置已保存";
        EXPECT_EQ(r["ok"].get<bool>(), saved);
        if (saved) {
            EXPECT_EQ(t.ok("GetSettings"), json({{"reminderDays", c.days}, {"logRetentionMonths", c.months}}));
            EXPECT_EQ(t.ok("GetReminderDays"), c.days);
            EXPECT_EQ(t.text("SELECT action_type || '|' || content || '|' || result || '|' || operator FROM logs"),
                      "修改|更新系统参数|成功|boss");
        } else {
            EXPECT_EQ(stored(t), before);
            EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), 0);
        }
    }
}

TEST(Settings, AFailedWriteIsReportedAndChangesNothing) {
    struct Case {
        const char* name;
        std::string before;  // statements run first
        std::string refused, when;  // the write refused ("disk full"), on the rows where `when` holds
    };
    // With both rows present a save has to update them; deleting them first forces it to insert,
    // so each way of writing meets a refusal.
    const std::vector<Case> cases = {
        {"update refused", "", "BEFORE UPDATE ON settings", ""},
        {"insert refused", "DELETE FROM settings WHERE key IN ('reminder_days','log_retention_months');",
         "BEFORE INSERT ON settings", ""},
        // The second value failing must not leave the first one written.
        {"second write refused", "", "BEFORE UPDATE ON settings", "NEW.key='log_retention_months'"},
    };
    for (const auto& c : cases) {
        TestApp t;
        t.signInAs("boss");
        if (!c.before.empty()) t.exec(c.before);
        t.refuse("ro", c.refused, "disk full", c.when);
        // Taken after the preparing statements, so in the insert case it stands for a table
        // without the two rows, and the failed save must not add either.
        const auto before = stored(t);
        auto r = save(t, 30, 12);
        EXPECT_FALSE(r["ok"].get<bool>()) << c.name;
        EXPECT_EQ(r["message"], "保存失败：disk full") << c.name;
        EXPECT_EQ(stored(t), before) << c.name;
        EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), 0) << c.name;
    }
}

TEST(Settings, ReadersNeedNoSignInAndFallBackToDefaults) {
    TestApp t;
    EXPECT_EQ(t.ok("GetSettings"), json({{"reminderDays", 7}, {"logRetentionMonths", 3}}));
    t.exec("UPDATE settings SET value='abc' WHERE key='reminder_days';"
           "DELETE FROM settings WHERE key='log_retention_months'");
    EXPECT_EQ(t.ok("GetSettings"), json({{"reminderDays", 7}, {"logRetentionMonths", 3}}));
    EXPECT_EQ(t.ok("GetReminderDays"), 7);
}

}  // namespace
}  // namespace hv::test
