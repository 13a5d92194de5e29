/*
 * Wraps libxlsxwriter so that callers deal in values and styles. A Workbook owns the library
 * workbook and hands out Sheets, whose styled writes go back to Workbook::format for a cached
 * library format. Constant-memory mode means rows have to be written in ascending order. The
 * library workbook ends in save() or in the destructor, and wb_ being null marks it as gone.
 * writeWorkbookFile runs the whole path: create on a temporary name, build, then save and replace
 * the target.
 */
#include "sheets/workbook.h"

#include <fmt/format.h>
#include <xlsxwriter.h>

#include <cmath>

#include "core/safe_file.h"
#include "core/text.h"

namespace hv::sheets {

namespace {

// Excel's limit on the characters of one cell.
constexpr size_t kMaxCellChars = 32767;

std::string writerError(lxw_error e) { return lxw_strerror(e); }

Result<void> check(lxw_error e) {
    if (e != LXW_NO_ERROR) return Err(writerError(e));
    return {};
}

// Cuts UTF-8 text after `maxChars` code points, never inside one.
std::string_view clipChars(std::string_view s, size_t maxChars) {
    // A code point takes at least one byte, so text with no more bytes than the limit needs no
    // walk.
    if (s.size() <= maxChars) return s;
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a code point; any other byte starts one. With "a中b"
        // and a limit of 2, the third start is at byte 4, so the first 4 bytes are kept.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == maxChars) return s.substr(0, i);
            ++chars;
        }
    }
    return s;
}

}  // namespace

// ---- Sheet

void Sheet::activate() { worksheet_activate(ws_); }

Result<void> Sheet::write(int row, int col, const Value& v, const Style& style) {
    lxw_format* f = wb_->format(style);
    auto number = [&](double d) -> lxw_error {
        // A cell cannot hold NaN or infinity as a number, so these become blank cells that keep
        // the format.
        if (!std::isfinite(d)) return worksheet_write_blank(ws_, row, col, f);
        return worksheet_write_number(ws_, row, col, d, f);
    };
    lxw_error e = std::visit(
        [&](const auto& x) -> lxw_error {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>) {
                if (x.empty()) return worksheet_write_blank(ws_, row, col, f);
                // Repaired before clipping, because clipChars counts on well-formed sequences. The
                // library refuses strings over the limit, so long text is cut instead of failing
                // the write.
                const std::string text = ToValidUtf8(x);
                std::string clipped(clipChars(text, kMaxCellChars));
                return worksheet_write_string(ws_, row, col, clipped.c_str(), f);
            } else if constexpr (std::is_same_v<T, Amount>) {
                return number(x.value);
            } else {
                // Cells store doubles, so whole numbers beyond 2^53 can lose their last digits.
                return number(static_cast<double>(x));
            }
        },
        v);
    return check(e);
}

Result<void> Sheet::writeRow(int row, int firstCol, std::span<const Value> values,
                             std::span<const Style* const> styles) {
    static const Style plain{};
    for (size_t i = 0; i < values.size(); ++i) {
        // The style list may be shorter than the values or hold null entries; both fall back to
        // the plain style.
        const Style* s = i < styles.size() && styles[i] ? styles[i] : &plain;
        // An Amount gets the money format only if its style names no number format. This happens
        // here and not in write(), so direct callers of write() must pass a style that has one.
        if (std::holds_alternative<Amount>(values[i]) && s->numFormat == 0) {
            Style money = *s;
            money.numFormat = kMoneyFormat;
            if (auto w = write(row, firstCol + static_cast<int>(i), values[i], money); !w) return w;
        } else {
            if (auto w = write(row, firstCol + static_cast<int>(i), values[i], *s); !w) return w;
        }
    }
    return {};
}

Result<void> Sheet::fillBlank(int row, int firstCol, int lastCol, const Style& style) {
    lxw_format* f = wb_->format(style);
    // An empty range, with firstCol past lastCol, writes nothing and succeeds.
    for (int c = firstCol; c <= lastCol; ++c) {
        if (auto w = check(worksheet_write_blank(ws_, row, c, f)); !w) return w;
    }
    return {};
}

Result<void> Sheet::mergeRow(int row, int firstCol, int lastCol, const std::string& text, const Style& style) {
    const std::string valid = ToValidUtf8(text);
    std::string clipped(clipChars(valid, kMaxCellChars));
    // The library refuses to merge a single cell, so the range must span at least two columns.
    return check(worksheet_merge_range(ws_, row, firstCol, row, lastCol, clipped.c_str(), wb_->format(style)));
}

Result<void> Sheet::setRowHeight(int row, double points) { return check(worksheet_set_row(ws_, row, points, nullptr)); }

Result<void> Sheet::setColumnWidth(int col, double width) {
    return check(worksheet_set_column(ws_, col, col, width, nullptr));
}

// ---- Workbook

Workbook::Workbook(lxw_workbook* wb)
    : wb_(wb), formats_(std::make_unique<std::unordered_map<Style, lxw_format*, StyleHash>>()) {}

Workbook::Workbook(Workbook&& o) noexcept : wb_(o.wb_), sheets_(o.sheets_), formats_(std::move(o.formats_)) {
    // Leaves the source closed: its destructor frees nothing, and its addSheet() and save() answer
    // an error.
    o.wb_ = nullptr;
}

