// Reading a clinical document for display and drawing it (the report PDF and the document
// screen share one layout).
#include "QSCDADocumentRendering.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace {

// Page margin in points on all four sides. Content stops at the bottom margin, and the page number
// is placed inside it.
constexpr double kMargin = 40;
constexpr char kFontFamily[] = "DejaVu Sans";

// pango_cairo_create_layout hands its caller a reference, which this deleter gives back.
struct QSLayoutFree {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};

// Draws one column: text blocks with wrapping, cut into pages when asked.
class QSCDAColumn {
public:
    // A null cr means measuring only: positions and page counts advance as usual, but nothing is
    // painted. newPage is kept by reference, so the caller's function must outlive the column.
    QSCDAColumn(cairo_t* cr, double width, std::optional<double> pageHeight, const std::function<void(int)>& newPage)
        : _cr(cr)
        , _width(width)
        , _pageHeight(pageHeight)
        , _newPage(newPage)
    {
        // Pango needs a cairo context even to measure text, so a 1 by 1 scratch surface provides
        // one.
        if (!_cr) {
            _scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
            _measure = cairo_create(_scratch);
        }
        _y = _pageHeight ? kMargin : 16;
    }
    ~QSCDAColumn()
    {
        // Only the scratch objects belong to the column; the caller's context is left alone.
        if (_measure) cairo_destroy(_measure);
        if (_scratch) cairo_surface_destroy(_scratch);
    }
    // A copy would destroy the same scratch context and surface a second time.
    QSCDAColumn(const QSCDAColumn&) = delete;
    QSCDAColumn& operator=(const QSCDAColumn&) = delete;

    [[nodiscard]] double left() const { return _pageHeight ? kMargin : 16; }
    [[nodiscard]] double right() const { return _width - left(); }
    [[nodiscard]] double y() const { return _y; }
    [[nodiscard]] int pages() const { return _page; }

    // Shapes the text without painting it. Callers use the result first for its height and then,
    // once the page is settled, for drawing, so both rest on the same line breaks.
    std::unique_ptr<PangoLayout, QSLayoutFree> layout(
        const std::string& text, double size, bool bold, double width) const
    {
        cairo_t* cr = _cr ? _cr : _measure;
        std::unique_ptr<PangoLayout, QSLayoutFree> layout(pango_cairo_create_layout(cr));
        // One point per user unit, as PDF pages count.
        pango_cairo_context_set_resolution(pango_layout_get_context(layout.get()), 72);
        // Tells the layout that its context has changed, so that the new resolution takes effect.
        pango_layout_context_changed(layout.get());
        PangoFontDescription* font = pango_font_description_new();
        pango_font_description_set_family(font, kFontFamily);
        pango_font_description_set_size(font, static_cast<int>(size * PANGO_SCALE));
        pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_layout_set_font_description(layout.get(), font);
        pango_font_description_free(font);
        // Breaks between words where it can and inside a word that is wider than the column.
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        // The minimum of 1 matters because Pango reads a negative width as no wrapping at all.
        pango_layout_set_width(layout.get(), static_cast<int>(std::max(1.0, width) * PANGO_SCALE));
        pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
        return layout;
    }

    static double heightOf(PangoLayout* layout)
    {
        int width = 0;
        int height = 0;
        pango_layout_get_size(layout, &width, &height);
        return static_cast<double>(height) / PANGO_SCALE;
    }

    // Room for `height` more points on this page; a new page when not (never for the first
    // thing on a page).
    void ensureRoom(double height)
    {
        // With a page height of 842 the limit is 802, so at y 780 a block of 30 moves to the next
        // page. The last test stops a block taller than a page from producing empty pages: it is
        // drawn at the top and runs over. Without a page height there is never a break.
        if (!_pageHeight || _y + height <= *_pageHeight - kMargin || _y <= kMargin) return;
        // The order matters: the footer must go on the old page with the old number before
        // cairo_show_page ends it, and _page is raised before the callback so that it receives the
        // number of the new page.
        footer();
        if (_cr) cairo_show_page(_cr);
        ++_page;
        if (_newPage) _newPage(_page);
        _y = kMargin;
    }

