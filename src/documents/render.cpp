/*
 * Turns a Document into pages of drawing steps, then replays those pages onto a PDF file or a PNG
 * image. Layout::build lets a Builder cut the body into units, stacked top to bottom with no page
 * in mind; paginate then assigns them to pages, adding the letterhead, repeated table headers and
 * footers. The finished pages hold absolute coordinates in points, so drawPage needs neither the
 * Document nor any measuring, and paper, PDF and preview break at the same places. Measuring and
 * drawing share one Pango font map, which gRenderMu guards.
 */
#include "documents/render.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "documents/images.h"

namespace hv::documents {

namespace {

// Converts millimetres to points: 15 / 25.4 * 72 is about 42.5.
constexpr double kMargin = 15.0 / 25.4 * 72.0;  // 15 mm
constexpr double kLeft = kMargin, kRight = kPageWidth - kMargin, kTop = kMargin;
constexpr double kFooterHeight = 16;
// The lower limit for body units. The footer line is drawn below it, in the 16 points kept free
// here.
constexpr double kBottom = kPageHeight - kMargin - kFooterHeight;
constexpr double kContentWidth = kRight - kLeft;
constexpr const char* kFontFamily = "Noto Sans CJK SC";
constexpr double kCellPad = 3;

// Held by Layout::build and Layout::drawPage for their whole run, because both use the shared font
// map. It is not recursive, so code running inside either must not call the other.
std::mutex gRenderMu;

using SurfacePtr = std::shared_ptr<cairo_surface_t>;

// One drawing step, positioned on the page in points.
struct Op {
    enum class Kind { Text, Line, Rect, Image } kind = Kind::Text;
    // For a Line, w and h are not a size but the x and y of its end point; paginate and drawOp
    // rely on this.
    double x = 0, y = 0, w = 0, h = 0;
    std::string text;
    double size = 10;
    bool bold = false;
    double gray = 0;        // ink: 0 black .. 1 white
    double lineWidth = 0.6;
    bool dashed = false;
    bool filled = false;    // rectangles: filled with `gray` instead of stroked
    // Shared ownership keeps the pixels alive as long as some page still draws them; a logo is one
    // surface however many pages repeat it.
    SurfacePtr image;
    double alpha = 1;
};

// An unbreakable slice of the body: one table row, one text line, the signature block.
struct Unit {
    // How far paginate moves down after the unit. Nothing clips the ops to it, so a drawing may
    // reach past it.
    double height = 0;
    std::vector<Op> ops;  // y relative to the unit's top
    // An index into Builder::tableHeaders, or -1 for a unit that needs no header above it.
    int table = -1;       // the table whose header repeats before this unit on a new page
    // Flags on consecutive units form a chain, and paginate adds up the heights of the whole chain
    // before it decides on a break.
    bool keepWithNext = false;
};

}  // namespace

// Declared outside the unnamed namespace because Layout::pages_ points to it.
struct PageSet {
    std::vector<std::vector<Op>> pages;
};

namespace {

// ---- text measuring, on one shared font map with metrics that do not depend on the device

struct Fonts {
    PangoFontMap* map = nullptr;
    PangoContext* measure = nullptr;
    Fonts() {
        map = pango_cairo_font_map_new();
        measure = pango_font_map_create_context(map);
        setup(measure);
    }
    // Unhinted metrics at 72 dpi: a point is a point on every surface, so lines broken here
    // fit the same on paper, in the PDF and on screen.
    static void setup(PangoContext* ctx) {
        // At 72 dpi one Pango device unit equals one point, the unit of the page coordinates.
        pango_cairo_context_set_resolution(ctx, 72);
        cairo_font_options_t* fo = cairo_font_options_create();
        // Hinting rounds advances to the pixel grid of a device, which would make a line's width
        // depend on the resolution and spoil breaks computed earlier.
        cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(ctx, fo);
        cairo_font_options_destroy(fo);
    }
};

Fonts& fonts() {
    // The first call creates the fonts; later use of the objects still needs gRenderMu, which the
    // callers already hold.
    static Fonts* f = new Fonts();  // lives for the process: Pango objects outlive static teardown
    return *f;
}

std::string validUtf8(const std::string& s) {
    // With an explicit length GLib counts a NUL byte as invalid too, so the repaired copy can be
    // read back as a C string without being cut short.
    if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
    gchar* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
    std::string out(fixed);
    g_free(fixed);
    return out;
}

// The caller owns the returned layout and must release it with g_object_unref. No width is set, so
// text breaks just at its own line breaks until the caller sets one.
PangoLayout* newLayout(PangoContext* ctx, const std::string& text, double size, bool bold) {
    PangoLayout* l = pango_layout_new(ctx);
    PangoFontDescription* fd = pango_font_description_new();
    pango_font_description_set_family(fd, kFontFamily);
    // An absolute size is taken in device units and not scaled by the resolution; Pango counts in
    // 1/PANGO_SCALE of a unit.
    pango_font_description_set_absolute_size(fd, size * PANGO_SCALE);
    pango_font_description_set_weight(fd, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(l, fd);
    pango_font_description_free(fd);
    pango_layout_set_text(l, text.data(), static_cast<int>(text.size()));
    return l;
}

double textWidth(const std::string& text, double size, bool bold) {
    PangoLayout* l = newLayout(fonts().measure, text, size, bold);
    PangoRectangle logical;
    // The logical rectangle is the advance box, not the inked area, so side bearings and blanks
    // count towards the width.
    pango_layout_get_extents(l, nullptr, &logical);
    g_object_unref(l);
    return logical.width / double(PANGO_SCALE);
}

double lineHeight(double size) {
    // The sample mixes a Chinese character with Latin letters that rise and descend, so the height
    // suits mixed text. It depends on the size alone, which gives lines an even step whatever they
    // contain.
    PangoLayout* l = newLayout(fonts().measure, "国Ag", size, false);
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    g_object_unref(l);
    return logical.height / double(PANGO_SCALE);
}

// The text broken into the lines it takes at the given width (line breaks in the text kept).
// Empty text takes one empty line.
std::vector<std::string> wrap(const std::string& raw, double size, bool bold, double width) {
    // Repair comes before layout because the line offsets below are byte positions, and they must
    // index the very string that is cut.
    const std::string text = validUtf8(raw);
    if (text.empty()) return {""};
    PangoLayout* l = newLayout(fonts().measure, text, size, bold);
    // The lower bound matters: a label wider than its half of the row makes fields() pass a
    // negative width, which Pango would read as no wrapping at all.
    pango_layout_set_width(l, static_cast<int>(std::max(width, 1.0) * PANGO_SCALE));
    // Breaks between words where possible and inside a word that is too long for a line, such as a
    // long account number.
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    std::vector<std::string> lines;
    for (GSList* it = pango_layout_get_lines_readonly(l); it; it = it->next) {
        auto* line = static_cast<PangoLayoutLine*>(it->data);
        // Copies the bytes out, since the line objects belong to the layout and go away with it.
        std::string s = text.substr(static_cast<size_t>(line->start_index), static_cast<size_t>(line->length));
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        lines.push_back(std::move(s));
    }
    g_object_unref(l);
    if (lines.empty()) lines.push_back("");
    return lines;
}

// y is the top of the text's box, not its baseline, as pango_cairo_show_layout draws from the top
// left corner.
Op textOp(double x, double y, const std::string& text, double size, bool bold = false, double gray = 0) {
    Op op;
    op.kind = Op::Kind::Text;
    op.x = x;
    op.y = y;
    op.text = text;
    op.size = size;
    op.bold = bold;
    op.gray = gray;
    return op;
}

// A single line placed in [x, x + width] by alignment.
Op alignedText(double x, double width, double y, const std::string& text, double size, bool bold,
               const std::string& align) {
    // Any other alignment word means left. For a text 40 wide in a width of 100, "right" starts at
    // x + 60 and "center" at x + 30.
    double tx = x;
    if (align == "right" || align == "center") {
        const double w = textWidth(text, size, bold);
        tx = align == "right" ? x + width - w : x + (width - w) / 2;
    }
    return textOp(tx, y, text, size, bold);
}

// Takes two end points; the second is stored in w and h.
Op lineOp(double x1, double y1, double x2, double y2, double width = 0.6, bool dashed = false, double gray = 0) {
    Op op;
    op.kind = Op::Kind::Line;
    op.x = x1;
    op.y = y1;
    op.w = x2;
    op.h = y2;
    op.lineWidth = width;
    op.dashed = dashed;
    op.gray = gray;
    return op;
}

Op rectOp(double x, double y, double w, double h, bool filled, double gray, double width = 0.6) {
    Op op;
    op.kind = Op::Kind::Rect;
    op.x = x;
    op.y = y;
    op.w = w;
    op.h = h;
    op.filled = filled;
    op.gray = gray;
    op.lineWidth = width;
    return op;
}

// ---- images: any format gdk-pixbuf reads, as a Cairo surface

SurfacePtr loadImage(const std::string& path) {
    // Checks the size from the file's header before decoding, so an oversized picture costs no
    // memory. Null means "no picture", and callers leave it out rather than fail the document.
    if (path.empty() || !IsReadableImage(path)) return nullptr;
    GError* err = nullptr;
    GdkPixbuf* pb = gdk_pixbuf_new_from_file(path.c_str(), &err);
    if (!pb) {
        if (err) g_error_free(err);
        return nullptr;
    }
    // Turns a photo upright by its embedded orientation. The call returns its own reference, so
    // the first pixbuf is released, and the size is read afterwards because a quarter turn swaps
    // width and height.
    GdkPixbuf* oriented = gdk_pixbuf_apply_embedded_orientation(pb);
    g_object_unref(pb);
    pb = oriented;
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    const int channels = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const guchar* src = gdk_pixbuf_read_pixels(pb);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        g_object_unref(pb);
        return nullptr;
    }
    // Cairo requires a flush before its pixels are written directly and mark_dirty afterwards, or
    // it may draw from stale data.
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int dstStride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        // Rows are found by stride, as both libraries may pad the end of a row.
        const guchar* p = src + static_cast<size_t>(y) * stride;
        auto* q = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
        for (int x = 0; x < w; ++x, p += channels) {
            const unsigned a = alpha ? p[3] : 255;
            // Cairo's ARGB32 wants colours already multiplied by alpha: a value of 200 at alpha
            // 128 is stored as 200 * 128 / 255 = 100.
            const unsigned r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
            q[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
    g_object_unref(pb);
    return SurfacePtr(s, cairo_surface_destroy);
}

Op imageOp(const SurfacePtr& img, double x, double y, double w, double h, double alpha = 1) {
    Op op;
    op.kind = Op::Kind::Image;
    op.x = x;
    op.y = y;
    op.w = w;
    op.h = h;
    op.image = img;
    op.alpha = alpha;
    return op;
}

// Fits an image into a box, keeping its proportions.
std::pair<double, double> fit(const SurfacePtr& img, double maxW, double maxH) {
    const double iw = cairo_image_surface_get_width(img.get()), ih = cairo_image_surface_get_height(img.get());
    if (iw <= 0 || ih <= 0) return {0, 0};
    // The smaller factor keeps both sides inside the box: 400 x 100 pixels in 90 x 44 points gives
    // min(0.225, 0.44), so 90 x 22.5. The factor may exceed 1, so small pictures are enlarged.
    const double k = std::min(maxW / iw, maxH / ih);
    return {iw * k, ih * k};
}

// ---- building the body

struct Builder {
    // A reference, so the Document must outlive the builder. The ops copy their texts, so the
    // finished pages do not depend on it.
    const Document& doc;
    // In print order: the order of calls in Layout::build is the order on paper.
    std::vector<Unit> units;
    std::vector<Unit> tableHeaders;

    // Wrapped text lines as units of their own, so a long text may continue on the next page.
    void paragraph(const std::string& text, double size, bool bold = false, double indent = 0, double gray = 0) {
        const double lh = lineHeight(size) * 1.15;
        // Wraps at the width left after the indent and in the weight it is drawn with; bold text
        // measured as normal could run past the margin.
        for (const std::string& line : wrap(text, size, bold, kContentWidth - indent)) {
            Unit u;
            u.height = lh;
            u.ops.push_back(textOp(kLeft + indent, 0, line, size, bold, gray));
            units.push_back(std::move(u));
        }
    }

    // An empty unit: it takes up height like any other and allows a page break after it.
    void gap(double h) {
        Unit u;
        u.height = h;
        units.push_back(std::move(u));
    }

    void title() {
        Unit u;
        const double size = 18;
        u.height = lineHeight(size) + 4;
        u.ops.push_back(alignedText(kLeft, kContentWidth, 0, doc.title, size, true, "center"));
        u.keepWithNext = true;
        units.push_back(std::move(u));
        std::string ref;
        if (!doc.number.empty()) ref = "编号：" + doc.number;
        // The separator is added when a number precedes the date, so a document with a date alone
        // starts with its label.
        if (!doc.date.empty()) ref += (ref.empty() ? "" : "    ") + std::string("日期：") + doc.date;
        if (!ref.empty()) {
            Unit r;
            r.height = lineHeight(9.5) + 4;
            r.ops.push_back(alignedText(kLeft, kContentWidth, 0, ref, 9.5, false, "right"));
            r.keepWithNext = true;
            units.push_back(std::move(r));
        }
    }

    // Label–value pairs two to a row; a value wraps within its half of the width.
    void fields(const std::vector<DocField>& list, double size = 10) {
        const double half = kContentWidth / 2, lh = lineHeight(size) * 1.2;
        // One unit holds a pair of fields, so five fields give three units, the last half filled.
        // A unit stays on one page, and so does a long value.
        for (size_t i = 0; i < list.size(); i += 2) {
            Unit u;
            double h = 0;
            for (size_t k = i; k < std::min(i + 2, list.size()); ++k) {
                const double x = kLeft + (k - i) * half;
                const std::string label = list[k].label + "：";
                const double lw = textWidth(label, size, true);
                u.ops.push_back(textOp(x, 0, label, size, true));
                // The value gets what its label leaves of the half, less 8 points that separate it
                // from the next field.
                const auto lines = wrap(list[k].value, size, false, half - lw - 8);
                for (size_t j = 0; j < lines.size(); ++j) u.ops.push_back(textOp(x + lw, j * lh, lines[j], size));
                // The taller of the two values sets the height of the row.
                h = std::max(h, lines.size() * lh);
            }
            u.height = h + 2;
            units.push_back(std::move(u));
        }
    }

    // A framed table: its header row becomes the unit repeated at the top of each page it reaches;
    // a row taller than a page is cut into slices of whole lines.
    void table(const std::vector<DocColumn>& columns, const std::vector<std::vector<std::string>>& rows,
               double size = 9.5) {
        // Without columns there would be no header unit, and the last lines of this method count
        // on one.
        if (columns.empty()) return;
        double share = 0;
        for (const auto& c : columns) share += c.width > 0 ? c.width : 1;
        std::vector<double> xs{kLeft};
        // Column edges are shares of the sum: widths 2, 1 and 1 give half, a quarter and a
        // quarter. A width of zero or less counts as 1.
        for (const auto& c : columns) xs.push_back(xs.back() + kContentWidth * (c.width > 0 ? c.width : 1) / share);
        // Pins the last edge to the margin, so rounding in the sums cannot leave the frame short
        // of it.
        xs.back() = kRight;
        const double lh = lineHeight(size) * 1.1;
        // Read before the header is pushed, so it equals the index the header will get.
        const int tableId = static_cast<int>(tableHeaders.size());

        // Expects one entry in cells for each column, which wrapRow and the slicing below provide.
        // The header gets table -1, or paginate would print it twice when it starts a page itself.
        auto rowUnit = [&](const std::vector<std::vector<std::string>>& cells, bool header, size_t lineCount) {
            Unit u;
            u.height = lineCount * lh + 2 * kCellPad;
            u.table = header ? -1 : tableId;
            // The shading goes in first because ops are drawn in order; later it would cover the
            // titles.
            if (header) u.ops.push_back(rectOp(kLeft, 0, kContentWidth, u.height, true, 0.9));
            for (size_t c = 0; c < columns.size(); ++c) {
                const double x = xs[c] + kCellPad, w = xs[c + 1] - xs[c] - 2 * kCellPad;
                const std::string align = header ? "center" : columns[c].align;
                for (size_t j = 0; j < cells[c].size(); ++j)
                    u.ops.push_back(alignedText(x, w, kCellPad + j * lh, cells[c][j], size, header, align));
                u.ops.push_back(lineOp(xs[c], 0, xs[c], u.height));
            }
            u.ops.push_back(lineOp(kRight, 0, kRight, u.height));
            // A row draws its own top and bottom rule. Neighbouring rows share that position, and
            // a row at a page break is still closed on both pages.
            u.ops.push_back(lineOp(kLeft, 0, kRight, 0));
            u.ops.push_back(lineOp(kLeft, u.height, kRight, u.height));
            return u;
        };
        auto wrapRow = [&](const std::vector<std::string>& row, bool bold) {
            std::vector<std::vector<std::string>> cells;
            size_t n = 1;
            for (size_t c = 0; c < columns.size(); ++c) {
                // A row with too few cells is filled up with empty ones, and cells beyond the last
                // column are ignored.
                const std::string text = c < row.size() ? row[c] : "";
                cells.push_back(wrap(text, size, bold, xs[c + 1] - xs[c] - 2 * kCellPad));
                n = std::max(n, cells.back().size());
            }
            return std::pair{cells, n};
        };

        std::vector<std::string> titles;
        for (const auto& c : columns) titles.push_back(c.title);
        auto [headCells, headLines] = wrapRow(titles, true);
        Unit head = rowUnit(headCells, true, headLines);
        head.keepWithNext = true;
        // One copy is kept for repeating on later pages; the other goes into the body as the first
        // header.
        tableHeaders.push_back(head);
        units.push_back(head);

        // The lines one slice may hold, after the repeated header, the padding and 120 points of
        // reserve are taken off the page. At least one, since the loop below advances by this
        // number.
        const size_t maxLines =
            std::max<size_t>(1, static_cast<size_t>((kBottom - kTop - 120 - head.height - 2 * kCellPad) / lh));
        for (const auto& row : rows) {
            auto [cells, n] = wrapRow(row, false);
            // With room for 40 lines, a row of 90 becomes slices of 40, 40 and 10. wrapRow counts
            // at least one line, so an empty row is still printed.
            for (size_t from = 0; from < n; from += maxLines) {
                std::vector<std::vector<std::string>> slice;
                const size_t count = std::min(maxLines, n - from);
                for (auto& cell : cells) {
                    std::vector<std::string> part;
                    // A shorter cell runs out of lines before the others and stays blank in later
                    // slices; the slice's height comes from count, not from the cell.
                    for (size_t j = from; j < from + count && j < cell.size(); ++j) part.push_back(cell[j]);
                    slice.push_back(std::move(part));
                }
                units.push_back(rowUnit(slice, false, count));
            }
        }
        // Matters when there are no rows: the last unit is then the header, which must not be tied
        // to whatever follows the table.
        units.back().keepWithNext = false;
    }

    // Totals, right-aligned under the table.
    void totals() {
        for (const auto& t : doc.totals) {
            Unit u;
            u.height = lineHeight(10.5) * 1.3;
            u.ops.push_back(alignedText(kLeft, kContentWidth, 3, t.label + "：" + t.value, 10.5, true, "right"));
            units.push_back(std::move(u));
        }
        // Wraps as a paragraph from the left margin, because the amount in words can be longer
        // than one line.
        if (!doc.amountInWords.empty()) paragraph("金额大写：" + doc.amountInWords, 10.5, true);
    }

    // The statement's aging of its closing balance, as a one-row table.
    void aging() {
        if (!doc.statement || doc.statement->aging.empty()) return;
        gap(6);
        paragraph("账龄分析（截至 " + doc.statement->to + "）", 10.5, true);
        std::vector<DocColumn> cols;
        std::vector<std::string> row;
        for (const auto& b : doc.statement->aging) {
            // Equal shares, so the buckets divide the width evenly however many there are.
            cols.push_back({b.label, 1, "right"});
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.2f", b.amount);
            row.push_back(buf);
        }
        table(cols, {row});
    }

    // Signature lines side by side; the seal is drawn over the first.
    void signatures(const SurfacePtr& seal) {
        // Also keeps the column width below from being divided by zero.
        if (doc.signatures.empty()) return;
        Unit u;
        const double size = 10.5, colW = kContentWidth / doc.signatures.size();
        u.height = 84;
        for (size_t i = 0; i < doc.signatures.size(); ++i) {
            const double x = kLeft + i * colW;
            const std::string label = doc.signatures[i] + "：";
            const double lw = textWidth(label, size, false);
            u.ops.push_back(textOp(x, 30, label, size));
            // The line runs along the bottom of the label's text and stops 16 points before the
            // next party's column.
            u.ops.push_back(lineOp(x + lw, 30 + lineHeight(size), x + colW - 16, 30 + lineHeight(size), 0.5));
            u.ops.push_back(textOp(x, 60, "日期：", size));
            const double dw = textWidth("日期：", size, false);
            u.ops.push_back(lineOp(x + dw, 60 + lineHeight(size), x + colW - 16, 60 + lineHeight(size), 0.5));
            if (i == 0 && doc.seal && seal) {
                auto [w, h] = fit(seal, 100, 100);
                // Centres the seal on the signature line, which is colW - lw - 16 long, and on the
                // middle of the label's height. A seal 100 high starts at half a line height minus
                // 20, so it can reach above the unit; the height of 84 takes no account of it.
                u.ops.push_back(imageOp(seal, x + lw + (colW - lw - 16 - w) / 2, 30 + lineHeight(size) / 2 - h / 2, w, h,
                                        0.85));
            }
        }
        units.push_back(std::move(u));
    }

    void images() {
        for (const auto& path : doc.images) {
            SurfacePtr img = loadImage(path);
            // A picture that cannot be read is skipped, and the rest of the document is still
            // printed.
            if (!img) continue;
            auto [w, h] = fit(img, kContentWidth, 320);
            Unit u;
            u.height = h + 8;
            u.ops.push_back(imageOp(img, kLeft + (kContentWidth - w) / 2, 4, w, h));
            units.push_back(std::move(u));
        }
    }

    // A dashed cut line, then the stub the firm keeps: the title, the fields and the amount again.
    void counterfoil() {
        if (!doc.counterfoil) return;
        gap(14);
        Unit cut;
        cut.height = lineHeight(9) + 6;
        const std::string label = "（沿此线裁开 · 以下为存根）";
        const double lw = textWidth(label, 9, false);
        const double mid = kLeft + kContentWidth / 2;
        // Two dashed pieces end 4 points short of the label, so the line does not run through the
        // words.
        cut.ops.push_back(lineOp(kLeft, cut.height / 2, mid - lw / 2 - 4, cut.height / 2, 0.6, true, 0.4));
        cut.ops.push_back(textOp(mid - lw / 2, 3, label, 9, false, 0.4));
        cut.ops.push_back(lineOp(mid + lw / 2 + 4, cut.height / 2, kRight, cut.height / 2, 0.6, true, 0.4));
        cut.keepWithNext = true;
        units.push_back(std::move(cut));
        gap(6);
        Unit t;
        t.height = lineHeight(13) + 4;
        t.ops.push_back(alignedText(kLeft, kContentWidth, 0, doc.title + "（存根）", 13, true, "center"));
        t.keepWithNext = true;
        units.push_back(std::move(t));
        std::vector<DocField> stub = doc.fields;
        // The stub has no reference line like the one in title(), so the number is put in front as
        // a field. The list is a copy, as doc is read-only here.
        if (!doc.number.empty()) stub.insert(stub.begin(), DocField{"编号", doc.number});
        fields(stub, 9.5);
        if (!doc.amountInWords.empty()) paragraph("金额大写：" + doc.amountInWords, 9.5, true);
    }
};

// The letterhead at the top of every page: logo, company name, contact and bank lines, a rule.
std::vector<Op> letterhead(const Letterhead& lh, const SurfacePtr& logo, double& height) {
    std::vector<Op> ops;
    std::string contact, bank;
    // Empty values are left out with their labels, and the blanks go between entries that exist: a
    // phone without an address starts the line.
    auto join = [](std::string& to, const std::string& label, const std::string& v) {
        if (v.empty()) return;
        if (!to.empty()) to += "    ";
        to += label + v;
    };
    join(contact, "地址：", lh.address);
    join(contact, "电话：", lh.phone);
    join(bank, "开户行：", lh.bankName);
    join(bank, "账号：", lh.bankAccount);
    join(bank, "税号：", lh.taxNumber);
    // Height 0 lets the body start right at the top margin, with no rule drawn.
    if (lh.companyName.empty() && contact.empty() && bank.empty() && !logo) {
        height = 0;
        return ops;
    }
    double x = kLeft, y = kTop;
    double logoH = 0;
    if (logo) {
        auto [w, h] = fit(logo, 90, 44);
        ops.push_back(imageOp(logo, kLeft, kTop, w, h));
        x += w + 10;
        logoH = h;
    }
    const double width = kRight - x;
    if (!lh.companyName.empty()) {
        // Keeps the first wrapped line of a long name, so the name takes one line. wrap returns at
        // least one line, which makes front() valid.
        ops.push_back(textOp(x, y, wrap(lh.companyName, 15, true, width).front(), 15, true));
        y += lineHeight(15) + 1;
    }
    for (const std::string* line : {&contact, &bank}) {
        if (line->empty()) continue;
        for (const auto& l : wrap(*line, 8.5, false, width)) {
            ops.push_back(textOp(x, y, l, 8.5, false, 0.25));
            y += lineHeight(8.5);
        }
    }
    // The rule goes below whichever is lower, the logo or the text beside it.
    y = std::max(y, kTop + logoH) + 4;
    ops.push_back(lineOp(kLeft, y, kRight, y, 1.0));
    // Measured from the top margin and including 8 points of space under the rule; paginate starts
    // the body there.
    height = y + 8 - kTop;
    return ops;
}

// Places the units on pages: the letterhead on every page, a table's header again before its
// first row on a new page, a unit marked keep-with-next moved along with the one after it.
std::vector<std::vector<Op>> paginate(const std::vector<Unit>& units, const std::vector<Unit>& headers,
                                      const std::vector<Op>& head, double headHeight) {
    std::vector<std::vector<Op>> pages;
    double y = 0;
    auto newPage = [&] {
        // The letterhead's ops already have page positions, so they are copied without a shift.
        pages.emplace_back(head);
        y = kTop + headHeight;
    };
    auto place = [&](const Unit& u) {
        for (Op op : u.ops) {
            op.y += y;
            // The end point of a line is a position too; shifting y alone would turn each rule
            // into a slanted line.
            if (op.kind == Op::Kind::Line) op.h += y;
            pages.back().push_back(std::move(op));
        }
        y += u.height;
    };
    newPage();
    bool freshPage = true;
    for (size_t i = 0; i < units.size(); ++i) {
        const Unit& u = units[i];
        double need = u.height;
        // Sums the chain: a header of 20 that keeps with a row of 30 needs 50.
        for (size_t k = i; k + 1 < units.size() && units[k].keepWithNext; ++k) need += units[k + 1].height;
        const double room = kBottom - y;
        // Breaks when the chain does not fit, provided that the unit itself does not fit either or
        // that the chain fits on an empty page. With 40 left, the header and row of 50 move
        // together. A chain longer than a page starts here instead, as moving it would not keep it
        // whole. The first unit stays on the first page in any case.
        if (!freshPage && need > room && (u.height > room || need <= kBottom - kTop - headHeight)) {
            newPage();
            if (u.table >= 0) place(headers[static_cast<size_t>(u.table)]);
        }
        place(u);
        freshPage = false;
    }
    // Footers come last because the total is known only once all units are placed.
    const int total = static_cast<int>(pages.size());
    for (int n = 0; n < total; ++n) {
        const std::string footer = "第 " + std::to_string(n + 1) + " 页 / 共 " + std::to_string(total) + " 页";
        pages[static_cast<size_t>(n)].push_back(
            alignedText(kLeft, kContentWidth, kPageHeight - kMargin - 11, footer, 8.5, false, "center"));
    }
    return pages;
}

void drawOp(cairo_t* cr, PangoContext* ctx, const Op& op) {
    // Saving and restoring confines the dash pattern and the image scaling to one op. Cases leave
    // with break, not return, so that the restore is reached.
    cairo_save(cr);
    switch (op.kind) {
        case Op::Kind::Text: {
            if (op.text.empty()) break;
            cairo_set_source_rgb(cr, op.gray, op.gray, op.gray);
            PangoLayout* l = newLayout(ctx, op.text, op.size, op.bold);
            cairo_move_to(cr, op.x, op.y);
            pango_cairo_show_layout(cr, l);
            g_object_unref(l);
            break;
        }
        case Op::Kind::Line:
            cairo_set_source_rgb(cr, op.gray, op.gray, op.gray);
            cairo_set_line_width(cr, op.lineWidth);
            if (op.dashed) {
                const double dash[] = {4, 3};
                cairo_set_dash(cr, dash, 2, 0);
            }
            cairo_move_to(cr, op.x, op.y);
            cairo_line_to(cr, op.w, op.h);
            cairo_stroke(cr);
            break;
        case Op::Kind::Rect:
            cairo_set_source_rgb(cr, op.gray, op.gray, op.gray);
            cairo_rectangle(cr, op.x, op.y, op.w, op.h);
            if (op.filled) {
                cairo_fill(cr);
            } else {
                cairo_set_line_width(cr, op.lineWidth);
                cairo_stroke(cr);
            }
            break;
        case Op::Kind::Image: {
            if (!op.image) break;
            const double iw = cairo_image_surface_get_width(op.image.get());
            const double ih = cairo_image_surface_get_height(op.image.get());
            if (iw <= 0 || ih <= 0) break;
            // Moves the origin to the image's corner first, then scales pixels to points: 400
            // pixels across 90 points is a factor of 0.225. In the reverse order the offset would
            // be scaled as well.
            cairo_translate(cr, op.x, op.y);
            cairo_scale(cr, op.w / iw, op.h / ih);
            cairo_set_source_surface(cr, op.image.get(), 0, 0);
            cairo_paint_with_alpha(cr, op.alpha);
            break;
        }
    }
    cairo_restore(cr);
}

}  // namespace

Layout Layout::build(const Document& doc) {
    // Covers the measuring in all the builder's steps, which use the shared context without
    // locking themselves.
    std::lock_guard lk(gRenderMu);
    Builder b{doc, {}, {}};
    const SurfacePtr logo = loadImage(doc.letterhead.logoPath);
    const SurfacePtr seal = loadImage(doc.letterhead.sealPath);
    b.title();
    b.gap(4);
    b.fields(doc.fields);
    b.gap(6);
    b.table(doc.columns, doc.rows);
    b.gap(4);
    b.totals();
    b.aging();
    if (!doc.remark.empty()) {
        b.gap(4);
        b.paragraph("备注：" + doc.remark, 10);
    }
    if (!doc.terms.empty()) {
        b.gap(6);
        b.paragraph("条款说明：", 10, true);
        b.paragraph(doc.terms, 9.5, false, 10);
    }
    b.images();
    b.signatures(seal);
    b.counterfoil();

    double headHeight = 0;
    // Sets headHeight through its last parameter, so it must run before paginate reads it.
    const std::vector<Op> head = letterhead(doc.letterhead, logo, headHeight);
    auto set = std::make_shared<PageSet>();
    set->pages = paginate(b.units, b.tableHeaders, head, headHeight);
    Layout out;
    out.pages_ = std::move(set);
    return out;
}

// A Layout that was not built has no page set and counts as having no pages, which also makes the
// range checks below cover the null pointer.
int Layout::pageCount() const { return pages_ ? static_cast<int>(pages_->pages.size()) : 0; }

void Layout::drawPage(cairo_t* cr, int index) const {
    if (index < 0 || index >= pageCount()) return;
    std::lock_guard lk(gRenderMu);
    // A context of its own on the shared map, so adapting it to this target leaves the measuring
    // context unchanged. The same setup as for measuring keeps text at the widths it was broken
    // for.
    PangoContext* ctx = pango_font_map_create_context(fonts().map);
    Fonts::setup(ctx);
    pango_cairo_update_context(cr, ctx);
    for (const Op& op : pages_->pages[static_cast<size_t>(index)]) drawOp(cr, ctx, op);
    g_object_unref(ctx);
}

std::vector<std::string> Layout::pageTexts(int index) const {
    // Texts come in drawing order: letterhead, body, footer. Wrapped text gives one entry per
    // line, and an index out of range gives an empty list. No lock is needed, as no Pango object
    // is touched.
    std::vector<std::string> out;
    if (index < 0 || index >= pageCount()) return out;
    for (const Op& op : pages_->pages[static_cast<size_t>(index)])
        if (op.kind == Op::Kind::Text && !op.text.empty()) out.push_back(op.text);
    return out;
}

Result<void> writePdf(const Layout& layout, const std::string& path, const std::string& title) {
    cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), kPageWidth, kPageHeight);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        std::string why = cairo_status_to_string(cairo_surface_status(s));
        cairo_surface_destroy(s);
        return Err(why);
    }
    cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_TITLE, validUtf8(title).c_str());
    cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_CREATOR, "栎桥 Halvora");
    cairo_t* cr = cairo_create(s);
    for (int i = 0; i < layout.pageCount(); ++i) {
        // Takes the lock page by page, so other rendering can run between two pages.
        layout.drawPage(cr, i);
        cairo_show_page(cr);
    }
    // Read before the context is destroyed, since a drawing error is recorded there.
    cairo_status_t st = cairo_status(cr);
    cairo_destroy(cr);
    // Finishing writes out the rest of the file, so a failure such as a full disk may show up only
    // in the surface's status afterwards. An earlier drawing error takes precedence.
    cairo_surface_finish(s);
    if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_status(s);
    cairo_surface_destroy(s);
    if (st != CAIRO_STATUS_SUCCESS) return Err(cairo_status_to_string(st));
    return {};
}

Result<std::string> pagePng(const Layout& layout, int index, double dpi) {
    if (index < 0 || index >= layout.pageCount()) return Err("页码超出范围");
    // Pixels per point: 144 dpi gives 2. The layout stays in points and the scale below does the
    // conversion.
    const double k = dpi / 72.0;
    // Rounds up so that a fraction of a pixel at the right or bottom edge is not cut off.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(kPageWidth * k)),
                                                    static_cast<int>(std::ceil(kPageHeight * k)));
    cairo_t* cr = cairo_create(s);
    // A new image surface starts out black, so the paper has to be painted before the page is
    // drawn.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, k, k);
    layout.drawPage(cr, index);
    cairo_destroy(cr);
    std::string png;
    // Cairo hands over the PNG in chunks, which are appended in order. A surface that failed
    // earlier reports its error here too, as Cairo keeps the first error and ignores later
    // drawing.
    const cairo_status_t st = cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int len) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), len);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(s);
    if (st != CAIRO_STATUS_SUCCESS) return Err(cairo_status_to_string(st));
    return png;
}

}  // namespace hv::documents