Workbook::~Workbook() {
    // Still set only when save() was never called, as after a failed build; the workbook is then
    // dropped unsaved.
    if (wb_) lxw_workbook_free(wb_);
}

Result<Workbook> Workbook::create(const std::string& path) {
    // Constant-memory mode: finished rows go to a temporary file instead of staying in memory.
    lxw_workbook_options opts{};
    opts.constant_memory = LXW_TRUE;
    opts.use_zip64 = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &opts);
    if (!wb) return Err("无法创建工作簿");
    return Workbook(wb);
}

Result<Sheet> Workbook::addSheet(const std::string& name) {
    if (!wb_) return Err("工作簿已关闭");
    // Checked first to get the library's reason, such as a name that is too long or already used;
    // adding the sheet reports failure only as null.
    if (lxw_error e = workbook_validate_sheet_name(wb_, name.c_str()); e != LXW_NO_ERROR) return Err(writerError(e));
    lxw_worksheet* ws = workbook_add_worksheet(wb_, name.c_str());
    if (!ws) return Err("无法添加工作表：" + name);
    ++sheets_;
    // The sheet gets this object's address, so the Workbook must not be moved or destroyed while
    // its sheets are in use.
    return Sheet(this, ws);
}

Result<void> Workbook::save() {
    if (!wb_) return Err("工作簿已关闭");
    // With wb_ cleared before closing, the destructor cannot free the workbook a second time, and
    // a repeated save() answers an error.
    lxw_workbook* wb = wb_;
    wb_ = nullptr;  // workbook_close frees it whatever the outcome
    return check(workbook_close(wb));
}

size_t Workbook::StyleHash::operator()(const Style& s) const {
    size_t h = std::hash<std::string>()(s.fontName);
    // The shifts make the result depend on order, so equal values in two fields do not cancel out
    // as they would with a plain xor.
    auto mix = [&](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<double>()(s.fontSize));
    mix(s.bold);
    mix(s.fontColour);
    mix(std::hash<int64_t>()(s.fill));
    mix(static_cast<size_t>(s.align));
    mix(s.vcenter);
    mix(s.wrap);
    mix(static_cast<size_t>(s.border));
    mix(s.borderColour);
    mix(static_cast<size_t>(s.numFormat));
    return h;
}

lxw_format* Workbook::format(const Style& s) {
    // Tested before the cache, since a moved-from workbook has no formats_ map to search.
    if (!wb_) return nullptr;
    if (auto it = formats_->find(s); it != formats_->end()) return it->second;
    lxw_format* f = workbook_add_format(wb_);
    format_set_font_name(f, s.fontName.c_str());
    format_set_font_size(f, s.fontSize);
    format_set_font_color(f, s.fontColour);
    if (s.bold) format_set_bold(f);
    // A negative fill means none, so the pattern and background stay unset.
    if (s.fill >= 0) {
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, static_cast<lxw_color_t>(s.fill));
    }
    switch (s.align) {
        case HAlign::General: break;
        case HAlign::Left: format_set_align(f, LXW_ALIGN_LEFT); break;
        case HAlign::Center: format_set_align(f, LXW_ALIGN_CENTER); break;
        case HAlign::Right: format_set_align(f, LXW_ALIGN_RIGHT); break;
    }
    // The library keeps vertical and horizontal alignment apart, so this does not undo the choice
    // made in the switch.
    if (s.vcenter) format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
    if (s.wrap) format_set_text_wrap(f);
    if (s.border == Border::Bottom) {
        format_set_bottom(f, LXW_BORDER_THIN);
        format_set_bottom_color(f, s.borderColour);
    } else if (s.border == Border::All) {
        format_set_border(f, LXW_BORDER_THIN);
        format_set_border_color(f, s.borderColour);
    }
    // Zero keeps the general format. The index is narrowed to eight bits, so it must not exceed
    // 255.
    if (s.numFormat > 0) format_set_num_format_index(f, static_cast<uint8_t>(s.numFormat));
    // The library workbook owns the format; the cached pointer is good only until that workbook is
    // freed.
    formats_->emplace(s, f);
    return f;
}

// ---- writing a file safely

std::expected<void, FileError> writeWorkbookFile(const std::string& path, const BuildFn& build, FileOps& ops) {
    // Built in memory first (the writer streams finished rows to its own scratch files), so a
    // failing build never touches the chosen folder.
    const std::string temp = tempBeside(path);
    auto wb = Workbook::create(temp);
    if (!wb) return std::unexpected(FileError{FileError::Stage::Build, wb.error()});
    // Returning here destroys the Workbook without save(), so no finished workbook is written.
    if (auto built = build(*wb); !built) return std::unexpected(FileError{FileError::Stage::Build, built.error()});
    // The writer would otherwise add a default sheet of its own to an empty workbook.
    if (wb->sheetCount() == 0) return std::unexpected(FileError{FileError::Stage::Build, "工作簿中没有工作表"});
    // The path handed to the callback is ignored because the workbook was bound to the same
    // temporary name when created. Failures from here on count as Save, earlier ones as Build.
    auto written = writeReplacing(ops, path, temp, [&](const std::string&) { return wb->save(); });
    if (!written) return std::unexpected(FileError{FileError::Stage::Save, written.error()});
    return {};
}

}  // namespace hv::sheets
