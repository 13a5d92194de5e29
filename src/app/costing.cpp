// Job costing: one order's quote against its material cost and linked expenses, and the profit
// analysis of the orders of a range of months grouped by customer, designer or order type, with
// its workbook. Every figure is rounded to cents per order before it is summed, so a report's
// totals are exactly the sums of its rows.
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "app/app.h"
#include "app/orders_rows.h"
#include "app/outcome.h"
#include "core/money.h"
#include "core/pricing.h"
#include "core/text.h"
#include "sheets/standard_sheet.h"
#include "sheets/workbook.h"

namespace hv {

namespace {

bool isMonth(const std::string& m) {
    if (m.size() != 7 || m[4] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6})
        if (m[i] < '0' || m[i] > '9') return false;
    const int month = (m[5] - '0') * 10 + (m[6] - '0');
    return month >= 1 && month <= 12;
}

// The query with its defaults filled, or the reason it cannot be answered.
Result<ProfitQuery> checkQuery(ProfitQuery q) {
    q.fromMonth = Trim(q.fromMonth);
    q.toMonth = Trim(q.toMonth);
    if (q.toMonth.empty()) q.toMonth = q.fromMonth;
    if (!isMonth(q.fromMonth) || !isMonth(q.toMonth)) return Err("请选择统计月份（YYYY-MM）");
    if (q.fromMonth > q.toMonth) return Err("起始月份不能晚于结束月份");
    if (q.groupBy.empty()) q.groupBy = "customer";
    if (q.groupBy != "customer" && q.groupBy != "designer" && q.groupBy != "orderType") return Err("分组方式无效");
    return q;
}

void finishRow(ProfitRow& r) {
    r.quoteAmount = RoundMoney(r.quoteAmount);
    r.materialCost = RoundMoney(r.materialCost);
    r.expenses = RoundMoney(r.expenses);
    r.profit = RoundMoney(r.quoteAmount - r.materialCost - r.expenses);
    r.margin = pricing::MarginPercent(r.quoteAmount, r.profit);
}

const char* groupLabel(const std::string& groupBy) {
    if (groupBy == "designer") return "设计师";
    if (groupBy == "orderType") return "订单类型";
    return "客户";
}

// The profit analysis on a held connection.
Result<ProfitReport> profitReport(Conn& c, const ProfitQuery& query);

}  // namespace

Result<OrderCosting> App::GetOrderCosting(int64_t id) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    auto row = HV_TRY(loadOrderRow(c, id));
    if (!row) return Err("订单不存在");
    auto bom = HV_TRY(loadBOM(c, id));
    // SQLite reads the expenses whole, so it adds them in id order; the server's form names it.
    auto expenses = c.queryDouble(c.isServer() ? "SELECT COALESCE(SUM(amount ORDER BY id),0) FROM expenses WHERE order_id = ?"
                                               : "SELECT COALESCE(SUM(amount),0) FROM expenses WHERE order_id = ?",
                                  id);
    if (!expenses) return Err(expenses.error());

    OrderCosting out;
    out.orderId = id;
    out.quoteAmount = row->quoteAmount;
    out.materialCost = row->materialCost;
    out.expenses = RoundMoney(expenses->value_or(0));
    out.profit = RoundMoney(out.quoteAmount - out.materialCost - out.expenses);
    out.margin = pricing::MarginPercent(out.quoteAmount, out.profit);
    for (const auto& b : bom) {
        CostingLine l;
        l.id = b.id;
        l.materialName = b.materialName;
        l.spec = b.spec;
        l.unit = b.unit;
        l.pricingMode = std::string(pricing::ModeName(pricing::ParseMode(b.pricingMode)));
        l.qty = b.qty;
        l.price = b.price;
        l.amount = b.amount;
        l.costPrice = b.costPrice;
        const double rawCost = b.qty * b.costPrice;
        l.cost = RoundMoney(rawCost);
        l.profit = RoundMoney(l.amount - l.cost);
        l.belowCost = l.amount < l.cost;
        out.lines.push_back(std::move(l));
    }
    return out;
}

