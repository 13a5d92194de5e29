// The year at a glance: twelve months of income, expense and profit in one call, each month
// agreeing with that month's finance overview.
#include "test_support.h"

namespace hv::test {
namespace {

// The day lies in February 2025, so a request without a month resolves to 2025-02 and its twelve
// months start at 2024-03. Moving this into another month breaks the bounds expected in the
// empty-month test.
constexpr const char* kNow = "2025-02-10 09:00:00";

// Rows spread over a year that crosses a new year, with the month edges, a row just outside the
// twelve months, a date text with more after the month, and parts that round away on their own.
constexpr const char* kBooks = R"(
    INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES(1, 100, '2024-03-01', '');
    INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES(1, 50.25, '2024-03-31', '');
    INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES(1, 999, '2024-02-29', '');
    INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES(2, 0.004, '2024-07-15', '');
    INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES(2, 800, '2025-02-01', '');
    INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES(2, 70, '2025-03-01', '');
    INSERT INTO incomes(name, amount, income_date, created_at) VALUES('废料', 0.004, '2024-07-20', '');
    INSERT INTO incomes(name, amount, income_date, created_at) VALUES('租赁', 200, '2024-12-31 18:00', '');
    INSERT INTO expenses(type, amount, expense_date, created_at) VALUES('物料采购', 300, '2024-03-02', '');
    INSERT INTO expenses(type, amount, expense_date, created_at) VALUES('房租', 1500, '2024-12-01', '');
    INSERT INTO expenses(type, amount, expense_date, created_at) VALUES('杂费', 0.004, '2024-07-02', '');
    INSERT INTO expenses(type, amount, expense_date, created_at) VALUES('物料采购', 0.004, '2024-07-03', '');
    INSERT INTO expenses(type, amount, expense_date, created_at) VALUES('运费', 12.5, '2025-01-31', '');
    INSERT INTO salaries(employee_name, month, actual_salary, created_at) VALUES('王五', '2025-01', 6000.5, '2025-02-01');
    INSERT INTO salaries(employee_name, month, actual_salary, created_at) VALUES('李四', '2024-02', 5000, '');
)";

// Checks the figures twice: against GetFinanceOverview month by month, then against a table worked
// by hand, which also catches a mistake both operations share.
TEST(YearOverview, EveryMonthHasItsFinanceOverviewFigures) {
    // Declared before the TestApp, so it is destroyed after it and the app runs on the fixed clock
    // for its whole life.
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    t.exec(kBooks);

    // The argument names the last of the twelve months, not the first.
    auto y = t.ok("GetYearOverview", json::array({"2025-02"}));
    EXPECT_EQ(y["firstMonth"], "2024-03");
    EXPECT_EQ(y["lastMonth"], "2025-02");
    // Has to be an ASSERT: the loop over the hand-worked table indexes months 0 to 11 and must not
    // run on a shorter array.
    ASSERT_EQ(y["months"].size(), 12u);
    for (const json& m : y["months"]) {
        auto o = t.ok("GetFinanceOverview", json::array({m["month"]}));
        EXPECT_EQ(m["income"], o["totalIncome"]) << m["month"];
        EXPECT_EQ(m["expense"], o["totalExpense"]) << m["month"];
        EXPECT_EQ(m["profit"], o["profit"]) << m["month"];
    }

    // The same months worked by hand, oldest first; months with nothing read 0.
    const std::vector<std::tuple<std::string, double, double, double>> want = {
        {"2024-03", 150.25, 300, -149.75}, {"2024-04", 0, 0, 0},     {"2024-05", 0, 0, 0},
        {"2024-06", 0, 0, 0},              {"2024-07", 0, 0, 0},     {"2024-08", 0, 0, 0},
        {"2024-09", 0, 0, 0},              {"2024-10", 0, 0, 0},     {"2024-11", 0, 0, 0},
        {"2024-12", 200, 1500, -1300},     {"2025-01", 0, 6013, -6013}, {"2025-02", 800, 0, 800},
    };
    // In January 2025 the expense is 12.5 freight plus the 6000.5 salary, 6013: a salary counts by
    // its month column, although that row was created in February. In July 2024 the two incomes of
    // 0.004 must give 0; added before rounding to cents, 0.008 would become 0.01.
    for (size_t i = 0; i < want.size(); ++i) {
        const auto& [month, income, expense, profit] = want[i];
        const json& m = y["months"][i];
        EXPECT_EQ(m["month"], month);
        EXPECT_DOUBLE_EQ(m["income"].get<double>(), income) << month;
        EXPECT_DOUBLE_EQ(m["expense"].get<double>(), expense) << month;
        EXPECT_DOUBLE_EQ(m["profit"].get<double>(), profit) << month;
    }
}

TEST(YearOverview, EmptyMonthIsThisMonthAndAnEmptyDatabaseIsTwelveZeroMonths) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    auto y = t.ok("GetYearOverview", json::array({""}));
    EXPECT_EQ(y["firstMonth"], "2024-03");
    EXPECT_EQ(y["lastMonth"], "2025-02");
    ASSERT_EQ(y["months"].size(), 12u);
    // Comparing the dumped text is stricter than comparing values: 0 equals 0.0 as a JSON number
    // but prints differently, and an extra key would show too. The month is copied from the
    // answer, so this loop doesn't check it.
    for (const json& m : y["months"])
        EXPECT_EQ(m.dump(), json({{"month", m["month"]}, {"income", 0.0}, {"expense", 0.0}, {"profit", 0.0}}).dump());

    // A January rolls back into the year before.
    auto jan = t.ok("GetYearOverview", json::array({"2026-01"}));
    // Eleven months before 2026-01 is 2025-02; index 10, next to last, is the December just before
    // the year changes.
    EXPECT_EQ(jan["firstMonth"], "2025-02");
    EXPECT_EQ(jan["months"][10]["month"], "2025-12");
}

TEST(YearOverview, RefusesMonthsNotWrittenYYYYMM) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    // Beyond months out of range and wrong lengths or separators, the list holds forms a lenient
    // number parser would take (a space or a plus sign among the digits), a year below 1000, and
    // digits that aren't ASCII.
    for (const char* bad : {"2025-13", "2025-00", "2025-3", "2025/03", "2025- 3", "+025-03", " 2025-03", "2025-03-01",
                            "二〇二五-03", "0999-12", "abcd-ef", "2025-0３"}) {
        EXPECT_EQ(t.call("GetYearOverview", json::array({bad})).error, "月份格式应为 YYYY-MM") << bad;
    }
    // The month asked for next is valid, so the refusal can only come from the missing sign-in.
    t.signOut();
    EXPECT_EQ(t.call("GetYearOverview", json::array({"2025-02"})).error, "请先登录");
}

}  // namespace
}  // namespace hv::test
