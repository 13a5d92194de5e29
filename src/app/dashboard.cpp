// The home screen's figures, gathered fresh on every call. A figure whose query fails reads 0 and
// a failing list is empty: the dashboard always answers once the user is signed in.
#include <algorithm>

#include "app/app.h"
#include "core/money.h"

namespace hv {

namespace {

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

// Unsettled orders with an agreed payment date that are due within `days` days, or overdue
// however long ago, most overdue first. Nothing or less than nothing owed is not a reminder.
std::vector<ReminderItem> reminders(Conn& c, const LocalTime& now, int64_t days) {
    const std::string today = FormatDate(now);
    // Overdue orders show whatever the window, even one set below zero by hand.
    days = std::max<int64_t>(days, -1);
    // Orders due after the window's last day never show, so SQL leaves them out before summing
    // their payments: a plain date compares as text like the date, and any other text is
    // skipped below anyway. An absurd window is left unbounded.
    std::string lastDay = "9999-99-99";
    if (days >= -36600 && days <= 36600) {
        LocalTime last = now;
        last.day += static_cast<int>(days);
        lastDay = FormatDate(NormaliseLocal(last));
    }
    Stmt s = c.query(
        "SELECT o.id, o.order_no, COALESCE(c.name,''), o.project_name, o.due_date, "
        "o.quote_amount - COALESCE((SELECT SUM(p.amount) FROM payments p WHERE p.order_id = o.id),0), o.status "
        "FROM orders o LEFT JOIN customers c ON c.id = o.customer_id "
        "WHERE o.due_date <> '' AND o.status <> '已结清' AND o.due_date <= ? ORDER BY o.due_date ASC",
        lastDay);
    std::vector<ReminderItem> out;
    while (s.step()) {
        ReminderItem r{s.i64(0), s.text(1), s.text(2), s.text(3), s.text(4), 0, RoundMoney(s.dbl(5)), s.text(6)};
        if (r.dueAmount <= kMoneyTolerance) continue;
        // Only a plain date counts; counting whole calendar days keeps a daylight-saving change
        // from shortening a day to 23 hours and the reminder by one.
        if (r.dueDate.size() != 10) continue;
        auto left = DaysBetween(today, r.dueDate);
        if (!left) continue;
        r.daysLeft = *left;
        if (r.daysLeft <= days) out.push_back(std::move(r));
    }
    if (!s.ok()) return {};
    return out;
}

}  // namespace

Result<Dashboard> App::GetDashboard() {
    if (auto denied = requireLogin()) return Err(*denied);
    const LocalTime now = ClockNow();
    const std::string today = FormatDate(now);
    const std::string month = FormatMonth(now);
    Dashboard out;
    auto d = db();
    if (!d) return out;
    {
        auto c = d->lock();
        {
            Stmt s = c.query("SELECT COUNT(1), COALESCE(SUM(quote_amount),0) FROM orders WHERE order_date = ?", today);
            if (s.step()) {
                out.todayOrders = s.i64(0);
                out.todayOrderAmount = RoundMoney(s.dbl(1));
            }
            if (!s.ok()) out.todayOrders = 0, out.todayOrderAmount = 0;
        }
        // Each order's positive due amount. MAX reads the paid sum once per order (a CASE would
        // repeat the subquery), and walking the orders in id order keeps the payment lookups
        // in index order, several times faster than the narrower index the planner would pick.
        out.receivableTotal = RoundMoney(numberOrZero(
            c,
            "SELECT COALESCE(SUM(MAX(due, 0)),0) FROM (SELECT o.quote_amount - "
            "COALESCE((SELECT SUM(p.amount) FROM payments p WHERE p.order_id = o.id),0) AS due FROM orders o NOT INDEXED)"));
        out.uninvoicedCount =
            countOrZero(c, "SELECT COUNT(1) FROM orders WHERE invoice_status = '未开票' AND status <> '已结清'");
        out.customerCount = countOrZero(c, "SELECT COUNT(1) FROM customers");
        out.materialCount = countOrZero(c, "SELECT COUNT(1) FROM materials");

        const double payments =
            numberOrZero(c, "SELECT COALESCE(SUM(amount),0) FROM payments WHERE substr(pay_date,1,7) = ?", month);
        const double incomes =
            numberOrZero(c, "SELECT COALESCE(SUM(amount),0) FROM incomes WHERE substr(income_date,1,7) = ?", month);
        const double expenses =
            numberOrZero(c, "SELECT COALESCE(SUM(amount),0) FROM expenses WHERE substr(expense_date,1,7) = ?", month);
        const double salaries =
            numberOrZero(c, "SELECT COALESCE(SUM(actual_salary),0) FROM salaries WHERE month = ?", month);
        out.monthIncome = RoundMoney(payments + incomes);
        out.monthExpense = RoundMoney(expenses + salaries);
        out.monthProfit = RoundMoney(out.monthIncome - out.monthExpense);

        out.reminders = reminders(c, now, store_.GetSettingInt("reminder_days", 7));
    }
    OrderFilter all;
    if (auto recent = listOrders(all, 6)) out.recentOrders = std::move(*recent);
    return out;
}

}  // namespace hv
