// Paged reading of the order, receivables and payment listings, and the type-ahead searches.
// Each page selects the ids of its slice first (an index walk that reads no other column), then
// the full rows of only those ids, and the count and totals in one aggregate query.
#include "app/paging.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cmath>

#include "app/app.h"
#include "app/order_queries.h"
#include "app/orders_rows.h"
#include "core/money.h"
#include "core/text.h"
#include "core/vocab.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace hv {

namespace {

void roundMoneySql(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    sqlite3_result_double(ctx, RoundMoney(sqlite3_value_double(argv[0])));
}

// The " WHERE …" part of a listing built on `statement`, without its ordering and limit.
std::string conditionsOf(const BoundQuery& q, std::string_view statement, std::string_view ordering) {
    std::string where = q.sql.substr(statement.size());
    return where.substr(0, where.rfind(ordering));
}

constexpr std::string_view kOrderIds = "SELECT o.id FROM orders o LEFT JOIN customers c ON c.id = o.customer_id";
constexpr std::string_view kPaidOf = kPaidOfOrder;

// Each order's paid sum and what it still owes, in the two dialects:
//   SQLite      a sub-select where the sum is used (kPaidOf), the owed amount worked out in place
//   PostgreSQL  columns of a lateral join, pd.paid and pd.owed (kPaidJoin). The server's
//               round_money is SQL written into the statement where it is called, but only
//               around a plain column: around a sub-select or a longer expression it runs as a
//               function call per row (and the sub-select once for each use of the rounded sum).
//               OFFSET 0 keeps the join's columns columns. A page of receivables or the totals of
//               the order list cost a third to a half as much this way. The sum adds in SQLite's
//               order, from a sorted sub-select as kServerPaidOfOrder.
constexpr std::string_view kPaidJoin =
    " CROSS JOIN LATERAL (SELECT s.paid, round_money(o.quote_amount) - round_money(s.paid) AS owed FROM (SELECT "
    "COALESCE(SUM(a.amount), 0) AS paid FROM (SELECT p.amount FROM payments p WHERE p.order_id = o.id ORDER BY "
    "p.amount) AS a) AS s OFFSET 0) AS pd";
std::string_view paidOf(const Conn& c) { return c.isServer() ? std::string_view("pd.paid") : kPaidOf; }
// round_money(round_money(quote) - round_money(paid)): what the order still owes.
std::string owedOf(const Conn& c) {
    return c.isServer() ? "round_money(pd.owed)"
                        : fmt::format("round_money(round_money(o.quote_amount) - round_money({}))", kPaidOf);
}

double sumAt(const Stmt& s, int col) { return s.isNull(col) ? 0.0 : RoundMoney(s.dbl(col)); }

}  // namespace

std::optional<std::string> pageRefusal(int64_t offset, int64_t limit) {
    if (limit < 1 || limit > kMaxPageRows) return fmt::format("每页条数须在 1 到 {} 之间", kMaxPageRows);
    if (offset < 0) return std::string("起始位置不能小于 0");
    return std::nullopt;
}

std::optional<std::string> searchRefusal(int64_t limit) {
    if (limit < 1 || limit > kMaxSearchRows) return fmt::format("查找条数须在 1 到 {} 之间", kMaxSearchRows);
    return std::nullopt;
}

