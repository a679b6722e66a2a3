// Rendering speed of the toolkit: a screen of 50 labels at scale 2 should render in under 5 ms.
// Each benchmark but BM_MeasureLabel runs beside a bare baseline, cairo and pango alone painting
// the same marks (checked pixel for pixel before the timing), in interleaved pairs: toolkit_ms,
// bare_ms and vs_bare, the toolkit's time over the bare one's.
#include "TKBenchBare.h"
#include "TKGraphicsContext.h"
#include "TKLabel.h"
#include "TKScreen.h"
#include "TKWindow.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr TKSize kScreen = {375, 667};
constexpr double kScale = 2;
constexpr double kLabelWidth = 170;
constexpr double kLabelHeight = 22;

std::string labelText(int i) { return "Heart rate " + std::to_string(60 + i) + " bpm"; }

std::shared_ptr<TKView> screenOfLabels(int count)
{
    auto root = std::make_shared<TKView>(TKRectMake(0, 0, kScreen.width, kScreen.height));
    root->setBackgroundColor(TKColor::whiteColor());
    for (int i = 0; i < count; ++i) {
        auto label
            = std::make_shared<TKLabel>(TKRectMake(16 + (i % 2) * 180, 20 + (i / 2) * 25, kLabelWidth, kLabelHeight));
        label->setText(labelText(i));
        label->setFont(TKFont::systemFontOfSize(i % 3 == 0 ? 17 : 13));
        label->setTextColor(i % 2 ? TKColor::darkGrayColor() : TKColor::blackColor());
        root->addSubview(label);
    }
    root->layoutIfNeeded();
    return root;
}

TKImageRef renderScreen(TKView& root)
{
    TKGraphicsContext context(kScreen, true, kScale);
    root.renderInContext(context);
    return context.makeImage();
}

// The screenOfLabels screen with cairo and pango alone: a white surface and each label's text,
// one line cut with an ellipsis at the label's width, centred in the label as a label centres
// it and clipped to its text rectangle. The text rectangles are measured once, as a label
// keeps its measurement; every frame lays out and paints the fifty strings anew, as a label
// does.
class BareLabelScreen {
public:
    explicit BareLabelScreen(int count)
    {
        PangoFontDescription* large = _pango.font(17);
        PangoFontDescription* small = _pango.font(13);
        for (int i = 0; i < count; ++i) {
            Label label{16.0 + (i % 2) * 180, 20.0 + (i / 2) * 25, i % 3 == 0 ? large : small, i % 2 ? 1.0 / 3.0 : 0.0,
                labelText(i), 0, 0};
            PangoLayout* layout = _pango.line(label.text, label.font, kLabelWidth);
            int width = 0, height = 0;
            pango_layout_get_size(layout, &width, &height);
            g_object_unref(layout);
            label.textHeight = std::min(std::ceil(static_cast<double>(height) / PANGO_SCALE), kLabelHeight);
            label.textTop = std::floor((kLabelHeight - label.textHeight) / 2);
            _labels.push_back(std::move(label));
        }
    }

    [[nodiscard]] cairo_surface_t* draw() const
    {
        cairo_t* cr = TKBenchBareCanvas(kScreen.width, kScreen.height, kScale, true);
        pango_cairo_update_context(cr, _pango.context());
        for (const Label& label : _labels) {
            cairo_save(cr);
            cairo_translate(cr, label.x, label.y);
            cairo_rectangle(cr, 0, label.textTop, kLabelWidth, label.textHeight);
            cairo_clip(cr);
            cairo_set_source_rgb(cr, label.grey, label.grey, label.grey);
            cairo_move_to(cr, 0, label.textTop);
            PangoLayout* layout = _pango.line(label.text, label.font, kLabelWidth);
            pango_cairo_show_layout(cr, layout);
            g_object_unref(layout);
            cairo_restore(cr);
        }
        return TKBenchBareFinish(cr);
    }

private:
    struct Label {
        double x, y;
        const PangoFontDescription* font;
        double grey;
        std::string text;
        double textTop, textHeight;
    };
    TKBenchBarePango _pango;
    std::vector<Label> _labels;
};

// The bare screen must show what ours shows, or the pair compares different work.
bool samePixels(benchmark::State& state, const TKImage& ours, cairo_surface_t* bare)
{
    const int64_t differing = TKBenchDifferingPixels(ours, bare);
    cairo_surface_destroy(bare);
    if (differing == 0) return true;
    state.SkipWithError(
        ("the bare baseline's pixels differ from the toolkit's in " + std::to_string(differing) + " places").c_str());
    return false;
}

void BM_RenderFiftyLabelsAtScale2(benchmark::State& state)
{
    auto root = screenOfLabels(50);
    const BareLabelScreen bare(50);
    if (!samePixels(state, *renderScreen(*root), bare.draw())) return;
    TKBenchRunPairs(
        state, "ms", [&] { benchmark::DoNotOptimize(renderScreen(*root)); },
        [&] {
            cairo_surface_t* surface = bare.draw();
            benchmark::DoNotOptimize(surface);
            cairo_surface_destroy(surface);
        });
}
BENCHMARK(BM_RenderFiftyLabelsAtScale2)->Unit(benchmark::kMillisecond)->Iterations(400)->UseRealTime();

const char* const kTwoLineTitle = "A title that wraps over two lines at this width";

