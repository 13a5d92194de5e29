/*
 * Draws a plain export table from top to bottom. SheetWriter::begin() adds the sheet and writes
 * the headers on row 0, add() writes the next row and moves next_ on, and finish() sets the widths
 * last. The writeSheet functions run that sequence over a RowSource and stop at the first failed
 * row, before any width is set.
 */
#include "sheets/standard_sheet.h"

namespace hv::sheets {

const Style& headerStyle() {
    static const Style s = [] {
        Style h;
        h.fontSize = 11;
        h.bold = true;
        h.fill = 0xEAF1FF;
        h.align = HAlign::Center;
        h.vcenter = true;
        h.border = Border::Bottom;
        return h;
    }();
    return s;
}

const Style& bodyStyle() {
    static const Style s = [] {
        Style b;
        b.vcenter = true;
        b.wrap = true;
        return b;
    }();
    return s;
}

const Style& amountStyle() {
    static const Style s = [] {
        // Starts from the body style, so a change there reaches amount cells too; only the number
        // format differs.
        Style a = bodyStyle();
        a.numFormat = kMoneyFormat;
        return a;
    }();
    return s;
}

Result<SheetWriter> SheetWriter::begin(Workbook& wb, const std::string& name, std::span<const Column> columns) {
    auto sheet = HV_TRY(wb.addSheet(name));
    sheet.activate();

    const int n = static_cast<int>(columns.size());
    // Past the limits the name is built from the count: 0 columns give "@1" (64 + 0), and 27 or
    // more give "[1" (64 + 27).
    if (n < 1 || n > 26) return Err("无效的单元格名称：" + std::string(1, static_cast<char>(64 + std::min(n, 27))) + "1");

    // The height first: a streamed row cannot change once the next row begins.
    (void)sheet.setRowHeight(0, 26);
    for (int c = 0; c < n; ++c) {
        if (auto w = sheet.write(0, c, columns[c].header, headerStyle()); !w) return std::unexpected(w.error());
    }
    return SheetWriter(sheet, columns);
}

Result<void> SheetWriter::add(const Row& row) {
    const int n = static_cast<int>(columns_.size());
    const Style& body = bodyStyle();
    const Style& amount = amountStyle();
    // The row number is used up before any cell is written, so a failed add() does not give it
    // back.
    const int r = next_++;
    for (size_t c = 0; c < row.size(); ++c) {
        // Values past the header's columns are written but not styled.
        static const Style plain{};
        const Style& s = static_cast<int>(c) >= n ? plain : std::holds_alternative<Amount>(row[c]) ? amount : body;
        if (auto w = sheet_.write(r, static_cast<int>(c), row[c], s); !w) return w;
    }
    // A short row is padded in the body style: 3 values under 5 headers leave columns 3 and 4 to
    // fill.
    if (static_cast<int>(row.size()) < n) (void)sheet_.fillBlank(r, static_cast<int>(row.size()), n - 1, body);
    return {};
}

void SheetWriter::finish() {
    for (int c = 0; c < static_cast<int>(columns_.size()); ++c) (void)sheet_.setColumnWidth(c, columns_[c].width);
}

Result<void> writeSheet(Workbook& wb, const std::string& name, std::span<const Column> columns, const RowSource& rows) {
    auto sheet = HV_TRY(SheetWriter::begin(wb, name, columns));
    Row row;
    for (size_t i = 0;; ++i) {
        row.clear();
        if (!rows(i, row)) break;
        if (auto w = sheet.add(row); !w) return w;
    }
    sheet.finish();
    return {};
}

Result<void> writeSheet(Workbook& wb, const std::string& name, std::span<const Column> columns,
                        std::span<const Row> rows) {
    return writeSheet(wb, name, columns, RowSource([&](size_t i, Row& row) {
                          if (i >= rows.size()) return false;
                          row = rows[i];
                          return true;
                      }));
}

}  // namespace hv::sheets