Result<void> addMoneyRounding(Conn& c) {
    // SQLite: a function of this connection.  PostgreSQL: the server schema defines the same one.
    if (c.isServer()) return {};
    int rc = sqlite3_create_function_v2(c.raw(), "round_money", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                        roundMoneySql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Err(sqlite3_errmsg(c.raw()));
    return {};
}

Result<OrderPage> pageOrders(Conn& c, const OrderPageQuery& q, bool receivables, const std::string& reminderLastDay) {
    if (auto added = addMoneyRounding(c); !added) return Err(added.error());
    const OrderFilter filter{q.keyword, q.status, q.customerId, q.stage};
    const BoundQuery list = orderListQuery(c, filter, 0);
    std::string where = conditionsOf(list, orderStatement(c), " ORDER BY o.id DESC");
    // The receivables keep the orders that still owe; under a status filter other than "已结清"
    // they keep every order (all of them have that status).
    const bool statusFiltered = !q.status.empty() && q.status != vocab::kAll;
    const bool owing = receivables && (!reminderLastDay.empty() || !(statusFiltered && q.status != vocab::kSettled));
    if (owing)
        where += fmt::format(" AND {} > {}", owedOf(c), kMoneyTolerance);

    BoundQuery filtered = list;
    if (receivables && !reminderLastDay.empty()) {
        // As the reminders: unsettled, owing, due on a plain date no later than the window's end.
        // A plain date is the whole text "YYYY-MM-DD": SQLite's GLOB matches the whole text;
        // PostgreSQL has no GLOB, and its regular expression says the same anchored at both ends.
        where += c.isServer() ? " AND o.status <> '已结清' AND o.due_date <= ? AND o.due_date ~ "
                                "'^[0-9]{4}-[0-9]{2}-[0-9]{2}$'"
                              : " AND o.status <> '已结清' AND o.due_date <= ? AND o.due_date GLOB "
                                "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'";
        filtered.args.emplace_back(reminderLastDay);
    }
    BoundQuery rows{fmt::format("{} WHERE o.id IN ({}{}{} ORDER BY o.id DESC LIMIT ? OFFSET ?) ORDER BY o.id DESC",
                                orderStatement(c), kOrderIds, owing && c.isServer() ? kPaidJoin : "", where),
                    filtered.args};
    rows.args.emplace_back(q.limit);
    rows.args.emplace_back(q.offset);
    OrderPage page;
    page.rows = HV_TRY(readOrderRows(c, rows));
    if (!q.withTotals) return page;

    // On the server the inner rows are kept a query of their own (OFFSET 0), so q and p reach the
    // outer round_money as columns.
    BoundQuery totals{fmt::format("SELECT COUNT(1), SUM(q), SUM(p), SUM(round_money(q - p)) FROM (SELECT "
                                  "round_money(o.quote_amount) AS q, round_money({}) AS p FROM orders o LEFT JOIN "
                                  "customers c ON c.id = o.customer_id{}{}{}) AS t",
                                  paidOf(c), c.isServer() ? kPaidJoin : "", where, c.isServer() ? " OFFSET 0" : ""),
                      filtered.args};
    Stmt s = totals.prepare(c);
    if (s.step()) {
        page.total = s.i64(0);
        page.sums = {sumAt(s, 1), sumAt(s, 2), sumAt(s, 3)};
    }
    if (!s.ok()) return Err(s.error());
    return page;
}

Result<PaymentPage> pagePayments(Conn& c, const PaymentPageQuery& q) {
    if (auto added = addMoneyRounding(c); !added) return Err(added.error());
    const BoundQuery list = paymentListQuery(q.keyword, q.month);
    const std::string where = conditionsOf(list, kPaymentStatement, " ORDER BY p.id DESC");
    // Only a keyword looks at the order and the customer; each payment has at most one of either,
    // so without a keyword the payments alone give the same ids, count and sum, and a page far
    // down the list skips its offset in an index instead of through two joins.
    const std::string_view joins =
        Trim(q.keyword).empty()
            ? std::string_view(" FROM payments p")
            : " FROM payments p LEFT JOIN orders o ON o.id = p.order_id LEFT JOIN customers c ON c.id = o.customer_id";

    BoundQuery rows{fmt::format("{} WHERE p.id IN (SELECT p.id{}{} ORDER BY p.id DESC LIMIT ? OFFSET ?) ORDER BY "
                                "p.id DESC",
                                kPaymentStatement, joins, where),
                    list.args};
    rows.args.emplace_back(q.limit);
    rows.args.emplace_back(q.offset);
    PaymentPage page;
    page.rows = HV_TRY(readPaymentRows(c, rows));
    if (!q.withTotals) return page;

    BoundQuery totals{fmt::format("SELECT COUNT(1), SUM(round_money(p.amount)){}{}", joins, where), list.args};
    Stmt s = totals.prepare(c);
    if (s.step()) {
        page.total = s.i64(0);
        page.sums.amount = sumAt(s, 1);
    }
    if (!s.ok()) return Err(s.error());
    return page;
}

Result<OrderPage> App::PageOrders(OrderPageQuery q) {
    if (auto denied = requireLogin()) return Err(*denied);
    if (auto refused = pageRefusal(q.offset, q.limit)) return Err(*refused);
    auto c = HV_TRY(lockDb());
    return pageOrders(c, q, false);
}

Result<OrderPage> App::PageReceivables(OrderPageQuery q) {
    if (auto denied = requireLogin()) return Err(*denied);
    if (auto refused = pageRefusal(q.offset, q.limit)) return Err(*refused);
    auto c = HV_TRY(lockDb());
    const std::string lastDay =
        q.reminders ? reminderLastDay(ClockNow(), readSettingInt(c, kReminderDaysKey)) : std::string();
    return pageOrders(c, q, true, lastDay);
}

Result<PaymentPage> App::PagePayments(PaymentPageQuery q) {
    if (auto denied = requireLogin()) return Err(*denied);
    if (auto refused = pageRefusal(q.offset, q.limit)) return Err(*refused);
    auto c = HV_TRY(lockDb());
    return pagePayments(c, q);
}

Result<CustomerPage> App::PageCustomers(CustomerPageQuery q) {
    if (auto denied = requireLogin()) return Err(*denied);
    if (auto refused = pageRefusal(q.offset, q.limit)) return Err(*refused);
    auto c = HV_TRY(lockDb());
    return pageCustomers(c, q);
}

Result<std::vector<OrderRow>> App::SearchOrders(std::string keyword, int64_t limit) {
    if (auto denied = requireLogin()) return Err(*denied);
    if (auto refused = searchRefusal(limit)) return Err(*refused);
    auto c = HV_TRY(lockDb());
    return listOrders(c, OrderFilter{keyword, "", 0}, static_cast<int>(limit));
}

Result<std::vector<CustomerRow>> App::SearchCustomers(std::string keyword, int64_t limit) {
    if (auto denied = requireLogin()) return Err(*denied);
    if (auto refused = searchRefusal(limit)) return Err(*refused);
    auto c = HV_TRY(lockDb());
    auto page = HV_TRY(pageCustomers(c, CustomerPageQuery{keyword, "", 0, limit, false}));
    return std::move(page.rows);
}

}  // namespace hv
