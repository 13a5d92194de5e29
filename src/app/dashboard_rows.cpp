#include "app/dashboard_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "app/order_payments.h"
#include "app/order_queries.h"
#include "app/orders_rows.h"
#include "app/paging.h"
#include "app/rows.h"
#include "core/money.h"
#include "store/store.h"

namespace hv {

namespace {

// A reminder's own columns; the customer's name is looked up afterwards, the days left counted.
const RowLayout<ReminderItem> kReminderColumns = {
    {"orderId", "o.id"},       {"orderNo", "o.order_no"},       {"projectName", "o.project_name"},
    {"dueDate", "o.due_date"}, {"dueAmount", "o.quote_amount"}, {"status", "o.status"},
};

template <class... A>
double numberOrZero(Conn& c, std::string_view sql, A&&... args) {
    auto v = c.queryDouble(sql, std::forward<A>(args)...);
    return v && *v ? **v : 0.0;
}

template <class... A>
int64_t countOrZero(Conn& c, std::string_view sql, A&&... args) {
    auto v = c.queryInt(sql, std::forward<A>(args)...);
    return v && *v ? **v : 0;
}

// The sum of `column` over the rows of `fromWhere` ("FROM table WHERE …" with one placeholder,
// the month). SQLite adds them in id order: the payments' month index lists one month in id
// order, the other tables are read whole. The server's form names that order.
double monthSum(Conn& c, const char* column, const char* fromWhere, const std::string& month) {
    const std::string sql = c.isServer() ? fmt::format("SELECT COALESCE(SUM({} ORDER BY id),0) {}", column, fromWhere)
                                         : fmt::format("SELECT COALESCE(SUM({}),0) {}", column, fromWhere);
    return numberOrZero(c, sql, month);
}

// Paid sums by order id, ascending; orders without payments are absent.
using PaidSums = std::vector<std::pair<int64_t, double>>;

// Every order's paid sum from one pass over the payments index, instead of one index search per
// order; the sums come out bit for bit as SQL's SUM(amount) of one order's payments.
std::optional<PaidSums> paidSums(Conn& c) {
    auto payments = OrderPayments::read(c);
    if (!payments) return std::nullopt;
    return payments->sums();
}

double paidOf(const PaidSums& paid, int64_t orderId) {
    auto it = std::lower_bound(paid.begin(), paid.end(), orderId,
                               [](const auto& p, int64_t id) { return p.first < id; });
    return it != paid.end() && it->first == orderId ? it->second : 0.0;
}

// The sum over all orders of any status of what each still owes (nothing for an overpaid one).
// Added in id order, one due amount at a time, exactly as SQL's SUM would over the orders table,
// so the total's last bits, and with them a total on a half cent, round as before.
std::optional<double> receivables(Conn& c, const PaidSums& paid) {
    Stmt s = c.query("SELECT id, quote_amount FROM orders ORDER BY id");
    double total = 0;
    auto next = paid.begin();
    while (s.step()) {
        const int64_t id = s.i64(0);
        // Both lists run in id order, so the payments of this order are at or after `next`.
        while (next != paid.end() && next->first < id) ++next;
        const double owed = s.dbl(1) - (next != paid.end() && next->first == id ? next->second : 0.0);
        if (owed > 0) total += owed;
    }
    if (!s.ok()) return std::nullopt;
    return total;
}

// receivables() on a server: the same differences added in the same order, each order's
// payments as paidSums adds them (smallest amount first), the orders in id order. Both orders
// come from sorted sub-selects, which PostgreSQL adds up in the order they come (see
// kServerPaidOfOrder; the aggregates' own ORDER BY took 1.7 times as long here).
constexpr const char* kServerReceivables =
    "SELECT COALESCE(SUM(t.owed), 0) FROM (SELECT o.id, o.quote_amount - COALESCE(pd.paid, 0) AS owed FROM orders o "
    "LEFT JOIN (SELECT s.order_id, SUM(s.amount) AS paid FROM (SELECT order_id, amount FROM payments ORDER BY "
    "order_id, amount) AS s GROUP BY s.order_id) AS pd ON pd.order_id = o.id ORDER BY o.id) AS t WHERE t.owed > 0";

// Customer names by id, ascending: one read of the register instead of one lookup per reminder.
std::vector<std::pair<int64_t, std::string>> customerNames(Conn& c) {
    std::vector<std::pair<int64_t, std::string>> out;
    Stmt s = c.query("SELECT id, COALESCE(name,'') FROM customers ORDER BY id");
    while (s.step()) out.emplace_back(s.i64(0), s.text(1));
    return out;
}

// Unsettled orders with an agreed payment date that are due within `days` days, or overdue
// however long ago, most overdue first. Nothing or less than nothing owed is not a reminder.
// `paid` is null on a server, whose statement carries each order's paid sum as a last column.
std::vector<ReminderItem> reminders(Conn& c, const LocalTime& now, int64_t days, const PaidSums* paid) {
    const std::string today = FormatDate(now);
    // Overdue orders show whatever the window, even one set below zero by hand.
    days = std::max<int64_t>(days, -1);
    // Orders due after the window's last day never show, so SQL leaves them out before anything
    // else is read: a plain date compares as text like the date, and any other text is skipped
    // below anyway.
    const std::string lastDay = reminderLastDay(now, days);
    // Orders of one due date stay in id order, as the due-date index gives them.
    // The customer's id follows the reminder's own columns; the due amount starts as the quote.
    static const std::string sql = "SELECT " + kReminderColumns.select() +
                                   ", o.customer_id FROM orders o WHERE o.due_date <> '' AND o.status <> '已结清' "
                                   "AND o.due_date <= ? ORDER BY o.due_date ASC, o.id ASC";
    // The server's form adds the order's paid sum (in SQLite's order of addition, as paidSums)
    // and leaves out there the orders that owe nothing, as the loop below does.
    static const std::string serverSql =
        "SELECT * FROM (SELECT " + kReminderColumns.select() + ", o.customer_id, " + std::string(kServerPaidOfOrder) +
        " AS paid FROM orders o WHERE o.due_date <> '' AND o.status <> '已结清' AND o.due_date <= ? OFFSET 0) AS r"
        " WHERE round_money(r.quote_amount - r.paid) > 0.005 ORDER BY r.due_date ASC, r.id ASC";
    const int customerCol = kReminderColumns.columns();
    Stmt s = c.query(paid ? sql : serverSql, lastDay);
    std::vector<ReminderItem> out;
    // Each kept row's customer id; none when the stored key is no whole number and so matches no row.
    std::vector<std::optional<int64_t>> customerOf;
    // Rows come grouped by due date, so each date is read once.
    std::string lastDate;
    std::optional<long> lastLeft;
    while (s.step()) {
        ReminderItem r;
        kReminderColumns.read(s, r);
        r.dueAmount = RoundMoney(r.dueAmount - (paid ? paidOf(*paid, r.orderId) : s.dbl(customerCol + 1)));
        if (r.dueAmount <= kMoneyTolerance) continue;
        // Only a plain date counts; counting whole calendar days keeps a daylight-saving change
        // from shortening a day to 23 hours and the reminder by one.
        if (r.dueDate.size() != 10) continue;
        if (r.dueDate != lastDate) lastDate = r.dueDate, lastLeft = DaysBetween(today, r.dueDate);
        if (!lastLeft) continue;
        r.daysLeft = *lastLeft;
        if (r.daysLeft > days) continue;
        out.push_back(std::move(r));
        const bool wholeKey = !s.isNull(customerCol) && static_cast<double>(s.i64(customerCol)) == s.dbl(customerCol);
        customerOf.push_back(wholeKey ? std::optional<int64_t>(s.i64(customerCol)) : std::nullopt);
    }
    if (!s.ok()) return {};
    if (out.empty()) return out;
    // A missing customer row reads as an empty name.
    const auto names = customerNames(c);
    for (size_t i = 0; i < out.size(); ++i) {
        if (!customerOf[i]) continue;
        auto it = std::lower_bound(names.begin(), names.end(), *customerOf[i],
                                   [](const auto& n, int64_t id) { return n.first < id; });
        if (it != names.end() && it->first == *customerOf[i]) out[i].customerName = it->second;
    }
    return out;
}

}  // namespace

std::string reminderLastDay(const LocalTime& now, int64_t days) {
    days = std::max<int64_t>(days, -1);
    // An absurd window is left unbounded.
    if (days < -36600 || days > 36600) return "9999-99-99";
    LocalTime last = now;
    last.day += static_cast<int>(days);
    return FormatDate(NormaliseLocal(last));
}

Dashboard dashboardFigures(Conn& c, const LocalTime& now) {
    const std::string today = FormatDate(now);
    const std::string month = FormatMonth(now);
    Dashboard out;
    {
        // SQLite adds the day's quotes as its order-date index lists them: in id order.
        Stmt s = c.query(c.isServer() ? "SELECT COUNT(1), COALESCE(SUM(quote_amount ORDER BY id),0) FROM orders "
                                        "WHERE order_date = ?"
                                      : "SELECT COUNT(1), COALESCE(SUM(quote_amount),0) FROM orders WHERE order_date = ?",
                         today);
        if (s.step()) {
            out.todayOrders = s.i64(0);
            out.todayOrderAmount = RoundMoney(s.dbl(1));
        }
        if (!s.ok()) out.todayOrders = 0, out.todayOrderAmount = 0;
    }
    // SQLite: the paid sums read once, serving both the receivables and the reminders. The server
    // adds them up itself rather than send every payment over the network.
    const auto paid = c.isServer() ? std::optional<PaidSums>() : paidSums(c);
    if (paid) out.receivableTotal = RoundMoney(receivables(c, *paid).value_or(0));
    if (c.isServer()) out.receivableTotal = RoundMoney(numberOrZero(c, kServerReceivables));
    out.uninvoicedCount =
        countOrZero(c, "SELECT COUNT(1) FROM orders WHERE invoice_status = '未开票' AND status <> '已结清'");
    out.customerCount = countOrZero(c, "SELECT COUNT(1) FROM customers");
    out.materialCount = countOrZero(c, "SELECT COUNT(1) FROM materials");

    // The month's sums, each added in id order (see monthSum).
    const double payments = monthSum(c, "amount", "FROM payments WHERE substr(pay_date,1,7) = ?", month);
    const double incomes = monthSum(c, "amount", "FROM incomes WHERE substr(income_date,1,7) = ?", month);
    const double expenses = monthSum(c, "amount", "FROM expenses WHERE substr(expense_date,1,7) = ?", month);
    const double salaries = monthSum(c, "actual_salary", "FROM salaries WHERE month = ?", month);
    out.monthIncome = RoundMoney(payments + incomes);
    out.monthExpense = RoundMoney(expenses + salaries);
    out.monthProfit = RoundMoney(out.monthIncome - out.monthExpense);

    if (paid || c.isServer()) out.reminders = reminders(c, now, readSettingInt(c, kReminderDaysKey), paid ? &*paid : nullptr);

    if (auto recent = listOrders(c, OrderFilter{}, 6)) out.recentOrders = std::move(*recent);
    return out;
}

}  // namespace hv
