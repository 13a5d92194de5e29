// The dashboard and the monthly books on the large database (100,000 orders, 300,000 payments,
// 20,000 expenses, topped up here to at least 2,000 salary sheets): the time of each call through
// the registry, of the App routine alone, and of the same SQL on the same connection with every
// column read, measured interleaved. The ratio registry / SQL (of the medians) is what the
// operation adds on top of SQLite.
#include <fmt/format.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/finance_rows.h"
#include "app/order_queries.h"
#include "bench.h"
#include "large_db.h"
#include "sql_baseline.h"
#include "store/clock.h"

namespace {

using namespace hv;
using namespace hv::bench;

// A floor, not an exact count: topUpSalaries adds only what is missing and leaves a database that
// already holds more as it is.
constexpr int kSalarySheets = 2000;
// A day inside the database's span, so the month figures and reminders have rows to find.
constexpr const char* kNow = "2025-06-15 10:00:00";
// The month of kNow. The twelve months written out for GetYearOverview end with it and the
// reminder cutoff below is counted from kNow, so a change to one of them means changing the
// others.
constexpr const char* kMonth = "2025-06";

// Expects three Stats in the order registry, App, raw SQL, and reads them without checking the
// size. The ratio divides the first by the third.
void print(const std::string& name, size_t rows, const std::vector<Stats>& s) {
    std::printf("%-44s %7zu %s %s %s %8s\n", name.c_str(), rows, FormatStats(s[0]).c_str(), FormatStats(s[1]).c_str(),
                FormatStats(s[2]).c_str(), FormatRatio(s[0], s[2]).c_str());
    // Shows the line as soon as it is measured, even when the output goes to a pipe and would be
    // held in a buffer.
    std::fflush(stdout);
}

// More salary sheets where the shared database has fewer, spread over its months.
void topUpSalaries(App& app) {
    auto c = app.db()->lock();
    auto have = c.queryInt("SELECT COUNT(1) FROM salaries");
    // Two layers to unwrap: the query may have failed, and it may have given no value. Either
    // counts as no sheets, and the loop then writes the full 2000.
    const int64_t n = have && *have ? **have : 0;
    // One transaction for the whole loop, so the inserts share a single commit.
    Transaction tx(c);
    // Starting at the present count makes the top-up exact: with 1200 sheets stored it adds 800,
    // and with 2000 or more it adds none.
    for (int64_t i = n; i < kSalarySheets; ++i) {
        // Walks 36 months from 2023-01 and starts over. For i = 29, 29 / 12 = 2 gives 2025 and 29
        // % 12 = 5 gives month 06, so kMonth gets a share of the added sheets.
        const std::string month = fmt::format("{:04d}-{:02d}", 2023 + (i / 12) % 3, 1 + i % 12);
        (void)c.insert(
            "INSERT INTO salaries(employee_id, employee_name, month, base_salary, commission, deduction, "
            "actual_salary, pay_status, remark, created_at) VALUES(0, '临时工', ?, 3000, 0, 0, 3000, '已发放', '', ?)",
            month, month + "-28 18:00:00");
    }
    (void)tx.commit();
}

// Runs on LargeApp's own copy of the database, so the added salary sheets stay out of the shared
// one. The clock is fixed before the first measurement and released at the end.
void financeBench() {
    LargeApp large;
    App& app = large.app();
    SetFixedClock(ParseDateTime(kNow));
    topUpSalaries(app);
    auto db = app.db();
    {
        // The braces give the connection back before the measuring starts, because the functions
        // timed below lock it themselves.
        auto c = db->lock();
        auto count = [&](const char* table) {
            auto v = c.queryInt(std::string("SELECT COUNT(1) FROM ") + table);
            return v && *v ? **v : 0;
        };
        // The casts make the argument match %lld on platforms where int64_t is long rather than
        // long long.
        std::printf("rows: orders %lld, payments %lld, expenses %lld, incomes %lld, salaries %lld; clock %s\n",
                    static_cast<long long>(count("orders")), static_cast<long long>(count("payments")),
                    static_cast<long long>(count("expenses")), static_cast<long long>(count("incomes")),
                    static_cast<long long>(count("salaries")), kNow);
    }
    std::printf("%-44s %7s %26s %26s %26s %8s\n", "operation: median (min–max) ms", "rows", "registry", "App only",
                "raw SQL", "ratio");
    // An odd number, so the median is a real sample, the eleventh of the sorted 21, and not a mean
    // of two.
    const int reps = 21;

    // The dashboard's statements, stepped bare in the order it runs them. The App adds merging
    // the paid sums into the receivables and the reminders, and the reminders' date arithmetic.
    const std::string reminderSql =
        "SELECT o.id, o.order_no, o.customer_id, o.project_name, o.due_date, o.quote_amount, o.status "
        "FROM orders o WHERE o.due_date <> '' AND o.status <> '已结清' AND o.due_date <= ? "
        "ORDER BY o.due_date ASC, o.id ASC";
    // The bound is the largest 64-bit integer, so it leaves out no integer order id.
    const std::string paidSql =
        "SELECT order_id, amount FROM payments WHERE order_id <= 9223372036854775807 ORDER BY order_id, amount";
    // Sorted by id as the payments are by order_id, so the two results can be merged in one walk
    // over both.
    const std::string quoteSql = "SELECT id, quote_amount FROM orders ORDER BY id";
    const std::string namesSql = "SELECT id, COALESCE(name,'') FROM customers ORDER BY id";
    const std::string uninvoicedSql =
        "SELECT COUNT(1) FROM orders WHERE invoice_status = '未开票' AND status <> '已结清'";
    // Holds the connection across the whole set of statements. The returned number is the sum of
    // the rows they gave, which the caller drops.
    auto dashboardSql = [&] {
        auto c = db->lock();
        // Taken from the fixed clock, so the statements are bound to the day and month of kNow.
        const std::string today = Today(), month = ThisMonth();
        size_t n = ReadEveryColumn(c, "SELECT COUNT(1), COALESCE(SUM(quote_amount),0) FROM orders WHERE order_date = ?",
                                   today);
        n += ReadEveryColumn(c, paidSql);
        n += ReadEveryColumn(c, quoteSql);
        n += ReadEveryColumn(c, uninvoicedSql);
        n += ReadEveryColumn(c, "SELECT COUNT(1) FROM customers");
        n += ReadEveryColumn(c, "SELECT COUNT(1) FROM materials");
        n += ReadEveryColumn(c, "SELECT COALESCE(SUM(amount),0) FROM payments WHERE substr(pay_date,1,7) = ?", month);
        n += ReadEveryColumn(c, "SELECT COALESCE(SUM(amount),0) FROM incomes WHERE substr(income_date,1,7) = ?", month);
        n += ReadEveryColumn(c, "SELECT COALESCE(SUM(amount),0) FROM expenses WHERE substr(expense_date,1,7) = ?", month);
        n += ReadEveryColumn(c, "SELECT COALESCE(SUM(actual_salary),0) FROM salaries WHERE month = ?", month);
        // Seven days after the date in kNow, written out by hand. Dates are stored as YYYY-MM-DD,
        // so comparing them as text compares them in time.
        n += ReadEveryColumn(c, reminderSql, "2025-06-22");
        n += ReadEveryColumn(c, namesSql);
        n += ReadEveryColumn(c, orderListQuery(OrderFilter{}, 6));
        return n;
    };
    {
        size_t reminders = 0;
        auto s = InterleavedMs(reps, {RegistryCall(app, "GetDashboard", "[]"),
                                      [&] {
                                          // Runs once per repetition, so the count printed below
                                          // is the one from the last run; a dashboard that fails
                                          // leaves it at 0.
                                          auto d = app.GetDashboard();
                                          reminders = d ? d->reminders.size() : 0;
                                      },
                                      [&] { (void)dashboardSql(); }});
        // The measurement is a statement of its own before this one because the name and the row
        // count both need the reminders it sets.
        print(fmt::format("GetDashboard ({} reminders)", reminders), reminders, s);
        // What the home screen asks for: the same figures with the first 50 reminders only.
        auto brief = InterleavedMs(reps, {RegistryCall(app, "GetDashboardBrief", "[50]"), [&] {
                                              (void)app.GetDashboardBrief(50);
                                          }});
        // Printed directly because print() needs three Stats and there are two here. The 50 is the
        // limit asked for, not a count of what came back.
        std::printf("%-44s %7d %s %s\n", "GetDashboardBrief (first 50 reminders)", 50, FormatStats(brief[0]).c_str(),
                    FormatStats(brief[1]).c_str());
        // Where the dashboard's time goes: its costlier statements, bare.
        auto part = [&](const char* name, const std::function<size_t(Conn&)>& fn) {
            size_t rows = 0;
            // Taking the lock is inside the timed function, as it is in dashboardSql, so the parts
            // compare with the whole. With a single function nothing is interleaved and [0] is its
            // only result.
            const Stats ms = InterleavedMs(reps, {[&] {
                auto c = db->lock();
                rows = fn(c);
            }})[0];
            // Two blank fields of 26 put the time under the raw SQL heading, and the indent of 2
            // plus 42 keeps the name column at 44.
            std::printf("  %-42s %7zu %26s %26s %s\n", name, rows, "", "", FormatStats(ms).c_str());
        };
        part("payments in order-id order", [&](Conn& c) { return ReadEveryColumn(c, paidSql); });
        part("quotes (orders in id order)", [&](Conn& c) { return ReadEveryColumn(c, quoteSql); });
        // What the receivables cost as one statement, a sum per order looked up in the index.
        part("  for comparison: receivables in one SQL", [](Conn& c) {
            // MAX with two arguments works on each row: an order quoted at 100 and paid 110 has a
            // due of -10 and counts as 0, so an overpaid order does not reduce what others owe.
            // NOT INDEXED makes SQLite scan the orders table itself instead of going through one
            // of its indexes.
            return ReadEveryColumn(c, 
                "SELECT COALESCE(SUM(MAX(due, 0)),0) FROM (SELECT o.quote_amount - COALESCE((SELECT SUM(p.amount) "
                "FROM payments p WHERE p.order_id = o.id),0) AS due FROM orders o NOT INDEXED)");
        });
        part("reminder candidates", [&](Conn& c) { return ReadEveryColumn(c, reminderSql, "2025-06-22"); });
        part("customer names", [&](Conn& c) { return ReadEveryColumn(c, namesSql); });
        part("uninvoiced count", [&](Conn& c) { return ReadEveryColumn(c, uninvoicedSql); });
        part("recent orders (listing, limit 6)",
             [](Conn& c) { return ReadEveryColumn(c, orderListQuery(OrderFilter{}, 6)); });
    }

    // The five sums behind one month. Expenses are read twice, once for 物料采购 and once for the
    // other types.
    auto overviewSql = [&](const std::string& month) {
        auto c = db->lock();
        size_t n = ReadEveryColumn(c, "SELECT COALESCE(SUM(amount),0) FROM payments WHERE substr(pay_date,1,7) = ?", month);
        n += ReadEveryColumn(c, "SELECT COALESCE(SUM(amount),0) FROM incomes WHERE substr(income_date,1,7) = ?", month);
        // The builder in large_db.cpp writes no expense of this type, so on its rows this sum is 0
        // and the next statement takes the month's expenses.
        n += ReadEveryColumn(c, 
            "SELECT COALESCE(SUM(amount),0) FROM expenses WHERE substr(expense_date,1,7) = ? AND type = '物料采购'",
            month);
        n += ReadEveryColumn(c, 
            "SELECT COALESCE(SUM(amount),0) FROM expenses WHERE substr(expense_date,1,7) = ? AND type <> '物料采购'",
            month);
        n += ReadEveryColumn(c, "SELECT COALESCE(SUM(actual_salary),0) FROM salaries WHERE month = ?", month);
        return n;
    };
    print(std::string("GetFinanceOverview ") + kMonth, 1,
          InterleavedMs(reps, {RegistryCall(app, "GetFinanceOverview", fmt::format(R"(["{}"])", kMonth)),
                               [&] { (void)app.GetFinanceOverview(kMonth); }, [&] { (void)overviewSql(kMonth); }}));

    // The dashboard's chart: twelve months of the overview in one call, one grouped pass per table.
    {
        // The element type is the one BoundQuery takes for its arguments, so the list can be
        // handed over as it is.
        std::vector<std::variant<int64_t, std::string>> months;
        // Six months of 2024 and six of 2025, 2024-07 to 2025-06, the year that ends with kMonth.
        for (int m = 7; m <= 12; ++m) months.emplace_back(fmt::format("2024-{:02d}", m));
        for (int m = 1; m <= 6; ++m) months.emplace_back(fmt::format("2025-{:02d}", m));
        // One placeholder for each month: the opening one plus eleven from the loop. The count has
        // to equal months.size(), since the same list is bound to it.
        std::string in = "(?";
        for (size_t i = 1; i < months.size(); ++i) in += ",?";
        in += ") GROUP BY 1";
        // GROUP BY 1 groups by the first column, the month. A month without rows gives no row
        // here, where the single-month statements give a 0.
        const std::vector<std::string> yearSql = {
            "SELECT substr(pay_date,1,7), SUM(amount) FROM payments WHERE substr(pay_date,1,7) IN " + in,
            "SELECT substr(income_date,1,7), SUM(amount) FROM incomes WHERE substr(income_date,1,7) IN " + in,
            "SELECT substr(expense_date,1,7), SUM(amount) FROM expenses WHERE type = '物料采购' AND "
            "substr(expense_date,1,7) IN " + in,
            "SELECT substr(expense_date,1,7), SUM(amount) FROM expenses WHERE type <> '物料采购' AND "
            "substr(expense_date,1,7) IN " + in,
            "SELECT month, SUM(actual_salary) FROM salaries WHERE month IN " + in,
        };
        print(std::string("GetYearOverview ") + kMonth + " (12 months)", 12,
              InterleavedMs(reps, {RegistryCall(app, "GetYearOverview", fmt::format(R"(["{}"])", kMonth)),
                                   [&] { (void)app.GetYearOverview(kMonth); },
                                   [&] {
                                       auto c = db->lock();
                                       // The five statements differ in table and condition but
                                       // bind the same twelve months.
                                       for (const auto& sql : yearSql) (void)ReadEveryColumn(c, BoundQuery{sql, months});
                                   }}));
    }

    // WHERE 1=1 lets the month condition be appended with AND or left out. The LEFT JOIN keeps
    // expenses that belong to no order, with empty text for the order's number and project.
    const std::string expenseSql =
        "SELECT e.id, e.type, e.order_id, COALESCE(o.order_no,''), COALESCE(o.project_name,''), e.amount, "
        "e.expense_date, e.remark, e.created_by, e.created_at FROM expenses e LEFT JOIN orders o ON o.id = "
        "e.order_id WHERE 1=1";
    // An empty month means no month filter, so each listing is timed for one month and then for
    // the whole table.
    for (const char* month : {kMonth, ""}) {
        size_t rows = 0;
        auto s = InterleavedMs(
            reps, {RegistryCall(app, "ListExpenses", fmt::format(R"(["{}", ""])", month)),
                   [&] {
                       auto c = db->lock();
                       // A failed listing counts as zero rows, which shows in the printed line.
                       rows = listExpenses(c, month, "").value_or(std::vector<Expense>{}).size();
                   }, [&] {
            auto c = db->lock();
            if (*month)
                (void)ReadEveryColumn(c, expenseSql + " AND substr(e.expense_date,1,7) = ? ORDER BY e.id DESC", month);
            else
                (void)ReadEveryColumn(c, expenseSql + " ORDER BY e.id DESC");
        }});
        print(fmt::format("ListExpenses, month '{}'", month), rows, s);
    }
    for (const char* month : {kMonth, ""}) {
        size_t rows = 0;
        auto s = InterleavedMs(
            reps, {RegistryCall(app, "ListSalaries", fmt::format(R"(["{}"])", month)),
                   [&] {
                       auto c = db->lock();
                       rows = listSalaries(c, month).value_or(std::vector<Salary>{}).size();
                   }, [&] {
            auto c = db->lock();
            const std::string q =
                "SELECT id, employee_id, employee_name, month, base_salary, commission, deduction, actual_salary, "
                "pay_status, remark, created_at FROM salaries WHERE 1=1";
            // Salaries store the month itself as YYYY-MM, so it is compared whole, without the
            // substr that the dated tables need.
            if (*month)
                (void)ReadEveryColumn(c, q + " AND month = ? ORDER BY id DESC", month);
            else
                (void)ReadEveryColumn(c, q + " ORDER BY id DESC");
        }});
        print(fmt::format("ListSalaries, month '{}'", month), rows, s);
    }
    // Sections run one after another in the same process, so the clock is released here to keep
    // the fixed day out of the next one.
    SetFixedClock(std::nullopt);
}

}  // namespace

HV_BENCH_SECTION("finance", financeBench);