// A label keeps its measurements: after the first this times a look-up, which pango alone has
// no counterpart of (BM_MeasureLabelVersusBarePango times a measurement from the start).
void BM_MeasureLabel(benchmark::State& state)
{
    auto label = std::make_shared<TKLabel>();
    label->setText(kTwoLineTitle);
    label->setNumberOfLines(2);
    for (auto _ : state) benchmark::DoNotOptimize(label->sizeThatFits({150, TKFloatMax}));
}
BENCHMARK(BM_MeasureLabel)->Unit(benchmark::kMicrosecond);

// The same two-line title measured from the start each time (setting the number of lines drops
// a label's measurements, as a new text or font does) beside pango measuring it alone: the
// system font, 150 points wide, wrapped at words, at most two lines, no hyphens.
void BM_MeasureLabelVersusBarePango(benchmark::State& state)
{
    auto label = std::make_shared<TKLabel>();
    label->setText(kTwoLineTitle);
    TKBenchBarePango pango;
    const PangoFontDescription* font = pango.font(17);
    const std::string text = kTwoLineTitle;
    const auto bareSize = [&] {
        PangoLayout* layout = pango_layout_new(pango.context());
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
        pango_layout_set_width(layout, 150 * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_height(layout, -2);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        int width = 0, height = 0;
        pango_layout_get_size(layout, &width, &height);
        g_object_unref(layout);
        return TKSize{std::ceil(std::min(static_cast<double>(width) / PANGO_SCALE, 150.0)),
            std::ceil(static_cast<double>(height) / PANGO_SCALE)};
    };
    const auto oursSize = [&] {
        label->setNumberOfLines(2);
        return label->sizeThatFits({150, TKFloatMax});
    };
    const TKSize ours = oursSize(), bare = bareSize();
    if (ours.width != bare.width || ours.height != bare.height) {
        state.SkipWithError("the bare measurement differs from the label's");
        return;
    }
    TKBenchRunPairs(
        state, "us", [&] { benchmark::DoNotOptimize(oursSize()); }, [&] { benchmark::DoNotOptimize(bareSize()); });
}
BENCHMARK(BM_MeasureLabelVersusBarePango)->Unit(benchmark::kMicrosecond)->Iterations(20000)->UseRealTime();

// A red-to-blue gradient over 343 x 150 points at scale 2 into a fresh transparent image.
TKImageRef gradientImage(const TKGradient& gradient)
{
    return TKGraphicsImageWithSize({343, 150}, false, kScale, [&](TKGraphicsContext& ctx) {
        ctx.drawLinearGradient(gradient, {0, 0}, {0, 150});
    });
}

cairo_surface_t* bareGradient()
{
    cairo_t* cr = TKBenchBareCanvas(343, 150, kScale, false);
    cairo_pattern_t* pattern = cairo_pattern_create_linear(0, 0, 0, 150);
    cairo_pattern_add_color_stop_rgb(pattern, 0, 1, 0x3B / 255.0, 0x30 / 255.0);
    cairo_pattern_add_color_stop_rgb(pattern, 1, 0, 0x7A / 255.0, 1);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_pattern_destroy(pattern);
    return TKBenchBareFinish(cr);
}

void BM_FillGradientAtScale2(benchmark::State& state)
{
    TKGradient gradient(std::vector<TKColorRef>{TKColor::systemRedColor(), TKColor::systemBlueColor()});
    if (!samePixels(state, *gradientImage(gradient), bareGradient())) return;
    TKBenchRunPairs(
        state, "ms", [&] { benchmark::DoNotOptimize(gradientImage(gradient)); },
        [] {
            cairo_surface_t* surface = bareGradient();
            benchmark::DoNotOptimize(surface);
            cairo_surface_destroy(surface);
        });
}
BENCHMARK(BM_FillGradientAtScale2)->Unit(benchmark::kMillisecond)->Iterations(2000)->UseRealTime();

} // namespace

namespace {
// The bare screen is white once: ours paints its opaque context white and then fills the
// root's white background over it, the same pixels.
void BM_EmptyScreenAtScale2(benchmark::State& state)
{
    auto root = screenOfLabels(0);
    const auto bare = [] { return TKBenchBareFinish(TKBenchBareCanvas(kScreen.width, kScreen.height, kScale, true)); };
    if (!samePixels(state, *renderScreen(*root), bare())) return;
    TKBenchRunPairs(
        state, "ms", [&] { benchmark::DoNotOptimize(renderScreen(*root)); },
        [&] {
            cairo_surface_t* surface = bare();
            benchmark::DoNotOptimize(surface);
            cairo_surface_destroy(surface);
        });
}
BENCHMARK(BM_EmptyScreenAtScale2)->Unit(benchmark::kMillisecond)->Iterations(1000)->UseRealTime();
} // namespace

namespace {
// Arguments: opaque (painted white) or transparent; whether an image is taken. The bare image
// is the surface itself; makeImage copies the pixels, as the context could draw on.
void BM_ContextOnly(benchmark::State& state)
{
    const bool opaque = state.range(0) != 0, image = state.range(1) != 0;
    TKBenchRunPairs(
        state, "ms",
        [&] {
            TKGraphicsContext context(kScreen, opaque, kScale);
            if (image) benchmark::DoNotOptimize(context.makeImage());
        },
        [&] {
            cairo_t* cr = TKBenchBareCanvas(kScreen.width, kScreen.height, kScale, opaque);
            if (!image) {
                cairo_destroy(cr);
                return;
            }
            cairo_surface_t* surface = TKBenchBareFinish(cr);
            benchmark::DoNotOptimize(surface);
            cairo_surface_destroy(surface);
        });
}
BENCHMARK(BM_ContextOnly)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1000)
    ->UseRealTime();
} // namespace
