// The standard export sheet: a styled header row, one row per record, fixed column widths.
//
//   row 1     the headers as text, 26 points high, in the header style (bold 11 pt on EAF1FF,
//             centred, a thin D9E2F3 line below);
//   rows 2…   one row per record in the body style (10.5 pt, centred vertically, wrapped) over
//             the header's columns; Amount values show as "#,##0.00", other numbers in the
//             general format; rows keep the default height;
//   widths    the i-th column's width on the i-th column.
// No merged cells, panes, filters or formulas. The sheet becomes the workbook's active sheet,
// so a workbook opens on the last standard sheet written. A sheet has 1 to 26 columns (A to Z).
//
// Usage, inside a build function given to App::saveExcel:
//
//   static const sheets::Column kCols[] = {{"收款日期", 13}, {"金额", 12}};
//   return sheets::writeSheet(wb, "订单收款", kCols, payments, [](const PaymentRow& p, sheets::Row& r) {
//       r = {p.payDate, sheets::Amount{p.amount}};
//   });
//
// Records are turned into cells one row at a time and written straight out, so exporting a
// long list holds no second copy of it in memory.
#pragma once
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sheets/workbook.h"

namespace hv::sheets {

struct Column {
    std::string header;
    double width = 0;
};

const Style& headerStyle();
const Style& bodyStyle();
const Style& amountStyle();  // the body style with "#,##0.00"

// Fills `row` (cleared before each call) with the cells of record i; answers false when
// there is no record i, ending the sheet.
using RowSource = std::function<bool(size_t i, Row& row)>;

// Adds the sheet `name` and draws it. Fails with the writer's text when the sheet cannot be
// added, a header or a row cannot be written, or the columns are not 1 to 26 (the invalid
// cell name of the header's last cell). Failures of setting widths are ignored.
Result<void> writeSheet(Workbook& wb, const std::string& name, std::span<const Column> columns, const RowSource& rows);

// The same, for rows already made.
Result<void> writeSheet(Workbook& wb, const std::string& name, std::span<const Column> columns,
                        std::span<const Row> rows);

// The same, turning each record of `records` into a row with `toRow(record, row)`.
template <class Records, class ToRow>
Result<void> writeSheet(Workbook& wb, const std::string& name, std::span<const Column> columns,
                        const Records& records, ToRow toRow) {
    auto it = std::begin(records);
    auto end = std::end(records);
    return writeSheet(wb, name, columns, RowSource([&](size_t, Row& row) {
                          if (it == end) return false;
                          toRow(*it, row);
                          ++it;
                          return true;
                      }));
}

}  // namespace hv::sheets