Result<ProfitReport> App::GetProfitReport(ProfitQuery query) {
    if (auto denied = requireLogin()) return Err(*denied);
    auto c = HV_TRY(lockDb());
    return profitReport(c, query);
}

namespace {
Result<ProfitReport> profitReport(Conn& c, const ProfitQuery& query) {
    ProfitQuery q = HV_TRY(checkQuery(query));
    ProfitReport report{q.fromMonth, q.toMonth, q.groupBy, {}, {}};
    // Groups keyed by customer id (two customers of one name stay apart) or by the trimmed text.
    std::map<std::string, ProfitRow> groups;
    {
        // Each order's expenses in id order on both engines (as GetOrderCosting adds them).
        Stmt s = c.query(
            std::string("SELECT o.customer_id, COALESCE(c.name,''), o.designer, o.project_type, o.quote_amount, "
                        "o.material_cost, ") +
                (c.isServer() ? "COALESCE((SELECT SUM(e.amount ORDER BY e.id) FROM expenses e WHERE e.order_id = o.id), 0) "
                              : "COALESCE((SELECT SUM(e.amount) FROM expenses e WHERE e.order_id = o.id), 0) ") +
            "FROM orders o LEFT JOIN customers c ON c.id = o.customer_id "
            "WHERE substr(o.order_date,1,7) >= ? AND substr(o.order_date,1,7) <= ? ORDER BY o.id",
            q.fromMonth, q.toMonth);
        while (s.step()) {
            std::string key, name;
            if (q.groupBy == "customer") {
                key = std::to_string(s.i64(0));
                name = s.text(1).empty() ? "（客户已删除）" : s.text(1);
            } else {
                name = Trim(s.text(q.groupBy == "designer" ? 2 : 3));
                if (name.empty()) name = "（未填写）";
                key = name;
            }
            ProfitRow& g = groups[key];
            g.name = name;
            g.orderCount += 1;
            g.quoteAmount += RoundMoney(s.dbl(4));
            g.materialCost += RoundMoney(s.dbl(5));
            g.expenses += RoundMoney(s.dbl(6));
        }
        if (!s.ok()) return Err(s.error());
    }
    ProfitRow& total = report.total;
    total.name = "合计";
    for (auto& [key, g] : groups) {
        finishRow(g);
        total.orderCount += g.orderCount;
        total.quoteAmount += g.quoteAmount;
        total.materialCost += g.materialCost;
        total.expenses += g.expenses;
        report.rows.push_back(std::move(g));
    }
    finishRow(total);
    // The most profitable first; ties by name so the order never depends on the map.
    std::stable_sort(report.rows.begin(), report.rows.end(), [](const ProfitRow& a, const ProfitRow& b) {
        return a.profit != b.profit ? a.profit > b.profit : a.name < b.name;
    });
    return report;
}
}  // namespace

SimpleResult App::ExportProfit(ProfitQuery query) {
    if (auto denied = requireLogin()) return Fail(*denied);
    Result<ProfitReport> report;
    {
        auto c = lockDb();
        if (!c) return Fail(c.error());
        report = profitReport(*c, query);
    }
    if (!report) return Fail(report.error());
    using sheets::Amount;
    using sheets::Row;
    const sheets::Column columns[] = {
        {groupLabel(report->groupBy), 24}, {"订单数", 10}, {"报价金额", 14}, {"物料成本", 14},
        {"关联支出", 14},                  {"毛利", 14},   {"毛利率(%)", 12},
    };
    std::vector<Row> rows;
    auto add = [&](const ProfitRow& r) {
        rows.push_back({r.name, r.orderCount, Amount{r.quoteAmount}, Amount{r.materialCost}, Amount{r.expenses},
                        Amount{r.profit}, Amount{r.margin}});
    };
    for (const auto& r : report->rows) add(r);
    add(report->total);
    const std::string range =
        report->fromMonth == report->toMonth ? report->fromMonth : report->fromMonth + "至" + report->toMonth;
    return saveExcel(exportName("利润分析_" + range), [&](sheets::Workbook& wb) -> Result<void> {
        return sheets::writeSheet(wb, "利润分析", columns, std::span<const Row>(rows));
    });
}

}  // namespace hv
