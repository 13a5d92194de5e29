// Spreadsheet exports: the save path they share, the list exports (customer register, order
// list, customer statement) and the material-cost sheet of one order. Each list sheet is one
// table of columns: header, width, format and the record's cell together.
#include <algorithm>
#include <array>
#include <filesystem>
#include <span>

#include "app/app.h"
#include "app/customers_rows.h"
#include "app/file_ops.h"
#include "app/orders_rows.h"
#include "core/money.h"
#include "sheets/standard_sheet.h"
#include "sheets/workbook.h"

namespace hv {

using sheets::Amount;

namespace {

// True when path ends with ext (".xlsx"), in either letter case.
bool endsWithExt(const std::string& path, std::string_view ext) {
    if (path.size() < ext.size()) return false;
    return std::equal(ext.begin(), ext.end(), path.end() - ext.size(), [](char e, char c) {
        return e == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    });
}

using sheets::kMoney;
using sheets::kText;
template <class R>
using Col = sheets::RecordColumn<R>;

const Col<CustomerRow> kCustomerSheet[] = {
    {"客户名称", 22, kText, [](const CustomerRow& c) -> sheets::Value { return c.name; }},
    {"联系人", 12, kText, [](const CustomerRow& c) -> sheets::Value { return c.contact; }},
    {"电话", 16, kText, [](const CustomerRow& c) -> sheets::Value { return c.phone; }},
    {"地址", 30, kText, [](const CustomerRow& c) -> sheets::Value { return c.address; }},
    {"客户分类", 12, kText, [](const CustomerRow& c) -> sheets::Value { return c.category; }},
    {"信用额度", 12, kMoney, [](const CustomerRow& c) -> sheets::Value { return c.creditLimit; }},
    {"订单数", 10, kText, [](const CustomerRow& c) -> sheets::Value { return c.orderCount; }},
    {"总应收", 12, kMoney, [](const CustomerRow& c) -> sheets::Value { return c.totalQuote; }},
    {"已收款", 12, kMoney, [](const CustomerRow& c) -> sheets::Value { return c.totalPaid; }},
    {"未收款", 12, kMoney, [](const CustomerRow& c) -> sheets::Value { return c.totalDue; }},
    {"备注", 28, kText, [](const CustomerRow& c) -> sheets::Value { return c.remark; }},
};

const Col<OrderRow> kOrderSheet[] = {
    {"订单编号", 20, kText, [](const OrderRow& o) -> sheets::Value { return o.orderNo; }},
    {"下单日期", 13, kText, [](const OrderRow& o) -> sheets::Value { return o.orderDate; }},
    {"客户", 22, kText, [](const OrderRow& o) -> sheets::Value { return o.customerName; }},
    {"项目名称", 26, kText, [](const OrderRow& o) -> sheets::Value { return o.projectName; }},
    {"订单类型", 13, kText, [](const OrderRow& o) -> sheets::Value { return o.projectType; }},
    {"约定回款日", 13, kText, [](const OrderRow& o) -> sheets::Value { return o.dueDate; }},
    {"报价金额", 12, kMoney, [](const OrderRow& o) -> sheets::Value { return o.quoteAmount; }},
    {"已收款", 12, kMoney, [](const OrderRow& o) -> sheets::Value { return o.paidAmount; }},
    {"未收款", 12, kMoney, [](const OrderRow& o) -> sheets::Value { return o.dueAmount; }},
    {"物料成本", 12, kMoney, [](const OrderRow& o) -> sheets::Value { return o.materialCost; }},
    {"毛利", 12, kMoney, [](const OrderRow& o) -> sheets::Value { return o.profit; }},
    {"收款状态", 12, kText, [](const OrderRow& o) -> sheets::Value { return o.status; }},
    {"开票状态", 12, kText, [](const OrderRow& o) -> sheets::Value { return o.invoiceStatus; }},
    {"设计师", 12, kText, [](const OrderRow& o) -> sheets::Value { return o.designer; }},
    {"备注", 26, kText, [](const OrderRow& o) -> sheets::Value { return o.remark; }},
};

const Col<OrderRow> kStatementSheet[] = {
    {"订单编号", 20, kText, [](const OrderRow& o) -> sheets::Value { return o.orderNo; }},
    {"下单日期", 13, kText, [](const OrderRow& o) -> sheets::Value { return o.orderDate; }},
    {"项目名称", 28, kText, [](const OrderRow& o) -> sheets::Value { return o.projectName; }},
    {"报价金额", 13, kMoney, [](const OrderRow& o) -> sheets::Value { return o.quoteAmount; }},
    {"已收款", 13, kMoney, [](const OrderRow& o) -> sheets::Value { return o.paidAmount; }},
    {"未收款", 13, kMoney, [](const OrderRow& o) -> sheets::Value { return o.dueAmount; }},
    {"收款状态", 13, kText, [](const OrderRow& o) -> sheets::Value { return o.status; }},
    {"约定回款日", 13, kText, [](const OrderRow& o) -> sheets::Value { return o.dueDate; }},
};

// ---- the material-cost sheet

sheets::Style bomStyle(double size, bool bold, sheets::HAlign align, bool wrap, int64_t fill, int numFormat) {
    sheets::Style s;
    s.fontSize = size;
    s.bold = bold;
    s.align = align;
    s.vcenter = true;
    s.wrap = wrap;
    s.fill = fill;
    s.border = sheets::Border::All;
    s.numFormat = numFormat;
    return s;
}

// The order's bill of materials as a titled, framed cost statement closed by a grand total.
// Only adding the sheet and writing the header and line rows stop the build; a failed merge,
// single cell, style or size leaves the rest of the sheet as it is.
Result<void> buildBOMSheet(sheets::Workbook& wb, const std::string& customerName, const std::vector<BOMItem>& lines) {
    using sheets::HAlign;
    auto sheet = HV_TRY(wb.addSheet("物料费用明细"));
    sheet.activate();

    sheets::Style title;
    title.fontSize = 16;
    title.bold = true;
    title.align = HAlign::Center;
    title.vcenter = true;
    const auto header = bomStyle(11, true, HAlign::Center, false, 0xEAF1FF, 0);
    const auto text = bomStyle(10.5, false, HAlign::General, true, -1, 0);
    const auto centred = bomStyle(10.5, false, HAlign::Center, false, -1, 0);
    const auto amount = bomStyle(10.5, false, HAlign::Right, false, -1, sheets::kMoneyFormat);
    const auto totalLabel = bomStyle(11, true, HAlign::Right, false, 0xF2F3F5, 0);
    const auto totalAmount = bomStyle(11, true, HAlign::Right, false, 0xF2F3F5, sheets::kMoneyFormat);

    // Heights go before each row's cells: a streamed row is fixed once the next one begins.
    (void)sheet.setRowHeight(0, 40);
    (void)sheet.mergeRow(0, 0, 8, customerName + "物料费用明细表", title);

    static const std::array<std::string, 9> kHeaders = {"序号",     "日期", "材料名称", "物料名称",  "规格型号",
                                                        "单位",     "数量", "报价单价（元）", "金额（元）"};
    (void)sheet.setRowHeight(1, 28);
    std::vector<sheets::Value> headerRow(kHeaders.begin(), kHeaders.end());
    std::array<const sheets::Style*, 9> headerStyles;
    headerStyles.fill(&header);
    if (auto w = sheet.writeRow(1, 0, headerRow, headerStyles); !w) return w;

    const std::array<const sheets::Style*, 9> lineStyles = {&centred, &centred, &text,   &text,  &text,
                                                            &centred, &centred, &amount, &amount};
    double total = 0;
    std::vector<sheets::Value> row;
    for (size_t k = 0; k < lines.size(); ++k) {
        const BOMItem& b = lines[k];
        const double lineAmount = RoundMoney(b.qty * b.price);
        row = {static_cast<int64_t>(k + 1), b.bomDate, b.rawMaterial, b.materialName, b.spec, b.unit, b.qty, b.price,
               lineAmount};
        if (auto w = sheet.writeRow(static_cast<int>(k) + 2, 0, row, lineStyles); !w) return w;
        total += lineAmount;
    }

    const int t = static_cast<int>(lines.size()) + 2;
    (void)sheet.setRowHeight(t, 26);
    (void)sheet.mergeRow(t, 0, 7, "合计金额（元）", totalLabel);
    (void)sheet.write(t, 8, RoundMoney(total), totalAmount);

    static const std::array<double, 9> kWidths = {6, 13, 18, 22, 18, 8, 10, 14, 14};
    for (int c = 0; c < 9; ++c) (void)sheet.setColumnWidth(c, kWidths[c]);
    return {};
}

}  // namespace

// ---- the save path

std::string App::exportName(const std::string& base) {
    std::string clean = base;
    std::replace(clean.begin(), clean.end(), '/', '_');
    std::replace(clean.begin(), clean.end(), '\\', '_');
    return clean + "_" + FileStamp() + ".xlsx";
}

std::expected<std::string, SimpleResult> App::askSavePath(DialogRequest req, const std::string& ext) {
    ShellPort* sh = shell();
    if (!sh) return std::unexpected(Fail("打开保存对话框失败：当前环境无法显示对话框"));
    for (;;) {
        DialogAnswer answer = sh->showDialog(req);
        if (!answer) return std::unexpected(Fail("打开保存对话框失败：" + answer.error()));
        if (!*answer || (*answer)->empty()) return std::unexpected(Fail("已取消导出"));
        std::string path = **answer;
        if (endsWithExt(path, ext)) return path;
        path += ext;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) return path;
        // The dialog confirmed the name as typed, not the one with the extension added: an existing
        // file of that name is never replaced without asking, so ask again with it suggested.
        req.defaultName = std::filesystem::path(path).filename().string();
        req.defaultDirectory = std::filesystem::path(path).parent_path().string();
    }
}

