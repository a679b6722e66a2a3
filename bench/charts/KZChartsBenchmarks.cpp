// Drawing speed of the static chart engine.
//   line_365_points: a dashboard line chart of a year of days (line, fill, gap fill, ring
//                    markers) into 343 x 120 points at scale 2; goal under 2 ms.
//   minmax_month:    a month of min/max bars with ring markers, same image; goal under 1 ms.
//   post_drawing:    what a chart view pays on the main queue to ask for a drawing; goal under
//                    50 us.
//   line_365_points_vs_bare_cairo: the same year's line chart beside plain cairo painting the
//                    same fills, strokes and stamped markers, in interleaved pairs; goal: vs_bare
//                    at most 1.0.
#include "BSBenchPairs.h"
#include "BSRunLoop.h"
#include "DQQueue.h"
#include "KZChartDataGroup.h"
#include "KZChartPointDictionary.h"
#include "KZChartPointNumeric.h"
#include "KZChartRenderer.h"
#include "KZGradientObject.h"
#include "KZLineSeries.h"
#include "KZMinMaxSeries.h"
#include "TKGraphicsContext.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

// At kScale 2 these points become an image of 686 x 240 pixels, and BareCairoLineChart sizes its
// surface by the same product.
constexpr TKSize kChartSize = {343, 120};
constexpr double kScale = 2;
constexpr double kDay = 86400;

// One object answers both protocols out of the same vectors. Set i belongs to series i, so a
// renderer's user fills both vectors to equal length. Indexes are used unchecked and must stay
// below the counts reported here.
class FixedSource final : public KZChartDataGroupDataSource, public KZChartRendererDataSource {
public:
    // Filled by post_drawing alone; the other benchmarks hand their series straight to drawOnce.
    std::vector<KZChartSeriesRef> series;
    std::vector<KZChartPointArray> sets;

    uint64_t numberOfDataSetsInGroup(const KZChartDataGroup&) override { return sets.size(); }
    uint64_t numberOfPointsInSetAtIndex(const KZChartDataGroup&, uint64_t set) override { return sets[set].size(); }
    KZChartPointRef pointForSetAtIndex(const KZChartDataGroup&, uint64_t set, uint64_t point) override
    {
        return sets[set][point];
    }

    // The points are in memory before a renderer is made, so there is no loading to wait for.
    bool dataForChartRendererIsFinishedLoading(const KZChartRenderer&) override { return true; }
    uint64_t numberOfSeriesInChartRenderer(const KZChartRenderer&) override { return series.size(); }
    KZChartSeriesRef seriesAtIndex(const KZChartRenderer&, uint64_t index) override { return series[index]; }
    uint64_t numberOfDataPointsForSeriesAtIndex(const KZChartRenderer&, uint64_t index) override
    {
        return sets[index].size();
    }
    KZChartPointRef dataPointAtIndex(const KZChartRenderer&, uint64_t point, uint64_t set) override
    {
        return sets[set][point];
    }
    // The output pointers are left untouched, so the caller's own bounds stand.
    void adjustChartBoundsWithMin(double, double, double*, double*, int64_t*) override { }
    std::shared_ptr<const QSDataUnit> dataUnit() const override { return nullptr; }
    std::shared_ptr<QSUnitController> unitController() override { return nullptr; }
};

// A day without a value still adds a point, with an empty optional, so the set has 365 points and
// the series itself has to find the gaps.
KZChartPointArray yearOfDays()
{
    KZChartPointArray points;
    for (int day = 0; day < 365; ++day) {
        // A few days without a value make gaps.
        std::optional<double> value;
        // True for all but days 13, 60, 107 and so on up to 342: eight single-day gaps, which
        // split the year into nine runs. BareCairoLineChart repeats this test and the formula
        // below, so change them together.
        if (day % 47 != 13) {
            // The value stays between 45 and 81, inside the 40 to 90 axis that drawOnce is given.
            value = 60 + 15 * std::sin(day / 20.0) + (day % 7);
        }
        // Half a day is added to put each point at the middle of its day: day 0 lies at 43,200 s,
        // and day 364 still falls before the axis end of 365 days.
        points.push_back(KZChartPointNumeric::chartPointWithXValue(BSDate((day + 0.5) * kDay), value));
    }
    return points;
}

