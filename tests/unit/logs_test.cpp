/*
 * Checks the operation log from three sides: removing rows past the retention, listing and
 * summarising what is left, and writing new rows. Most of the rows are put in by plain SQL through
 * addLog, because the tests need chosen times and operators, while the audit tests go through the
 * app's own writer. Clean-up is reached by restarting the app, by calling it directly and by the
 * CleanupLogs operation, and only the last of these adds a row of its own. The retention is read
 * from the settings table, so tests change it there before the step that uses it.
 */
#include <string>
#include <vector>

#include "test_support.h"

namespace hv::test {
namespace {

// Writes the row directly, so it needs no sign-in and can carry a past time. The texts are joined
// into the SQL unescaped, so they must not contain a single quote.
void addLog(TestApp& t, const std::string& at, const std::string& op = "boss", const std::string& type = "新增",
            const std::string& content = "新增客户：甲") {
    t.exec("INSERT INTO logs(created_at, operator, action_type, content, result) VALUES('" + at + "','" + op + "','" +
           type + "','" + content + "','成功')");
}

// True only for exactly one row at that time, so two rows with the same time would count as a
// failure.
bool hasLogAt(TestApp& t, const std::string& at) {
    return t.count("SELECT COUNT(1) FROM logs WHERE created_at='" + at + "'") == 1;
}

// The time deleted lies before the cut-off and kept lies on or after it; a row exactly at the
// cut-off stays. Three months before 2025-05-31 would be 31 February, which with 28 days rolls on
// to 3 March. In the leap year 2024 the same step gives 2 March.
struct CutoffCase {
    std::string now;
    int months;
    std::string deleted, kept;
};

// Calendar months back, same day and time; a missing day rolls into the next month.
const std::vector<CutoffCase> kCutoffs = {
    {"2025-05-31 10:00:00", 3, "2025-03-02 09:59:59", "2025-03-03 10:00:00"},
    {"2025-05-31 10:00:00", 3, "2025-03-03 09:59:59", "2025-03-03 10:00:01"},
    {"2024-05-31 10:00:00", 3, "2024-03-02 09:59:59", "2024-03-02 10:00:00"},
    {"2025-02-15 08:30:00", 3, "2024-11-15 08:29:59", "2024-11-15 08:30:00"},
    {"2025-03-31 23:59:59", 1, "2025-03-03 23:59:58", "2025-03-03 23:59:59"},
    {"2025-05-31 10:00:00", 24, "2023-05-31 09:59:59", "2023-05-31 10:00:00"},
};

TEST(LogCleanup, StartupDeletesRowsOlderThanTheRetention) {
    for (const auto& c : kCutoffs) {
        // The clock is fixed before the app exists, so its first start already sees the case's
        // date.
        FixedClock clock(c.now);
        TestApp t;
        t.exec("UPDATE settings SET value='" + std::to_string(c.months) + "' WHERE key='log_retention_months'");
        addLog(t, c.deleted);
        addLog(t, c.kept);
        // The rows were added after the first start, so the app is stopped and started again to
        // run the automatic clean-up over them.
        t->shutdown();
        t->startup();
        EXPECT_FALSE(hasLogAt(t, c.deleted)) << c.now << " " << c.deleted;
        EXPECT_TRUE(hasLogAt(t, c.kept)) << c.now << " " << c.kept;
        EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), 1) << "the automatic clean-up logs nothing";
    }
}

TEST(LogCleanup, OnRequestCountsAndLogsItself) {
    for (const auto& c : kCutoffs) {
        FixedClock clock(c.now);
        TestApp t;
        t.signInAs("boss");
        t.exec("UPDATE settings SET value='" + std::to_string(c.months) + "' WHERE key='log_retention_months'");
        addLog(t, c.deleted);
        // A second expired row makes the expected number 2, so the message has to carry a real
        // count.
        addLog(t, "2000-01-01 00:00:00");
        addLog(t, c.kept);
        auto r = t.ok("CleanupLogs");
        EXPECT_TRUE(r["ok"].get<bool>());
        EXPECT_EQ(r["message"], "已清理 2 条超期日志") << c.now;
        EXPECT_FALSE(hasLogAt(t, c.deleted)) << c.now;
        EXPECT_TRUE(hasLogAt(t, c.kept)) << c.now;
        // The newest row is the clean-up's own. It is stamped with the current time, so it is not
        // expired itself, and it names the signed-in user.
        EXPECT_EQ(t.text("SELECT action_type || '|' || content || '|' || result || '|' || operator || '|' || created_at "
                         "FROM logs ORDER BY id DESC LIMIT 1"),
                  "删除|清理超过 " + std::to_string(c.months) + " 个月的操作日志 2 条|成功|boss|" + c.now);

        // A run that finds nothing still logs itself, so the total is the kept row plus two
        // clean-up rows.
        r = t.ok("CleanupLogs");
        EXPECT_TRUE(r["ok"].get<bool>());
        EXPECT_EQ(r["message"], "已清理 0 条超期日志");
        EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), 3) << "both clean-up rows stay";
    }
}

