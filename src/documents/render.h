// The one layout of a printed document and the three ways it leaves the program: PDF pages, the
// pages of a print job and PNG images for the preview. A document is laid out once into pages
// of fixed drawing steps (every text line already broken), and each output only replays those
// steps, so the file, the paper and the screen cannot differ.
// Pages are A4 portrait with 15 mm margins, numbered "第 n 页 / 共 m 页"; the letterhead heads
// every page and a table's header row is repeated on each page the table reaches. Text is
// shaped by Pango with a CJK font from fontconfig; PDF output embeds the font and keeps the
// text selectable. Uses Cairo and Pango only, never GTK.
// Thread safe: laying out and drawing are serialised on one lock (the font map is shared).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "documents/document.h"

typedef struct _cairo cairo_t;

namespace hv::documents {

// A4 in points (1/72 inch), the unit every drawing step is in.
inline constexpr double kPageWidth = 595.2756, kPageHeight = 841.8898;
inline constexpr double kPageWidthMm = 210, kPageHeightMm = 297;

struct PageSet;

class Layout {
public:
    // Lays out the document. Images that cannot be read are left out; never fails otherwise.
    static Layout build(const Document& doc);

    int pageCount() const;
    // Draws one page (0-based). REQUIRES: cr's user unit is one point and its origin is the
    // paper's top-left corner; 0 <= index < pageCount().
    void drawPage(cairo_t* cr, int index) const;
    // Every text line on one page, in drawing order (what a text extractor should find).
    std::vector<std::string> pageTexts(int index) const;

private:
    std::shared_ptr<const PageSet> pages_;
};

// Writes every page to a new PDF file at path (the caller makes it safe: a temporary path
// that is renamed into place). The error is Cairo's own text.
Result<void> writePdf(const Layout& layout, const std::string& path, const std::string& title);

// One page as a PNG image at the given resolution (dots per inch).
Result<std::string> pagePng(const Layout& layout, int index, double dpi);

}  // namespace hv::documents