    void footer()
    {
        if (!_pageHeight || !_cr) return;
        auto text = layout("Page " + std::to_string(_page), 8, false, right() - left());
        pango_layout_set_alignment(text.get(), PANGO_ALIGN_RIGHT);
        cairo_set_source_rgb(_cr, 0.45, 0.45, 0.45);
        // The page number sits 12 points below the content limit, within the bottom margin. It
        // does not move _y.
        cairo_move_to(_cr, left(), *_pageHeight - kMargin + 12);
        pango_cairo_show_layout(_cr, text.get());
    }

    void text(const std::string& words, double size, bool bold, double indent, double red, double green, double blue,
        double after)
    {
        auto shaped = layout(words, size, bold, right() - left() - indent);
        // The height is taken before ensureRoom, which may move _y to a new page, so _y must be
        // read only afterwards. The other block methods follow the same order.
        const double height = heightOf(shaped.get());
        ensureRoom(height);
        if (_cr) {
            cairo_set_source_rgb(_cr, red, green, blue);
            cairo_move_to(_cr, left() + indent, _y);
            pango_cairo_show_layout(_cr, shaped.get());
        }
        // Advances with or without a context, which is what makes a measuring run agree with a
        // drawing run.
        _y += height + after;
    }

    void rule(double red, double green, double blue, double thickness, double after)
    {
        ensureRoom(thickness);
        if (_cr) {
            cairo_set_source_rgb(_cr, red, green, blue);
            cairo_rectangle(_cr, left(), _y, right() - left(), thickness);
            cairo_fill(_cr);
        }
        _y += thickness + after;
    }

    void keyValue(const std::string& key, const std::string& value)
    {
        // An empty value drops the whole row, so fields the document lacks leave no gap.
        if (value.empty()) return;
        // The key column takes 35 percent of the width up to 120 points. A page 595 wide has 515
        // between its margins, so 120 applies; a screen 320 wide has 288 and gets 100.8.
        const double keyWidth = std::min(120.0, (right() - left()) * 0.35);
        auto keyText = layout(key, 9.5, true, keyWidth - 8);
        auto valueText = layout(value, 9.5, false, right() - left() - keyWidth);
        // Either side may wrap, so the taller one decides the row height and keeps the pair on one
        // page.
        const double height = std::max(heightOf(keyText.get()), heightOf(valueText.get()));
        ensureRoom(height);
        if (_cr) {
            cairo_set_source_rgb(_cr, 0.35, 0.35, 0.38);
            cairo_move_to(_cr, left(), _y);
            pango_cairo_show_layout(_cr, keyText.get());
            cairo_set_source_rgb(_cr, 0.1, 0.1, 0.1);
            cairo_move_to(_cr, left() + keyWidth, _y);
            pango_cairo_show_layout(_cr, valueText.get());
        }
        _y += height + 3;
    }

    void listItem(const std::string& words)
    {
        auto bullet = layout("\u2022", 10.5, false, 12);
        auto shaped = layout(words, 10.5, false, right() - left() - 16);
        const double height = heightOf(shaped.get());
        ensureRoom(height);
        if (_cr) {
            cairo_set_source_rgb(_cr, 0.1, 0.1, 0.1);
            cairo_move_to(_cr, left() + 3, _y);
            pango_cairo_show_layout(_cr, bullet.get());
            cairo_move_to(_cr, left() + 16, _y);
            pango_cairo_show_layout(_cr, shaped.get());
        }
        _y += height + 4;
    }