SimpleResult App::saveExcel(const std::string& defaultName,
                            const std::function<Result<void>(sheets::Workbook&)>& build) {
    auto chosen = askSavePath({DialogRequest::Kind::Save, "导出 Excel", defaultName, "", {{"Excel 文件 (*.xlsx)", {"*.xlsx"}}}},
                              ".xlsx");
    if (!chosen) return chosen.error();
    const std::string& path = *chosen;

    if (auto written = sheets::writeWorkbookFile(path, build, fileOps()); !written) {
        const char* prefix = written.error().stage == sheets::FileError::Stage::Build ? "生成表格失败：" : "保存文件失败：";
        return Fail(prefix + written.error().text);
    }
    audit("导出", "导出 Excel：" + path);
    return {true, "导出成功", 0, path};
}

// ---- list exports

// Each list export reads its rows on the held connection while the sheet is being written, after
// the dialog (so the lock is never held while the user chooses), and writes each row as it is
// read: a long list is never held in memory. A store that cannot be locked answers before the
// dialog with the store's message.

namespace {

// A list sheet of the records `forEach` visits (a row-by-row listing on the held connection).
template <class R, class ForEach>
Result<void> streamRecordSheet(sheets::Workbook& wb, const std::string& name, std::span<const Col<R>> cols,
                               ForEach&& forEach) {
    auto sheet = HV_TRY(sheets::RecordSheetWriter<R>::begin(wb, name, cols));
    if (auto r = forEach([&](R& record) { return sheet.add(record); }); !r) return r;
    sheet.finish();
    return {};
}

}  // namespace

