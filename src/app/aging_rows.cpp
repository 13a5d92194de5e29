/*
 * Supplies the aging report with its bucket edges, bucket rule and order amounts. The edges are
 * stored as one comma-separated text, and agingEdgesProblem judges them both before saving and
 * after reading. listAgingLines fetches each order's quote and payments as of a day, then
 * agingDaysPast and agingBucket turn its dates into a bucket index. That index is also the
 * position in agingLabels, so the two must change together.
 */
#include "app/aging_rows.h"

#include <fmt/format.h>

#include <cmath>

#include "core/money.h"
#include "core/text.h"
#include "store/clock.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace hv {

namespace {

bool validDate(const std::string& t) { return t.size() == 10 && ParseDateTime(t).has_value(); }

}  // namespace

std::optional<std::string> agingEdgesProblem(const AgingEdges& e) {
    const int64_t v[] = {e.first, e.second, e.third};
    for (int64_t d : v)
        if (d < 1 || d > 3650) return std::string("账龄分段天数需在 1-3650 之间");
    // Rising strictly keeps each middle bucket at least one day wide. Edges 30, 30, 90 would give
    // a second range running from 31 to 30.
    if (!(e.first < e.second && e.second < e.third)) return std::string("账龄分段天数需逐段递增");
    return std::nullopt;
}

std::string agingEdgesText(const AgingEdges& e) { return fmt::format("{},{},{}", e.first, e.second, e.third); }

AgingEdges readAgingEdges(Conn& c) {
    const std::string text = readSetting(c, kAgingEdgesKey);
    AgingEdges e;
    long long v[3] = {0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t comma = text.find(',', start);
        const std::string part = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // Requires exactly three parts. "30,60" fails at i = 1 for want of a second comma, and
        // "30,60,90,120" fails at i = 2 because a comma follows the third number. One bad part
        // discards the whole setting, so stored and default edges are never mixed.
        if (!ParseInt64(part, v[i]) || (i < 2 && comma == std::string::npos) || (i == 2 && comma != std::string::npos))
            return AgingEdges{};
        start = comma + 1;
    }
    e = {v[0], v[1], v[2]};
    // Numbers that parse can still be out of range or order, such as "90,60,30"; these give the
    // defaults too.
    return agingEdgesProblem(e) ? AgingEdges{} : e;
}

// Each middle range starts one day after the previous edge, because agingBucket counts an edge day
// in the lower bucket.
std::vector<std::string> agingLabels(const AgingEdges& e) {
    return {"未到期", fmt::format("1–{} 天", e.first), fmt::format("{}–{} 天", e.first + 1, e.second),
            fmt::format("{}–{} 天", e.second + 1, e.third), fmt::format("{} 天以上", e.third)};
}

// Upper edges are inclusive. With 30/60/90, day 30 gives 1, day 31 gives 2, day 90 gives 3 and day
// 91 gives 4. The result indexes arrays of kAgingBuckets entries.
int agingBucket(long daysPast, const AgingEdges& e) {
    if (daysPast <= 0) return 0;
    if (daysPast <= e.first) return 1;
    if (daysPast <= e.second) return 2;
    if (daysPast <= e.third) return 3;
    return 4;
}

// When DaysBetween has no answer the result is 0, which agingBucket counts as not yet due.
long agingDaysPast(const std::string& orderDate, const std::string& dueDate, const std::string& asOf) {
    const std::string since = validDate(dueDate) ? dueDate : orderDate;
    return DaysBetween(since, asOf).value_or(0);
}

Result<std::vector<AgingLine>> listAgingLines(Conn& c, const std::string& asOf, int64_t customerId,
                                              const std::string& keyword) {
    // The paid sum adds the order's payments smallest first, as SQLite searches payments(order_id,
    // amount); the server's form names that order.
    std::string sql =
        "SELECT o.customer_id, COALESCE(cu.name,''), o.id, o.order_no, o.project_name, substr(o.order_date,1,10), "
        "substr(COALESCE(o.due_date,''),1,10), o.quote_amount, " +
        std::string(c.isServer() ? "(SELECT COALESCE(SUM(p.amount ORDER BY p.amount),0) FROM payments p WHERE "
                                   "p.order_id = o.id AND substr(p.pay_date,1,10) <= ?1) "
                                 : "(SELECT COALESCE(SUM(p.amount),0) FROM payments p WHERE p.order_id = o.id AND "
                                   "substr(p.pay_date,1,10) <= ?1) ") +
        "FROM orders o LEFT JOIN customers cu ON cu.id = o.customer_id "
        "WHERE substr(o.order_date,1,10) <= ?1 AND (?2 = 0 OR o.customer_id = ?2) "
        "AND (?3 = '' OR cu.name LIKE ?4 OR cu.contact LIKE ?4 OR cu.phone LIKE ?4) "
        "ORDER BY COALESCE(cu.name,''), o.customer_id, o.order_date, o.id";
    const std::string kw = Trim(keyword);
    // A blank keyword meets ?3 = '' and skips the LIKE tests. This also keeps orders without a
    // customer row, whose NULL name, contact and phone would match no pattern.
    Stmt s = c.query(sql, asOf, customerId, kw, "%" + kw + "%");
    std::vector<AgingLine> out;
    while (s.step()) {
        AgingLine l;
        l.customerId = s.i64(0);
        l.customerName = s.text(1);
        l.order.orderId = s.i64(2);
        l.order.orderNo = s.text(3);
        l.order.projectName = s.text(4);
        l.order.orderDate = s.text(5);
        l.order.dueDate = s.text(6);
        // Quote and paid sum are each rounded to cents once per order, so the report can subtract
        // them exactly and test for zero.
        l.quoteCents = ToCents(s.dbl(7));
        l.paidCents = ToCents(s.dbl(8));
        out.push_back(std::move(l));
    }
    // Rows read before a failure are discarded, so a partial listing is not taken for the full
    // amount owed.
    if (!s.ok()) return Err(s.error());
    return out;
}

}  // namespace hv