KZChartPointArray monthOfRanges()
{
    KZChartPointArray points;
    for (int day = 0; day < 30; ++day) {
        // Lows run from 55 to 63 and highs lie 20 to 30 above them. Day 14 gives 63 and 93, the
        // top of the data, which fits the 40 to 100 axis of minmax_month.
        const double low = 55 + (day % 5) * 2;
        points.push_back(KZChartPointDictionary::chartPointWithXValue(
            BSDate((day + 0.5) * kDay), {{"min", low}, {"max", low + 20 + (day % 3) * 5}}));
    }
    return points;
}

// The widths, radius and gradients set here are matched by hand in BareCairoLineChart::draw; a
// change on one side makes vs_bare compare two different pictures.
std::shared_ptr<KZLineSeries> dashboardLine()
{
    auto line = std::make_shared<KZLineSeries>();
    line->setLineWidth(1);
    line->setLineColor(TKColor::whiteColor());
    line->setPointRadius(2);
    line->setPointLineWidth(1);
    line->setFillGradient(
        KZGradientObject::gradientWithTopColor(TKColor::colorWithWhite(1, 0.8), TKColor::colorWithWhite(1, 0)));
    // This gradient goes under the gaps, black at the top and fading to clear, the counterpart of
    // gradient(0, 1) in the bare chart.
    line->setSecondaryFillGradient(
        KZGradientObject::gradientWithTopColor(TKColor::colorWithWhite(0, 1), TKColor::colorWithWhite(0, 0)));
    return line;
}

std::shared_ptr<KZMinMaxSeries> ranges()
{
    auto minMax = std::make_shared<KZMinMaxSeries>();
    minMax->setMaxPointStyle(KZChartPointMarkerStyleRing);
    minMax->setMinPointStyle(KZChartPointMarkerStyleRing);
    minMax->setPointRadius(3);
    return minMax;
}

// What one drawing operation of the renderer does: prepare a copy, draw fills and lines into
// one image.
void drawOnce(const KZChartSeries& configured, const KZChartDataGroup& group, double days, double minY, double maxY)
{
    // Preparing works on a copy, so the configured series stays as it was and every call pays for
    // the whole preparation again.
    auto series = configured.copyWithZone();
    // The x axis runs from 0 to the given number of days, and the insets keep 8 points free at the
    // top and 4 at the bottom. Just the group's first set is drawn.
    series->prepareForRenderingWithSize(
        kChartSize, BSDate(0), BSDate(days * kDay), minY, maxY, TKEdgeInsetsMake(8, 0, 4, 0), group.dataSetAtIndex(0));
    TKImageRef image = TKGraphicsImageWithSize(kChartSize, false, kScale, [&](TKGraphicsContext& context) {
        // Later painting covers earlier painting, so both fills come before the lines and markers.
        series->renderFillInContext(context);
        series->renderSecondaryFillInContext(context);
        series->renderChartInContext(context);
    });
    benchmark::DoNotOptimize(image);
}

// The source has to hold its sets before this call, because reloadData reads them and the result
// is a copy of the loaded group. Callers keep their own reference to the source while they draw.
std::shared_ptr<KZChartDataGroup> groupOf(const std::shared_ptr<FixedSource>& source)
{
    auto group = std::make_shared<KZChartDataGroup>();
    group->setDataSource(std::static_pointer_cast<KZChartDataGroupDataSource>(source));
    group->reloadData();
    return group->copyWithZone();
}

// Points, group and series are made ahead of the loop, so an iteration costs one drawOnce: copy,
// preparation, image and drawing.
void line_365_points(benchmark::State& state)
{
    auto source = std::make_shared<FixedSource>();
    source->sets = {yearOfDays()};
    auto group = groupOf(source);
    auto line = dashboardLine();
    for (auto _ : state) {
        drawOnce(*line, *group, 365, 40, 90);
    }
}
BENCHMARK(line_365_points)->Unit(benchmark::kMillisecond);