SimpleResult App::ExportCustomers(std::string keyword, std::string category) {
    if (auto denied = requireLogin()) return Fail(*denied);
    if (auto c = lockDb(); !c) return Fail(c.error());
    return saveExcel(exportName("客户档案"), [&](sheets::Workbook& wb) -> Result<void> {
        auto c = HV_TRY(lockDb());
        return streamRecordSheet<CustomerRow>(wb, "客户档案", kCustomerSheet, [&](const RowVisitor<CustomerRow>& visit) {
            return forEachCustomer(c, keyword, category, visit);
        });
    });
}

SimpleResult App::ExportOrders(OrderFilter filter) {
    if (auto denied = requireLogin()) return Fail(*denied);
    if (auto c = lockDb(); !c) return Fail(c.error());
    return saveExcel(exportName("订单清单"), [&](sheets::Workbook& wb) -> Result<void> {
        auto c = HV_TRY(lockDb());
        return streamRecordSheet<OrderRow>(wb, "订单清单", kOrderSheet, [&](const RowVisitor<OrderRow>& visit) {
            return forEachOrder(c, filter, 0, visit);
        });
    });
}

SimpleResult App::ExportReceivables(int64_t customerId, std::string keyword) {
    if (auto denied = requireLogin()) return Fail(*denied);
    std::string base = "客户对账单";
    if (auto c = lockDb(); !c) {
        return Fail(c.error());
    } else if (customerId > 0) {
        if (auto found = readCustomer(*c, customerId); found && *found) base = (*found)->name + "_对账单";
    }

    return saveExcel(exportName(base), [&](sheets::Workbook& wb) -> Result<void> {
        auto c = HV_TRY(lockDb());
        auto sheet = HV_TRY(sheets::RecordSheetWriter<OrderRow>::begin(wb, "对账单", kStatementSheet));
        // Sums of the listed figures, rounded once at the end.
        double quote = 0, paid = 0, due = 0;
        std::string name;
        auto listed = forEachOrder(c, OrderFilter{keyword, "", customerId}, 0, [&](OrderRow& o) {
            quote += o.quoteAmount;
            paid += o.paidAmount;
            due += o.dueAmount;
            if (name.empty()) name = o.customerName;
            return sheet.add(o);
        });
        if (!listed) return listed;
        if (auto w = sheet.addRow({std::string("合计"), std::string(), name, Amount{RoundMoney(quote)},
                                   Amount{RoundMoney(paid)}, Amount{RoundMoney(due)}, std::string(), std::string()});
            !w)
            return w;
        sheet.finish();
        return {};
    });
}

// ---- the material-cost sheet

SimpleResult App::ExportOrderBOM(int64_t orderId) {
    if (auto denied = requireLogin()) return Fail(*denied);
    auto detail = GetOrder(orderId);
    if (!detail) return Fail(detail.error());
    const std::string& name = detail->order.customerName;
    const std::string base = name.empty() ? std::string("物料费用明细表") : name + "_物料费用明细表";
    return saveExcel(exportName(base),
                     [&](sheets::Workbook& wb) { return buildBOMSheet(wb, name, detail->bom); });
}

}  // namespace hv
