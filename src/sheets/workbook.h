// XLSX workbooks on libxlsxwriter, for the program's spreadsheet exports.
//
// A Workbook owns one libxlsxwriter workbook for the length of one export: sheets are added,
// cells written and styled, and save() writes the file. A workbook that is never saved writes
// nothing and frees everything when it goes out of scope. Most callers do not make one
// themselves: writeWorkbookFile() below creates it, runs a build function on it and puts the
// file in place safely; App::saveExcel adds the save dialog, the messages and the log row.
//
// Workbooks stream: each sheet keeps only the row being written in memory and spills finished
// rows to a temporary file, so a sheet of 100,000 rows costs no more memory than one of ten.
// REQUIRES: rows of a sheet are written top to bottom. Once a cell of row r is written, rows
// above r can no longer change (their writes fail), and a merged range must lie within one row.
// Column widths, the active sheet and the height of the row being written may be set any time.
//
// A new workbook holds no sheet: the file holds exactly the sheets that were added, in the
// order they were added. Not thread safe; one workbook belongs to one call.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/result.h"
#include "core/safe_file.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace hv::sheets {

// Built-in number format 4, "#,##0.00": money with two decimals and thousands separators.
inline constexpr int kMoneyFormat = 4;

// A money figure: written as a number, shown with two decimals when the style carries no
// number format of its own (see Sheet::writeRow).
struct Amount {
    double value = 0;
};

// One cell's value. Texts become text cells (an empty text leaves the cell blank); integers
// (counts, positions) and doubles (quantities) become numbers in the general format.
using Value = std::variant<std::string, int64_t, double, Amount>;
using Row = std::vector<Value>;

enum class HAlign { General, Left, Center, Right };
enum class Border { None, Bottom, All };

// How a cell looks. Colours are 0xRRGGBB. The defaults are the house body text: 微软雅黑
// 10.5 pt in 1D2129, general alignment, no fill, no frame, general number format.
struct Style {
    std::string fontName = "微软雅黑";
    double fontSize = 10.5;
    bool bold = false;
    uint32_t fontColour = 0x1D2129;
    int64_t fill = -1;  // solid fill colour, or -1 for none
    HAlign align = HAlign::General;
    bool vcenter = false;
    bool wrap = false;
    Border border = Border::None;  // thin lines (border style 1)
    uint32_t borderColour = 0xD9E2F3;
    int numFormat = 0;  // built-in number format index; 0 is general

    bool operator==(const Style&) const = default;
};

class Workbook;

// One sheet of a workbook; a light handle, valid while its workbook lives. Rows and columns
// are counted from 0 here (row 0 is the spreadsheet's row 1, column 0 its column A).
class Sheet {
public:
    Sheet(Workbook* wb, lxw_worksheet* ws) : wb_(wb), ws_(ws) {}

    // Makes this the sheet the workbook opens on.
    void activate();
    // Writes one value. A text longer than a cell holds (32,767 characters) is cut to fit;
    // a number that is not finite leaves the cell blank (styled), since a file cannot hold it.
    Result<void> write(int row, int col, const Value& v, const Style& style);
    // Writes values from column `firstCol` on; `styles[i]` applies to the i-th value. An Amount
    // whose style has no number format is shown with kMoneyFormat.
    Result<void> writeRow(int row, int firstCol, std::span<const Value> values, std::span<const Style* const> styles);
    // Styles the cells [firstCol, lastCol] of a row as blanks (cells without a value).
    Result<void> fillBlank(int row, int firstCol, int lastCol, const Style& style);
    // Merges [firstCol, lastCol] of one row, puts `text` in the first cell and `style` on all.
    Result<void> mergeRow(int row, int firstCol, int lastCol, const std::string& text, const Style& style);
    Result<void> setRowHeight(int row, double points);
    Result<void> setColumnWidth(int col, double width);  // the spreadsheet's character units

    lxw_worksheet* raw() const { return ws_; }

private:
    Workbook* wb_;
    lxw_worksheet* ws_;
};

class Workbook {
public:
    // Prepares a workbook that save() writes to `path`; nothing touches the disk before then
    // except the temporary row files, which live in the system's temporary folder.
    static Result<Workbook> create(const std::string& path);

    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) = delete;
    Workbook(const Workbook&) = delete;
    // An unsaved workbook is discarded: no file is written.
    ~Workbook();

    // Adds a sheet after the existing ones. Fails with the writer's text for a name that is
    // empty, too long (over 31 characters), holds one of []:*?/\ or is already taken.
    Result<Sheet> addSheet(const std::string& name);
    int sheetCount() const { return sheets_; }

    // Writes the file at the path given to create() and releases the workbook, whether or not
    // the write succeeded; the workbook can do nothing more afterwards.
    Result<void> save();

    // The writer's format for a style, made once per workbook.
    lxw_format* format(const Style& s);

private:
    explicit Workbook(lxw_workbook* wb);
    struct StyleHash {
        size_t operator()(const Style& s) const;
    };
    lxw_workbook* wb_ = nullptr;
    int sheets_ = 0;
    std::unique_ptr<std::unordered_map<Style, lxw_format*, StyleHash>> formats_;
};

// Where building or writing a workbook file went wrong.
struct FileError {
    enum class Stage { Build, Save } stage;
    std::string text;
};

using BuildFn = std::function<Result<void>(Workbook&)>;

// Creates a workbook, runs `build` on it and writes the result to `path`, replacing a file
// already there, through `ops` (writeReplacing): a failure (of the build, of writing, of the
// rename) leaves whatever was at `path` untouched and no temporary file behind. A build that
// adds no sheet fails. The workbook is released on every path.
std::expected<void, FileError> writeWorkbookFile(const std::string& path, const BuildFn& build,
                                                 FileOps& ops = realFileOps());

}  // namespace hv::sheets