    void tableRow(const std::vector<std::string>& cells, bool heading, bool first)
    {
        const double padding = 4;
        // The width is shared equally among this row's own cells, so there must be at least one,
        // and columns line up only between rows with the same number of cells. Four cells across
        // 515 points get 128.75 each, with 120.75 left for text.
        const double columnWidth = (right() - left()) / static_cast<double>(cells.size());
        std::vector<std::unique_ptr<PangoLayout, QSLayoutFree>> shaped;
        double height = 0;
        for (const auto& cell : cells) {
            shaped.push_back(layout(cell, 9.5, heading, columnWidth - 2 * padding));
            height = std::max(height, heightOf(shaped.back().get()));
        }
        height += 2 * padding;
        ensureRoom(height);
        if (_cr) {
            // The shading is painted first, since it would otherwise cover the lines and the text.
            if (heading) {
                cairo_set_source_rgb(_cr, 0.93, 0.93, 0.95);
                cairo_rectangle(_cr, left(), _y, right() - left(), height);
                cairo_fill(_cr);
            }
            cairo_set_source_rgb(_cr, 0.75, 0.75, 0.78);
            cairo_set_line_width(_cr, 0.5);
            // Only the first row draws a line above itself; later rows rely on the bottom line of
            // the row before.
            if (first) {
                cairo_move_to(_cr, left(), _y);
                cairo_line_to(_cr, right(), _y);
            }
            cairo_move_to(_cr, left(), _y + height);
            cairo_line_to(_cr, right(), _y + height);
            cairo_stroke(_cr);
            for (size_t i = 0; i < shaped.size(); ++i) {
                cairo_set_source_rgb(_cr, 0.1, 0.1, 0.1);
                cairo_move_to(_cr, left() + static_cast<double>(i) * columnWidth + padding, _y + padding);
                pango_cairo_show_layout(_cr, shaped[i].get());
            }
        }
        _y += height;
    }

    // Makes no page check; the next block's ensureRoom notices if the gap has used up the page.
    void space(double points) { _y += points; }

private:
    cairo_t* _cr;
    cairo_surface_t* _scratch = nullptr;
    cairo_t* _measure = nullptr;
    double _width;
    std::optional<double> _pageHeight;
    const std::function<void(int)>& _newPage;
    double _y = 0;
    int _page = 1;
};

} // namespace

// Lays out the title, the patient and document fields and then the sections from top to bottom.
// With a null cr it reports the size without painting, so a caller can measure first and then draw
// with the same width and page height.
QSCDADocumentLayoutResult QSCDADrawDocumentContent(const QSCDADocumentContent& content, cairo_t* cr, double width,
    std::optional<double> pageHeight, const std::function<void(int page)>& newPage)
{
    QSCDAColumn column(cr, width, pageHeight, newPage);
    column.text(content.title.empty() ? "Clinical Document" : content.title, 18, true, 0, 0.1, 0.1, 0.12, 6);
    column.rule(0.86, 0.2, 0.33, 1.5, 8);
    column.keyValue("Patient", content.patientName);
    column.keyValue("Date of Birth", content.patientBirthDate);
    column.keyValue("Sex", content.patientGender);
    column.keyValue("Author", content.authorName);
    column.keyValue("Organisation", content.custodianName);
    column.keyValue("Date", content.effectiveDate);
    column.space(8);
    for (const auto& section : content.sections) {
        if (!section.title.empty()) {
            column.space(6);
            column.ensureRoom(60); // a heading stays with the start of its section
            column.text(section.title, 12.5, true, 0, 0.86, 0.2, 0.33, 2);
            column.rule(0.85, 0.85, 0.88, 0.5, 6);
        }
        // True while no table is open. Paragraphs and list items set it again, so a table after
        // them draws its own top line.
        bool firstRow = true;
        for (const auto& block : section.blocks) {
            switch (block.kind) {
            case QSCDADocumentContent::Block::Paragraph:
                // Paragraphs and list items use only their first cell, which must exist.
                column.text(block.cells.front(), 10.5, false, 0, 0.1, 0.1, 0.1, 6);
                firstRow = true;
                break;
            case QSCDADocumentContent::Block::ListItem:
                column.listItem(block.cells.front());
                firstRow = true;
                break;
            case QSCDADocumentContent::Block::TableRow:
                column.tableRow(block.cells, block.heading, firstRow);
                firstRow = false;
                break;
            }
        }
        // Table rows add no space after themselves, so a section that ends in a table gets its gap
        // here.
        if (!firstRow) column.space(6);
    }
    // ensureRoom writes the footer only for pages it leaves, so the last page gets its own here.
    // cairo_show_page is not called for that page.
    column.footer();
    // Without pages, the 16 added matches the top margin and makes the first value the full
    // content height. With pages, it is the position reached on the last page.
    return {column.y() + (pageHeight ? 0 : 16), column.pages()};
}