// Zero or a negative number of months switches the clean-up off. Otherwise 0 would put the cut-off
// at the present moment and both rows would go.
TEST(LogCleanup, ARetentionBelowOneMonthKeepsTheLog) {
    FixedClock clock("2025-05-31 10:00:00");
    for (const char* months : {"0", "-2"}) {
        TestApp t;
        t.signInAs("boss");
        t.exec(std::string("UPDATE settings SET value='") + months + "' WHERE key='log_retention_months'");
        addLog(t, "2025-05-31 09:00:00");
        addLog(t, "2020-01-01 00:00:00");
        // The direct call writes no log row, so the count stays 2; the CleanupLogs operation below
        // adds its own and makes it 3.
        t->cleanupLogs();
        EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), 2) << months;
        EXPECT_EQ(t.ok("CleanupLogs")["message"], "已清理 0 条超期日志") << months;
        EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), 3) << months;
    }
}

// Five rows around the midnights of 5 March, with varied operators and types, shared by the
// listing tests.
class LogListing : public ::testing::Test {
protected:
    void SetUp() override {
        t.signInAs("boss");
        // Ids run in this order; the times deliberately do not, to show the order is by id.
        addLog(t, "2025-03-04 23:59:59", "Boss", "新增", "新增客户：甲");
        addLog(t, "2025-03-05 00:00:00", "boss", "修改", "修改订单：AD20250305001");
        addLog(t, "2025-03-05 23:59:59", "clerk", "删除", "删除客户：乙");
        addLog(t, "2025-03-06 00:00:00", "clerk", "导出", "导出订单列表");
        addLog(t, "2025-03-05 12:00:00", "admin2", "登录", "用户登录：admin2");
    }

    // The contents of the listed rows, newest first.
    std::vector<std::string> list(json filter) {
        // ListLogs takes the filter object as its single argument, hence the array around it.
        auto rows = t.ok("ListLogs", json::array({filter}));
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r["content"].get<std::string>());
        return out;
    }

    TestApp t;
};

TEST_F(LogListing, FiltersCombineAndNewestComesFirst) {
    using V = std::vector<std::string>;
    struct Case {
        json filter;
        V want;
    };
    // Both dates cover whole days, so 5 March alone takes in 00:00:00 and 23:59:59. 全部 means no
    // type filter. The operator is trimmed and matched in part and without regard to case: boss
    // finds Boss, and dmin finds admin2. Quotes in a filter are plain text and match nothing here.
    // A limit of -5 does not cut the result.
    const std::vector<Case> cases = {
        {json::object(),
         V{"用户登录：admin2", "导出订单列表", "删除客户：乙", "修改订单：AD20250305001", "新增客户：甲"}},
        {{{"from", "2025-03-05"}, {"to", "2025-03-05"}},
         V{"用户登录：admin2", "删除客户：乙", "修改订单：AD20250305001"}},
        {{{"from", "2025-03-06"}}, V{"导出订单列表"}},
        {{{"to", "2025-03-04"}}, V{"新增客户：甲"}},
        {{{"actionType", "全部"}, {"to", "2025-03-04"}}, V{"新增客户：甲"}},
        {{{"actionType", "删除"}}, V{"删除客户：乙"}},
        {{{"operator", "  boss "}}, V{"修改订单：AD20250305001", "新增客户：甲"}},
        {{{"operator", "dmin"}, {"actionType", "登录"}}, V{"用户登录：admin2"}},
        {{{"keyword", " 客户 "}}, V{"删除客户：乙", "新增客户：甲"}},
        {{{"keyword", "客户"}, {"operator", "clerk"}, {"from", "2025-03-05"}}, V{"删除客户：乙"}},
        {{{"keyword", "' OR 1=1 --"}}, V{}},
        {{{"actionType", "新增' OR '1'='1"}}, V{}},
        {{{"limit", 2}}, V{"用户登录：admin2", "导出订单列表"}},
        {{{"limit", -5}, {"actionType", "修改"}}, V{"修改订单：AD20250305001"}},
    };
    for (const auto& c : cases) EXPECT_EQ(list(c.filter), c.want) << c.filter.dump();
}

