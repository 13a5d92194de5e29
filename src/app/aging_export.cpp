// The receivables aging as a workbook: the customers' buckets with a totals row, and the orders
// behind them. The report is read before the dialog; it holds one row per customer owing.
#include <string>
#include <vector>

#include "app/app.h"
#include "sheets/standard_sheet.h"
#include "sheets/workbook.h"

namespace hv {

namespace {

using sheets::Amount;

// The customers sheet's columns follow the bucket labels of the report's edges.
std::vector<sheets::Column> summaryColumns(const AgingReport& rep) {
    std::vector<sheets::Column> cols{{"客户（截至 " + rep.asOf + "）", 26}};
    for (const auto& label : rep.labels) cols.push_back({label, 14});
    cols.push_back({"合计欠款", 14});
    cols.push_back({"预收款", 12});
    return cols;
}

const sheets::Column kOrderColumns[] = {
    {"客户", 22},     {"订单编号", 20}, {"项目名称", 26}, {"下单日期", 13}, {"约定回款日", 13},
    {"逾期天数", 10}, {"账龄", 12},     {"报价金额", 13}, {"已收款", 13},   {"未收款", 13},
};

Result<void> buildAgingWorkbook(sheets::Workbook& wb, const AgingReport& rep) {
    const auto cols = summaryColumns(rep);
    auto summary = HV_TRY(sheets::SheetWriter::begin(wb, "账龄分析", cols));
    sheets::Row row;
    for (const AgingRow& r : rep.rows) {
        row = {r.customerName};
        for (double b : r.buckets) row.emplace_back(Amount{b});
        row.emplace_back(Amount{r.total});
        row.emplace_back(Amount{r.prepaid});
        if (auto w = summary.add(row); !w) return w;
    }
    row = {std::string("合计")};
    for (double b : rep.totals) row.emplace_back(Amount{b});
    row.emplace_back(Amount{rep.total});
    row.emplace_back(Amount{rep.prepaid});
    if (auto w = summary.add(row); !w) return w;
    summary.finish();

    auto orders = HV_TRY(sheets::SheetWriter::begin(wb, "订单明细", kOrderColumns));
    for (const AgingRow& r : rep.rows) {
        for (const AgingOrder& o : r.orders) {
            const std::string age = o.openAmount < 0 ? std::string("多收") : rep.labels.at(static_cast<size_t>(o.bucket));
            row = {r.customerName, o.orderNo,           o.projectName,       o.orderDate,          o.dueDate,
                   o.daysPast,     age,                 Amount{o.quoteAmount}, Amount{o.paidAmount}, Amount{o.openAmount}};
            if (auto w = orders.add(row); !w) return w;
        }
    }
    orders.finish();
    // The workbook opens on the customers.
    summary.activate();
    return {};
}

}  // namespace

SimpleResult App::ExportAging(AgingQuery q) {
    auto rep = GetAgingReport(std::move(q));
    if (!rep) return Fail(rep.error());
    return saveExcel(exportName("账龄分析_" + rep->asOf),
                     [&](sheets::Workbook& wb) { return buildAgingWorkbook(wb, *rep); });
}

}  // namespace hv
