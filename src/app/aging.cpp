// The receivables aging report as of a day, and its bucket edges.
#include <string>

#include "app/aging_rows.h"
#include "app/app.h"
#include "core/text.h"
#include "store/clock.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace hv {

namespace {

double yuanOf(int64_t cents) { return static_cast<double>(cents) / 100.0; }

}  // namespace

Result<AgingReport> App::GetAgingReport(AgingQuery q) {
    if (auto denied = requireLogin()) return Err(*denied);
    std::string asOf = Trim(q.asOf);
    if (asOf.empty()) asOf = Today();
    // listAgingLines compares asOf as text with the first ten characters of stored dates, so the
    // exact length matters as much as a readable date.
    if (asOf.size() != 10 || !ParseDateTime(asOf)) return Err("截至日期格式应为 YYYY-MM-DD");
    auto c = HV_TRY(lockDb());
    AgingReport rep;
    rep.asOf = asOf;
    rep.edges = readAgingEdges(c);
    rep.labels = agingLabels(rep.edges);
    const auto lines = HV_TRY(listAgingLines(c, asOf, q.customerId, q.keyword));

    // Whole cents throughout, so the buckets add up to the owed total exactly. An order paid
    // above its quote owes nothing; its excess is the customer's credit, never netted against
    // another order, as the receivables list does.
    int64_t totals[kAgingBuckets] = {}, allPrepaid = 0;
    // Has no step of its own: the inner loop moves i past one customer's lines. This needs a
    // customer's lines to be adjacent, which the query's ORDER BY gives. The first line matches
    // its own customerId, so each round advances.
    for (size_t i = 0; i < lines.size();) {
        AgingRow row;
        row.customerId = lines[i].customerId;
        row.customerName = lines[i].customerName;
        int64_t buckets[kAgingBuckets] = {}, prepaid = 0;
        for (; i < lines.size() && lines[i].customerId == row.customerId; ++i) {
            const AgingLine& l = lines[i];
            const int64_t open = l.quoteCents - l.paidCents;
            if (open == 0) continue;
            AgingOrder o = l.order;
            o.quoteAmount = yuanOf(l.quoteCents);
            o.paidAmount = yuanOf(l.paidCents);
            o.openAmount = yuanOf(open);
            o.daysPast = agingDaysPast(o.orderDate, o.dueDate, asOf);
            o.bucket = agingBucket(o.daysPast, rep.edges);
            // A quote of 100000 cents with 120000 paid gives open = -20000, so prepaid grows by
            // 20000 and no bucket changes. The order still carries a bucket number, though its
            // amount is not counted there.
            if (open > 0) buckets[o.bucket] += open;
            else prepaid -= open;
            row.orders.push_back(std::move(o));
        }
        int64_t owed = 0;
        for (int k = 0; k < kAgingBuckets; ++k) owed += buckets[k];
        // Drops customers whose orders are all settled. A customer with credit alone keeps a row,
        // with a total of 0.
        if (owed == 0 && prepaid == 0) continue;
        for (int k = 0; k < kAgingBuckets; ++k) {
            row.buckets.push_back(yuanOf(buckets[k]));
            totals[k] += buckets[k];
        }
        row.total = yuanOf(owed);
        row.prepaid = yuanOf(prepaid);
        allPrepaid += prepaid;
        rep.rows.push_back(std::move(row));
    }
    int64_t all = 0;
    // The grand total is added up from the cents of the column totals, not from the converted yuan
    // figures.
    for (int k = 0; k < kAgingBuckets; ++k) {
        rep.totals.push_back(yuanOf(totals[k]));
        all += totals[k];
    }
    rep.total = yuanOf(all);
    rep.prepaid = yuanOf(allPrepaid);
    return rep;
}

Result<AgingEdges> App::GetAgingEdges() {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    return readAgingEdges(c);
}

SimpleResult App::SaveAgingEdges(AgingEdges e) {
    if (auto why = requireAdmin()) return Fail(*why);
    // readAgingEdges applies the same check and answers the defaults when it fails, so edges
    // refused here could not be read back.
    if (auto problem = agingEdgesProblem(e)) return Fail(*problem);
    auto c = lockDb();
    if (!c) return Fail("保存失败：" + c.error());
    if (auto r = writeSetting(*c, kAgingEdgesKey.key, agingEdgesText(e)); !r) return Fail("保存失败：" + r.error());
    // Uses the overload that takes a connection because c is still held here; the other form would
    // take the connection itself.
    audit(*c, "修改", "更新账龄分段：" + agingEdgesText(e));
    return Done("账龄分段已保存");
}

}  // namespace hv