TEST_F(LogListing, RowsCarryEveryField) {
    auto rows = t.ok("ListLogs", json::array({{{"actionType", "删除"}}}));
    ASSERT_EQ(rows.size(), 1u);
    // The row was the third one inserted, so an id of 3 also shows that signing in wrote no log
    // row before it.
    EXPECT_EQ(rows[0]["id"].get<int64_t>(), 3);
    EXPECT_EQ(rows[0]["createdAt"], "2025-03-05 23:59:59");
    EXPECT_EQ(rows[0]["operator"], "clerk");
    EXPECT_EQ(rows[0]["actionType"], "删除");
    EXPECT_EQ(rows[0]["result"], "成功");
}

// The limit of 1000 is a default and not a ceiling: 0 falls back to it, while 1500 returns all
// 1200 + 5 = 1205 rows. With the newest first, the default list runs from bulk 1200 down to bulk
// 201.
TEST_F(LogListing, WithoutALimitAtMostAThousandNewestRows) {
    t.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 1200) "
           "INSERT INTO logs(created_at, operator, action_type, content, result) "
           "SELECT '2025-03-07 10:00:00', 'boss', '新增', 'bulk ' || i, '成功' FROM n");
    auto rows = t.ok("ListLogs", json::array({{{"limit", 0}}}));
    ASSERT_EQ(rows.size(), 1000u);
    EXPECT_EQ(rows[0]["content"], "bulk 1200");
    EXPECT_EQ(rows[999]["content"], "bulk 201");
    EXPECT_EQ(t.ok("ListLogs", json::array({{{"limit", 1500}}})).size(), 1205u);
}

// An empty log gives an empty text as its oldest time. The oldest row is found by time and not by
// id, since the earlier one is added second. Without a retention setting the answer falls back to
// 3.
TEST(LogInfo, EmptyLogThenCountsAndOldest) {
    TestApp t;
    EXPECT_EQ(t.ok("GetLogInfo"), json({{"total", 0}, {"oldest", ""}, {"retentionMonths", 3}}));
    addLog(t, "2025-03-05 10:00:00");
    addLog(t, "2025-03-04 08:00:00");
    t.exec("UPDATE settings SET value='6' WHERE key='log_retention_months'");
    EXPECT_EQ(t.ok("GetLogInfo"), json({{"total", 2}, {"oldest", "2025-03-04 08:00:00"}, {"retentionMonths", 6}}));
    t.exec("DELETE FROM settings WHERE key='log_retention_months'");
    EXPECT_EQ(t.ok("GetLogInfo")["retentionMonths"], 3);
}

TEST(LogInfo, ActionTypesAreFixed) {
    TestApp t;
    EXPECT_EQ(t.ok("LogActionTypes"), json({"登录", "新增", "修改", "删除", "导出", "导入"}));
}

// A name passed by the caller wins even during a session; otherwise the session's user is taken,
// and without a session the operator is empty.
TEST(Audit, OperatorComesFromTheCallerThenTheSession) {
    FixedClock clock("2025-03-05 10:00:00");
    TestApp t;
    t->audit("导出", "无人");
    t.signInAs("boss");
    // With a display name that differs from the user name, the expected boss shows that the log
    // records the user name.
    t.exec("UPDATE users SET display_name='王老板'");
    t->audit("导出", "会话");
    t->audit("登录", "指名", "失败", "typed");
    EXPECT_EQ(t.text("SELECT group_concat(content || '|' || operator || '|' || result || '|' || created_at, ';') "
                     "FROM (SELECT * FROM logs ORDER BY id) AS l"),
              "无人||成功|2025-03-05 10:00:00;会话|boss|成功|2025-03-05 10:00:00;指名|typed|失败|2025-03-05 10:00:00");
}

TEST(Audit, AFailedLogWriteNeverFailsTheChange) {
    TestApp t;
    t.signInAs("boss");
    // Makes every insert into logs fail, so the save below has to succeed without its log row.
    t.refuse("no_logs", "BEFORE INSERT ON logs", "disk full");
    auto r = t.ok("SaveUser", json::array({{{"username", "clerk"}, {"password", "secret1"}, {"role", "user"}}}));
    EXPECT_TRUE(r["ok"].get<bool>());
    EXPECT_EQ(r["message"], "账号已创建");
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM users WHERE username='clerk'"), 1);
    // Confirms that the log write really was refused, without which the test would prove nothing.
    EXPECT_EQ(t.count("SELECT COUNT(1) FROM logs"), 0);
}

}  // namespace
}  // namespace hv::test