// The year's chart with nothing but cairo: the area under each run of days filled with the
// gradient, the area under each gap with the dark one, the runs stroked, the gaps dashed, a
// ring image made and stamped at every day that has a value.
class BareCairoLineChart {
public:
    // Works out every position once, so that draw() has nothing left to do but paint. The axis
    // limits 90 and 40 and the insets 8 and 4 repeat what drawOnce receives for the year's chart.
    BareCairoLineChart()
    {
        const double top = 8, bottom = 4;
        const double height = kChartSize.height - top - bottom;
        std::vector<TKPoint> run;
        for (int day = 0; day < 365; ++day) {
            if (day % 47 == 13) {
                // A missing day closes the current run, and the exchange leaves an empty one for
                // the days after it. The test keeps empty runs out, which outline() could not
                // handle.
                if (!run.empty()) _runs.push_back(std::exchange(run, {}));
                continue;
            }
            const double value = 60 + 15 * std::sin(day / 20.0) + (day % 7);
            // Rounds x down to a whole device pixel: day 1 lies at 2.8 pixels, becomes 2, and is
            // stored as 1 point.
            const double x = std::floor((day + 0.5) / 365 * kChartSize.width * kScale) / kScale;
            // Turns the value upside down, since y grows downwards: 90 lands at 8, 40 at 116, and
            // 65 halfway at 62.
            run.push_back({x, top + (90 - value) / (90 - 40) * height});
        }
        if (!run.empty()) _runs.push_back(run);
        // A gap joins the last point of one run to the first of the next, for example day 12 to
        // day 14. Writing the bound as i + 1 avoids an unsigned wrap if there were no runs.
        for (std::size_t i = 0; i + 1 < _runs.size(); ++i) {
            _gaps.push_back({_runs[i].back(), _runs[i + 1].front()});
        }
    }

    // The caller owns the returned surface and has to destroy it.
    cairo_surface_t* draw() const
    {
        const int width = static_cast<int>(kChartSize.width * kScale);
        const int height = static_cast<int>(kChartSize.height * kScale);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(surface);
        // From here coordinates are in points, as the constructor stored them.
        cairo_scale(cr, kScale, kScale);
        cairo_pattern_t* light = gradient(1, 0.8);
        cairo_pattern_t* dark = gradient(0, 1);
        for (const auto& points : _runs) fillUnder(cr, points, light);
        for (const auto& points : _gaps) fillUnder(cr, points, dark);
        cairo_pattern_destroy(light);
        cairo_pattern_destroy(dark);

        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 1);
        for (const auto& points : _runs) {
            outline(cr, points);
            cairo_stroke(cr);
        }
        // Lengths are in points, so a dash covers 6 pixels and the space after it 10.
        const double dashes[] = {3, 5};
        cairo_set_dash(cr, dashes, 2, 0);
        for (const auto& points : _gaps) {
            outline(cr, points);
            cairo_stroke(cr);
        }
        cairo_set_dash(cr, nullptr, 0, 0);

        // A marker of radius 2 needs a box of 4 points, here 8 x 8 pixels. It is drawn once per
        // chart and then stamped.
        cairo_surface_t* ring = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4 * kScale, 4 * kScale);
        cairo_t* ringContext = cairo_create(ring);
        cairo_scale(ringContext, kScale, kScale);
        cairo_set_source_rgb(ringContext, 1, 1, 1);
        cairo_set_line_width(ringContext, 1);
        cairo_arc(ringContext, 2, 2, 1.5, 0, 2 * M_PI);
        cairo_stroke(ringContext);
        cairo_destroy(ringContext);
        // The stamping below works in device pixels. Under the earlier scale the ring image would
        // be enlarged a second time.
        cairo_identity_matrix(cr);
        for (const auto& points : _runs) {
            for (const TKPoint& point : points) {
                // Subtracting 2 centres the box on the point. x is already on a whole pixel from
                // the constructor and y is rounded here, so the ring is copied pixel for pixel
                // without resampling.
                const double x = (point.x - 2) * kScale, y = std::round((point.y - 2) * kScale);
                cairo_set_source_surface(cr, ring, x, y);
                cairo_rectangle(cr, x, y, 4 * kScale, 4 * kScale);
                cairo_fill(cr);
            }
        }
        cairo_surface_destroy(ring);
        cairo_destroy(cr);
        return surface;
    }

