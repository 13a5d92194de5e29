// The home screen's figures and reminders, called through the registry as the page calls them,
// on a fixed clock and on rows written straight into the store.
#include <fmt/format.h>

#include <map>
#include <optional>

#include "core/money.h"

#include "test_support.h"

namespace hv::test {
namespace {

constexpr const char* kNow = "2025-03-05 10:00:00";

struct OrderRowSpec {
    std::string no;
    std::string dueDate;
    double quote = 0;
    double paid = 0;  // one payment of this amount, dated 2025-01-10, when above 0
    std::string status = "未结款";
    std::string orderDate = "2025-01-02";
    std::string invoice = "未开票";
    int64_t customerId = 1;
};

// Inserts an order (and its one payment) directly; answers the order's id.
int64_t addOrder(TestApp& t, const OrderRowSpec& o) {
    auto c = t->db()->lock();
    auto id = c.insert(
        "INSERT INTO orders(order_no, order_date, customer_id, project_name, due_date, quote_amount, status, "
        "invoice_status, created_at, updated_at) VALUES(?,?,?,?,?,?,?,?,?,?)",
        o.no, o.orderDate, o.customerId, "项目" + o.no, o.dueDate, o.quote, o.status, o.invoice, kNow, kNow);
    EXPECT_TRUE(id.has_value()) << (id ? "" : id.error());
    if (o.paid != 0) {
        auto p = c.insert("INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES(?,?,?,?)", *id, o.paid,
                          "2025-01-10", kNow);
        EXPECT_TRUE(p.has_value());
    }
    return id.value_or(0);
}

void setReminderDays(TestApp& t, const std::string& v) { ASSERT_TRUE(t->store().SetSetting("reminder_days", v)); }

std::vector<std::string> reminderNos(const json& dash) {
    std::vector<std::string> out;
    for (const auto& r : dash["reminders"]) out.push_back(r["orderNo"]);
    return out;
}

TEST(Dashboard, RefusesASignedOutCaller) {
    TestApp t;
    auto r = t.call("GetDashboard");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "请先登录");
}

TEST(Dashboard, AnEmptyDatabaseAnswersZerosAndEmptyLists) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    auto d = t.ok("GetDashboard");
    EXPECT_EQ(d.dump(),
              R"({"todayOrders":0,"todayOrderAmount":0.0,"receivableTotal":0.0,"uninvoicedCount":0,)"
              R"("monthIncome":0.0,"monthExpense":0.0,"monthProfit":0.0,"customerCount":0,"materialCount":0,)"
              R"("reminders":[],"recentOrders":[]})");
}

TEST(Dashboard, ReminderWindowFollowsTheSetting) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    t.exec("INSERT INTO customers(id, name, created_at, updated_at) VALUES(1, '华联超市', '', '')");
    addOrder(t, {.no = "AHEAD3", .dueDate = "2025-03-08", .quote = 100, .paid = 40});
    addOrder(t, {.no = "TODAY", .dueDate = "2025-03-05", .quote = 50});
    addOrder(t, {.no = "OLD400", .dueDate = "2024-01-30", .quote = 80, .customerId = 99});
    addOrder(t, {.no = "LATER", .dueDate = "2025-03-20", .quote = 10});

    struct Case {
        const char* setting;
        std::vector<std::string> want;
    };
    for (const auto& c : {Case{"7", {"OLD400", "TODAY", "AHEAD3"}}, Case{"2", {"OLD400", "TODAY"}},
                          Case{"0", {"OLD400", "TODAY"}}, Case{"90", {"OLD400", "TODAY", "AHEAD3", "LATER"}},
                          Case{"abc", {"OLD400", "TODAY", "AHEAD3"}}}) {
        setReminderDays(t, c.setting);
        EXPECT_EQ(reminderNos(t.ok("GetDashboard")), c.want) << "reminder_days " << c.setting;
    }

    setReminderDays(t, "7");
    auto rs = t.ok("GetDashboard")["reminders"];
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(rs[0]["daysLeft"], -400);
    EXPECT_EQ(rs[0]["customerName"], "") << "a missing customer row reads as an empty name";
    EXPECT_EQ(rs[1]["daysLeft"], 0);
    const json ahead = rs[2];
    EXPECT_EQ(ahead.dump(), fmt::format(R"({{"orderId":{},"orderNo":"AHEAD3","customerName":"华联超市",)"
                                        R"("projectName":"项目AHEAD3","dueDate":"2025-03-08","daysLeft":3,)"
                                        R"("dueAmount":60.0,"status":"未结款"}})",
                                        ahead["orderId"].get<int64_t>()));
}

// The home screen's call: the full dashboard's answer with only its first reminders, in order,
// and the number of all of them; the window's other figures are the same.
TEST(Dashboard, TheBriefCarriesTheFirstRemindersAndTheirCount) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    t.exec("INSERT INTO customers(id, name, created_at, updated_at) VALUES(1, '华联超市', '', '')");
    for (int i = 0; i < 7; ++i)
        addOrder(t, {.no = fmt::format("R{}", i), .dueDate = fmt::format("2025-03-0{}", 1 + i % 5),
                     .quote = 100.0 + i, .paid = i % 2 ? 30.0 : 0.0, .orderDate = "2025-03-05"});
    addOrder(t, {.no = "PAID", .dueDate = "2025-03-01", .quote = 10, .paid = 10});
    const json full = t.ok("GetDashboard");
    const size_t all = full["reminders"].size();
    ASSERT_EQ(all, 7u);
    for (int64_t limit : {1, 3, 7, 8, 500}) {
        json want = full;
        want["reminders"] = json::array();
        for (size_t i = 0; i < all && i < static_cast<size_t>(limit); ++i) want["reminders"].push_back(full["reminders"][i]);
        want["reminderCount"] = all;
        EXPECT_EQ(t.ok("GetDashboardBrief", json::array({limit})).dump(), want.dump()) << limit;
    }
    for (int64_t limit : {0, -1, 501})
        EXPECT_EQ(t.call("GetDashboardBrief", json::array({limit})).error, "每页条数须在 1 到 500 之间") << limit;
    t.signOut();
    EXPECT_EQ(t.call("GetDashboardBrief", json::array({50})).error, "请先登录");
}

TEST(Dashboard, TheWindowEndsOnItsLastDayAcrossMonthAndYearEnds) {
    TestApp t;
    t.signInAs("boss");
    struct Case {
        const char* now;
        const char* setting;
        const char* lastIn;
        const char* firstOut;
    };
    for (const auto& c : {Case{"2025-02-26 08:00:00", "7", "2025-03-05", "2025-03-06"},
                          Case{"2024-12-30 23:59:59", "2", "2025-01-01", "2025-01-02"},
                          Case{"2024-02-28 10:00:00", "1", "2024-02-29", "2024-03-01"},
                          Case{"2025-03-05 10:00:00", "-2", "2025-03-04", "2025-03-05"},
                          Case{"2025-03-05 10:00:00", "99999999999", "2999-12-31", nullptr}}) {
        FixedClock clock(c.now);
        t.exec("DELETE FROM orders");
        setReminderDays(t, c.setting);
        addOrder(t, {.no = "IN", .dueDate = c.lastIn, .quote = 10});
        if (c.firstOut) addOrder(t, {.no = "OUT", .dueDate = c.firstOut, .quote = 10});
        EXPECT_EQ(reminderNos(t.ok("GetDashboard")), std::vector<std::string>{"IN"}) << c.now << " N=" << c.setting;
    }
}

TEST(Dashboard, OnlyOrdersThatStillOweAreReminded) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    addOrder(t, {.no = "SETTLED", .dueDate = "2025-03-01", .quote = 100, .status = "已结清"});
    addOrder(t, {.no = "PAIDUP", .dueDate = "2025-03-01", .quote = 100, .paid = 100, .status = "部分回款"});
    addOrder(t, {.no = "OVERPAID", .dueDate = "2025-03-01", .quote = 100, .paid = 130});
    addOrder(t, {.no = "HALFCENT", .dueDate = "2025-03-01", .quote = 0.004});
    addOrder(t, {.no = "ONECENT", .dueDate = "2025-03-02", .quote = 0.01});
    addOrder(t, {.no = "NODATE", .dueDate = "", .quote = 100});
    addOrder(t, {.no = "BADDATE", .dueDate = "2025/03/01", .quote = 100});
    addOrder(t, {.no = "TIMED", .dueDate = "2025-03-01 12:00:00", .quote = 100});
    addOrder(t, {.no = "NOSUCHDAY", .dueDate = "2025-02-30", .quote = 100});
    auto rs = t.ok("GetDashboard")["reminders"];
    EXPECT_EQ(reminderNos(t.ok("GetDashboard")), std::vector<std::string>{"ONECENT"});
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_DOUBLE_EQ(rs[0]["dueAmount"].get<double>(), 0.01);
}

// What one statement over the tables gives: each order's quote less the SQL sum of its payments.
double sqlReceivables(TestApp& t) {
    // SQLite's two-argument MAX is PostgreSQL's GREATEST; NOT INDEXED (the orders in id order) is
    // SQLite's alone, and the server reads a table this small in the order it was written.
    auto v = t->db()->lock().queryDouble(
        onServer() ? "SELECT COALESCE(SUM(GREATEST(due, 0)),0) FROM (SELECT o.quote_amount - COALESCE((SELECT "
                     "SUM(p.amount) FROM payments p WHERE p.order_id = o.id),0) AS due FROM orders o) AS d"
                   : "SELECT COALESCE(SUM(MAX(due, 0)),0) FROM (SELECT o.quote_amount - COALESCE((SELECT SUM(p.amount) "
                     "FROM payments p WHERE p.order_id = o.id),0) AS due FROM orders o NOT INDEXED)");
    EXPECT_TRUE(v && *v);
    return v && *v ? **v : -1;
}

double sqlDue(TestApp& t, int64_t orderId) {
    auto v = t->db()->lock().queryDouble(
        "SELECT o.quote_amount - COALESCE((SELECT SUM(p.amount) FROM payments p WHERE p.order_id = o.id),0) "
        "FROM orders o WHERE o.id = ?",
        orderId);
    EXPECT_TRUE(v && *v);
    return v && *v ? **v : -1;
}

void addPayments(TestApp& t, const std::string& orderKey, const std::vector<double>& amounts) {
    auto c = t->db()->lock();
    for (double a : amounts) {
        // The key goes in as SQL text so that odd stored keys (text, fractions) can be written too.
        auto r = c.exec("INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES(" + orderKey + ",?,?,?)", a,
                        "2025-02-01", kNow);
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    }
}

// Paid sums are read in one pass and merged with the orders; every figure must stay what a sum
// of each order's payments in SQL gives, to the last bit where a due amount sits on a half cent.
TEST(Dashboard, DueAmountsAgreeWithSummingEachOrdersPaymentsInSql) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    struct Case {
        std::string no;
        double quote;
        std::vector<double> payments;  // in the order entered
        std::string status = "部分回款";
        std::optional<double> listedWith;  // the reminder's due amount; none when not reminded
    };
    const std::vector<Case> cases = {
        {"NOPAY", 100, {}, "未结款", 100},
        {"SEVERAL", 100, {30, 20.5, 0.25}, "部分回款", 49.25},
        // Entered in this order the amounts add up to leave 0.015 and round to 0.02; added in the
        // index's order (smallest first) they leave a hair under it, which rounds to 0.01.
        {"HALFCENT", 2.952, {2.817, 0.034, 0.086}, "部分回款", 0.01},
        {"PAIDUP", 50, {25, 25}, "部分回款", std::nullopt},
        {"OVERPAID", 100, {60, 70}, "部分回款", std::nullopt},
        {"OWES0.004", 0.004, {}, "未结款", std::nullopt},
        {"OWES0.005", 0.005, {}, "未结款", 0.01},
        {"OWES0.006", 0.006, {}, "未结款", 0.01},
        {"SETTLED", 80, {10}, "已结清", std::nullopt},  // still owes 70 to the receivables
    };
    std::vector<int64_t> ids;
    for (const auto& c : cases) {
        ids.push_back(addOrder(t, {.no = c.no, .dueDate = "2025-03-01", .quote = c.quote, .status = c.status}));
        addPayments(t, std::to_string(ids.back()), c.payments);
    }
    // Payments that belong to no order: a deleted one, and keys no order id equals (a text and a
    // fraction only SQLite's loose typing stores; a server's integer column refuses or rounds them).
    addPayments(t, "9999", {500});
    if (!onServer()) {
        addPayments(t, fmt::format("'{}x'", ids[0]), {7});
        addPayments(t, fmt::format("{}.5", ids[0]), {9});
    }

    auto d = t.ok("GetDashboard");
    EXPECT_DOUBLE_EQ(d["receivableTotal"].get<double>(), RoundMoney(sqlReceivables(t)));
    // 100 + 49.25 + a hair under 0.015 + 0.015 + 70; nothing from the paid-up and overpaid orders.
    EXPECT_DOUBLE_EQ(d["receivableTotal"].get<double>(), 219.28);

    std::map<std::string, double> listed;
    for (const auto& r : d["reminders"]) listed[r["orderNo"]] = r["dueAmount"];
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.no);
        ASSERT_EQ(listed.contains(c.no), c.listedWith.has_value());
        if (!c.listedWith) continue;
        EXPECT_DOUBLE_EQ(listed[c.no], RoundMoney(sqlDue(t, ids[i])));
        EXPECT_DOUBLE_EQ(listed[c.no], *c.listedWith);
    }
}

// The total is added order by order in id order: these four quotes total 16.115 in that order
// and a hair less added the other way round, which rounds to 16.11.
TEST(Dashboard, ReceivablesAddTheOrdersInIdOrder) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    const double quotes[] = {2.595, 7.057, 6.448, 0.015};
    // Customers numbered against the order ids, so an index by customer would give the reverse order.
    for (int i = 0; i < 4; ++i) addOrder(t, {.no = fmt::format("R{}", i), .quote = quotes[i], .customerId = 4 - i});
    auto d = t.ok("GetDashboard");
    EXPECT_DOUBLE_EQ(d["receivableTotal"].get<double>(), RoundMoney(sqlReceivables(t)));
    EXPECT_DOUBLE_EQ(d["receivableTotal"].get<double>(), 16.12);
}

TEST(Dashboard, FiguresComeFromTheirOwnRows) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    t.exec(R"(
        INSERT INTO customers(name, created_at, updated_at) VALUES('甲', '', ''), ('乙', '', '');
        INSERT INTO materials(name, created_at, updated_at) VALUES('铝板', '', ''), ('灯箱布', '', ''), ('LED', '', '');
    )");
    // Today's two orders; an overpaid one must not lower the receivables; a settled one is not uninvoiced.
    addOrder(t, {.no = "T1", .quote = 100.125, .orderDate = "2025-03-05"});
    addOrder(t, {.no = "T2", .quote = 200, .paid = 50, .orderDate = "2025-03-05", .invoice = "已开票"});
    addOrder(t, {.no = "OVER", .quote = 100, .paid = 300});
    addOrder(t, {.no = "DONE", .quote = 70, .status = "已结清"});
    // This month's money: a payment on an old order counts by its own date; a salary sheet by its month.
    t.exec(R"(
        INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES(3, 500, '2025-03-02', '2025-03-02 09:00:00');
        INSERT INTO payments(order_id, amount, pay_date, created_at) VALUES(3, 999, '2025-02-28', '2025-03-01 09:00:00');
        INSERT INTO incomes(name, amount, income_date, created_at) VALUES('废料', 20.5, '2025-03-31', '');
        INSERT INTO expenses(type, amount, expense_date, created_at) VALUES('房租', 300, '2025-03-01', '');
        INSERT INTO expenses(type, amount, expense_date, created_at) VALUES('物料采购', 900, '2025-03-15', '');
        INSERT INTO expenses(type, amount, expense_date, created_at) VALUES('房租', 5000, '2025-04-01', '');
        INSERT INTO salaries(employee_name, month, actual_salary, created_at) VALUES('王五', '2025-03', 1000, '2025-04-02 10:00:00');
        INSERT INTO salaries(employee_name, month, actual_salary, created_at) VALUES('王五', '2025-02', 7777, '2025-03-02 10:00:00');
    )");
    auto d = t.ok("GetDashboard");
    EXPECT_EQ(d["todayOrders"], 2);
    EXPECT_DOUBLE_EQ(d["todayOrderAmount"].get<double>(), 300.13);
    // T1 100.125 + T2 150 + DONE 70 (the settled flag does not matter to the sum); OVER adds 0.
    EXPECT_DOUBLE_EQ(d["receivableTotal"].get<double>(), 320.13);
    EXPECT_EQ(d["uninvoicedCount"], 2) << "T1 and OVER; T2 is invoiced and DONE settled";
    EXPECT_EQ(d["customerCount"], 2);
    EXPECT_EQ(d["materialCount"], 3);
    EXPECT_DOUBLE_EQ(d["monthIncome"].get<double>(), 520.5);
    EXPECT_DOUBLE_EQ(d["monthExpense"].get<double>(), 2200);
    EXPECT_DOUBLE_EQ(d["monthProfit"].get<double>(), -1679.5);
}

TEST(Dashboard, ProfitIsTakenFromTheRoundedMonthFigures) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    t.exec(R"(
        INSERT INTO incomes(name, amount, income_date, created_at) VALUES('零星', 0.006, '2025-03-03', '');
        INSERT INTO expenses(type, amount, expense_date, created_at) VALUES('杂费', 0.004, '2025-03-03', '');
    )");
    auto d = t.ok("GetDashboard");
    EXPECT_DOUBLE_EQ(d["monthIncome"].get<double>(), 0.01);
    EXPECT_DOUBLE_EQ(d["monthExpense"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(d["monthProfit"].get<double>(), 0.01);
}

TEST(Dashboard, RecentOrdersAreTheSixLatest) {
    FixedClock clock(kNow);
    TestApp t;
    t.signInAs("boss");
    for (int i = 1; i <= 7; ++i) addOrder(t, {.no = fmt::format("AD2025030{}", i), .quote = 10.0 * i});
    auto recent = t.ok("GetDashboard")["recentOrders"];
    std::vector<std::string> nos;
    for (const auto& o : recent) nos.push_back(o["orderNo"]);
    EXPECT_EQ(nos, (std::vector<std::string>{"AD20250307", "AD20250306", "AD20250305", "AD20250304", "AD20250303",
                                             "AD20250302"}));
}

}  // namespace
}  // namespace hv::test
