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

// A standard sheet written row by row as its rows come (from a statement being stepped, say):
// begin() adds the sheet with its header row, add() writes the next row below the last, and
// finish() closes it with the column widths.
class SheetWriter {
public:
    // Fails as writeSheet below does for the sheet and its header row.
    static Result<SheetWriter> begin(Workbook& wb, const std::string& name, std::span<const Column> columns);
    Result<void> add(const Row& row);
    // Failures of setting widths are ignored.
    void finish();
    // Makes this sheet the one the workbook opens on again (a later sheet took it).
    void activate() { sheet_.activate(); }

private:
    SheetWriter(Sheet sheet, std::span<const Column> columns) : sheet_(sheet), columns_(columns.begin(), columns.end()) {}
    Sheet sheet_;
    std::vector<Column> columns_;
    int next_ = 1;  // the row add() writes
};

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

// One column of a record sheet, everything about it in one place: the header, the width, the
// format and the cell a record gives. Money cells show as "#,##0.00".
enum class Format { General, Money };
inline constexpr Format kText = Format::General;
inline constexpr Format kMoney = Format::Money;

template <class R>
struct RecordColumn {
    const char* header;
    double width;
    Format format;
    Value (*cell)(const R&);
};

// The cells of one record, column by column.
template <class R>
void fillRow(std::span<const RecordColumn<R>> columns, const R& record, Row& row) {
    row.reserve(columns.size());
    for (const auto& c : columns) {
        Value v = c.cell(record);
        if (c.format == Format::Money)
            if (const double* d = std::get_if<double>(&v)) v = Amount{*d};
        row.push_back(std::move(v));
    }
}

template <class R>
std::vector<Column> headersOf(std::span<const RecordColumn<R>> columns) {
    std::vector<Column> heads;
    heads.reserve(columns.size());
    for (const auto& c : columns) heads.push_back({c.header, c.width});
    return heads;
}

// A standard sheet over a table of record columns, written record by record as they come.
template <class R>
class RecordSheetWriter {
public:
    static Result<RecordSheetWriter> begin(Workbook& wb, const std::string& name,
                                           std::span<const RecordColumn<R>> columns) {
        auto sheet = HV_TRY(SheetWriter::begin(wb, name, headersOf(columns)));
        return RecordSheetWriter(std::move(sheet), columns);
    }
    Result<void> add(const R& record) {
        row_.clear();
        fillRow(columns_, record, row_);
        return sheet_.add(row_);
    }
    // A row that is no record (a totals row).
    Result<void> addRow(const Row& row) { return sheet_.add(row); }
    void finish() { sheet_.finish(); }

private:
    RecordSheetWriter(SheetWriter sheet, std::span<const RecordColumn<R>> columns)
        : sheet_(std::move(sheet)), columns_(columns) {}
    SheetWriter sheet_;
    std::span<const RecordColumn<R>> columns_;
    Row row_;  // reused, so a long sheet makes no row of its own per record
};

// A standard sheet of `records` over a table of record columns.
template <class R, class Records>
Result<void> writeRecordSheet(Workbook& wb, const std::string& name, std::span<const RecordColumn<R>> columns,
                              const Records& records) {
    return writeSheet(wb, name, headersOf(columns), records,
                      [&](const R& record, Row& row) { fillRow(columns, record, row); });
}

}  // namespace hv::sheets