private:
    // Runs over the full chart height, from the given alpha at the top to clear at the bottom, so
    // the shade at a given y is the same for every run.
    static cairo_pattern_t* gradient(double white, double alpha)
    {
        cairo_pattern_t* pattern = cairo_pattern_create_linear(0, 0, 0, kChartSize.height);
        cairo_pattern_add_color_stop_rgba(pattern, 0, white, white, white, alpha);
        cairo_pattern_add_color_stop_rgba(pattern, 1, white, white, white, 0);
        return pattern;
    }

    // Needs at least one point. The constructor stores non-empty runs and gaps of two points.
    static void outline(cairo_t* cr, const std::vector<TKPoint>& points)
    {
        cairo_move_to(cr, points.front().x, points.front().y);
        for (const TKPoint& point : points) cairo_line_to(cr, point.x, point.y);
    }

    static void fillUnder(cairo_t* cr, const std::vector<TKPoint>& points, cairo_pattern_t* pattern)
    {
        outline(cr, points);
        // The area reaches down to the image's lower edge at 120, past the 116 where the axis
        // value 40 lies.
        cairo_line_to(cr, points.back().x, kChartSize.height);
        cairo_line_to(cr, points.front().x, kChartSize.height);
        cairo_close_path(cr);
        cairo_set_source(cr, pattern);
        cairo_fill(cr);
    }

    std::vector<std::vector<TKPoint>> _runs;
    std::vector<std::vector<TKPoint>> _gaps;
};

void line_365_points_vs_bare_cairo(benchmark::State& state)
{
    auto source = std::make_shared<FixedSource>();
    source->sets = {yearOfDays()};
    auto group = groupOf(source);
    auto line = dashboardLine();
    // Built before the pairs start, so its layout is not part of the bare time.
    const BareCairoLineChart bare;
    BSBenchInterleavedPairs(
        state, "ms", [&] { drawOnce(*line, *group, 365, 40, 90); },
        [&] {
            cairo_surface_t* surface = bare.draw();
            benchmark::DoNotOptimize(surface);
            // Freed inside the timed run, so surfaces do not pile up over the iterations.
            cairo_surface_destroy(surface);
        },
        "toolkit");
}
BENCHMARK(line_365_points_vs_bare_cairo)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

void minmax_month(benchmark::State& state)
{
    auto source = std::make_shared<FixedSource>();
    source->sets = {monthOfRanges()};
    auto group = groupOf(source);
    auto minMax = ranges();
    for (auto _ : state) {
        drawOnce(*minMax, *group, 30, 40, 100);
    }
}
BENCHMARK(minmax_month)->Unit(benchmark::kMillisecond);

void post_drawing(benchmark::State& state)
{
    auto source = std::make_shared<FixedSource>();
    source->sets = {yearOfDays()};
    source->series = {dashboardLine()};
    auto renderer = KZChartRenderer::create(DQQueue::main(), source);
    renderer->setMinXValue(BSDate(0));
    renderer->setMaxXValue(BSDate(365 * kDay));
    int pending = 0;
    for (auto _ : state) {
        // The loop times just the request; the drawings finish later and report through the
        // completion. The count goes down there and up here, so it ends at zero whichever of the
        // two comes first.
        renderer->renderChartWithSize(kChartSize, TKEdgeInsetsZero, kScale, true,
            [&pending](TKImageRef, TKImageRef, TKImageRef, bool) { --pending; });
        ++pending;
    }
    // Let every drawing finish before the renderer goes.
    (void)BSRunLoop::main().runUntil([&] { return pending == 0; }, 120);
}
BENCHMARK(post_drawing)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace
