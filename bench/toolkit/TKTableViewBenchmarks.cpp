#include "TKTableView.h"

#include "TKBenchBare.h"
#include "TKWindow.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr TKSize kScreen = {375, 667};
constexpr double kRowHeight = 44;
constexpr int64_t kRows = 10000;

std::string rowTitle(int64_t row) { return "Row " + std::to_string(row); }
std::string rowValue(int64_t row) { return std::to_string(row * 7 % 1000) + " kg"; }

class Rows : public TKTableViewDataSource {
public:
    int64_t numberOfRowsInSection(TKTableView&, int64_t) override { return kRows; }
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& table, const TKIndexPath& p) override
    {
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell) cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleValue1, "row");
        cell->textLabel()->setText(rowTitle(p.row));
        cell->detailTextLabel()->setText(rowValue(p.row));
        cell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
        return cell;
    }
};

// A screen-high table of 10,000 rows in a window.
struct Table {
    std::shared_ptr<TKWindow> window = std::make_shared<TKWindow>(TKRectMake(0, 0, kScreen.width, kScreen.height));
    std::shared_ptr<TKTableView> table = TKView::make<TKTableView>(TKRectMake(0, 0, kScreen.width, kScreen.height));
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();

    Table()
    {
        table->setRowHeight(kRowHeight);
        table->setDataSource(rows);
        window->addSubview(table);
        table->reloadData();
        table->layoutIfNeeded();
    }
    // The next screen down, the first again after the last.
    [[nodiscard]] TKFloat nextOffset() const
    {
        TKFloat screen = table->bounds().size.height;
        TKFloat y = table->contentOffset().y + screen;
        return y > table->contentSize().height - screen ? 0 : y;
    }
};

// One scroll step of a whole screen in a table of 10,000 rows: every visible cell is
// replaced by a reused one and laid out.
void BM_TableViewScrollOneScreen(benchmark::State& state)
{
    Table t;
    for (auto _ : state) {
        t.table->setContentOffset({0, t.nextOffset()});
        t.table->layoutIfNeeded();
        benchmark::DoNotOptimize(t.table->visibleCells().size());
    }
}
BENCHMARK(BM_TableViewScrollOneScreen)->Unit(benchmark::kMicrosecond);

// What the window's frame of the table at `offset` shows, at scale 2, with cairo and pango
// alone: white, and for each row on screen where its cell puts them its title (black) and its
// value (secondary grey, right-aligned before the accessory), each measured for its place and
// clipped to its text rectangle, the grey disclosure chevron and the separator.
class BareTableFrame {
public:
    BareTableFrame()
        : _font(_pango.font(17))
    {
    }

    [[nodiscard]] cairo_surface_t* draw(double offset) const
    {
        cairo_t* cr = TKBenchBareCanvas(kScreen.width, kScreen.height, 2, true);
        pango_cairo_update_context(cr, _pango.context());
        cairo_set_line_width(cr, 2);
        for (auto row = static_cast<int64_t>(std::floor(offset / kRowHeight));
             row < kRows && row * kRowHeight < offset + kScreen.height; ++row) {
            const double top = row * kRowHeight - offset;
            // The accessory's 33 points end the cell; its content runs from 15 points in to there.
            const double contentRight = kScreen.width - 33, left = 15;
            cairo_set_source_rgb(cr, 0xC8 / 255.0, 0xC7 / 255.0, 0xCC / 255.0);
            cairo_rectangle(cr, left, top + kRowHeight - 0.5, kScreen.width - left, 0.5);
            cairo_fill(cr);
            const double cx = contentRight + 33 / 2.0, cy = top + kRowHeight / 2;
            cairo_set_source_rgb(cr, 0.78, 0.78, 0.78);
            cairo_move_to(cr, cx - 2, cy - 6);
            cairo_line_to(cr, cx + 4, cy);
            cairo_line_to(cr, cx - 2, cy + 6);
            cairo_stroke(cr);

            PangoLayout* value = _pango.line(rowValue(row), _font, -1);
            PangoLayout* title = _pango.line(rowTitle(row), _font, -1);
            int valueWidth = 0, valueHeight = 0, titleWidth = 0, titleHeight = 0;
            pango_layout_get_size(value, &valueWidth, &valueHeight);
            pango_layout_get_size(title, &titleWidth, &titleHeight);
            const double room = contentRight - left;
            const double valueBox = std::min(std::ceil(static_cast<double>(valueWidth) / PANGO_SCALE), room);
            const double titleBox = std::min(
                std::ceil(static_cast<double>(titleWidth) / PANGO_SCALE), std::max(0.0, room - valueBox - 8));
            show(cr, title, 0, 0, 0, 1, left, titleBox, top, titleHeight);
            show(cr, value, 0.235, 0.235, 0.263, 0.6, contentRight - valueBox, valueBox, top, valueHeight,
                valueBox - static_cast<double>(valueWidth) / PANGO_SCALE);
        }
        return TKBenchBareFinish(cr);
    }

private:
    // `layout` in the colour, vertically centred in the row, clipped to its box; `inset` moves it
    // right within the box.
    static void show(cairo_t* cr, PangoLayout* layout, double r, double g, double b, double a, double x, double width,
        double rowTop, int height, double inset = 0)
    {
        const double textHeight = std::min(std::ceil(static_cast<double>(height) / PANGO_SCALE), kRowHeight);
        const double y = rowTop + std::floor((kRowHeight - textHeight) / 2);
        cairo_save(cr);
        cairo_rectangle(cr, x, y, width, textHeight);
        cairo_clip(cr);
        cairo_set_source_rgba(cr, r, g, b, a);
        cairo_move_to(cr, x + inset, y);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
        g_object_unref(layout);
    }

    TKBenchBarePango _pango;
    PangoFontDescription* _font;
};

// The same scroll step as the window's next frame shows it (cells reused and laid out, then
// the window drawn at scale 2) beside cairo and pango painting that frame alone, in interleaved
// pairs: toolkit_us, bare_us and vs_bare.
void BM_TableViewScrollOneScreenVersusBare(benchmark::State& state)
{
    Table t;
    const BareTableFrame bare;
    // The first two screens, checked pixel for pixel: the pair must compare the same frame.
    for (int screen = 0; screen < 2; ++screen) {
        const TKFloat offset = t.table->contentOffset().y;
        const TKImageRef ours = t.window->renderImage(2);
        cairo_surface_t* frame = bare.draw(offset);
        const int64_t differing = TKBenchDifferingPixels(*ours, frame);
        cairo_surface_destroy(frame);
        if (differing != 0) {
            state.SkipWithError(("the bare frame differs from the window's in " + std::to_string(differing)
                + " pixels at offset " + std::to_string(offset))
                                    .c_str());
            return;
        }
        t.table->setContentOffset({0, t.nextOffset()});
    }
    // Each pair shows the same screen, the next pair the next one.
    TKFloat offset = 0;
    TKBenchRunPairs(
        state, "us",
        [&] {
            t.table->setContentOffset({0, offset});
            benchmark::DoNotOptimize(t.window->renderImage(2));
        },
        [&] {
            cairo_surface_t* frame = bare.draw(offset);
            benchmark::DoNotOptimize(frame);
            cairo_surface_destroy(frame);
        },
        [&] { offset = t.nextOffset(); });
}
BENCHMARK(BM_TableViewScrollOneScreenVersusBare)->Unit(benchmark::kMicrosecond)->Iterations(600)->UseRealTime();

} // namespace
