// Drawing speed of the static chart engine.
//   line_365_points: a dashboard line chart of a year of days (line, fill, gap fill, ring
//                    markers) into 343 x 120 points at scale 2; goal under 2 ms.
//   minmax_month:    a month of min/max bars with ring markers, same image; goal under 1 ms.
//   post_drawing:    what a chart view pays on the main queue to ask for a drawing; goal under
//                    50 us.
#include "KZChartDataGroup.h"
#include "KZChartPointDictionary.h"
#include "KZChartPointNumeric.h"
#include "KZChartRenderer.h"
#include "KZGradientObject.h"
#include "KZLineSeries.h"
#include "KZMinMaxSeries.h"

#include "BSRunLoop.h"
#include "DQQueue.h"
#include "TKGraphicsContext.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr TKSize kChartSize = {343, 120};
constexpr double kScale = 2;
constexpr double kDay = 86400;

class FixedSource final : public KZChartDataGroupDataSource, public KZChartRendererDataSource {
public:
    std::vector<KZChartSeriesRef> series;
    std::vector<KZChartPointArray> sets;

    uint64_t numberOfDataSetsInGroup(const KZChartDataGroup&) override { return sets.size(); }
    uint64_t numberOfPointsInSetAtIndex(const KZChartDataGroup&, uint64_t set) override { return sets[set].size(); }
    KZChartPointRef pointForSetAtIndex(const KZChartDataGroup&, uint64_t set, uint64_t point) override
    {
        return sets[set][point];
    }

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
    void adjustChartBoundsWithMin(double, double, double*, double*, int64_t*) override { }
    std::shared_ptr<const QSDataUnit> dataUnit() const override { return nullptr; }
    std::shared_ptr<QSUnitController> unitController() override { return nullptr; }
};

KZChartPointArray yearOfDays()
{
    KZChartPointArray points;
    for (int day = 0; day < 365; ++day) {
        // A few days without a value make gaps.
        std::optional<double> value;
        if (day % 47 != 13) {
            value = 60 + 15 * std::sin(day / 20.0) + (day % 7);
        }
        points.push_back(KZChartPointNumeric::chartPointWithXValue(BSDate((day + 0.5) * kDay), value));
    }
    return points;
}

KZChartPointArray monthOfRanges()
{
    KZChartPointArray points;
    for (int day = 0; day < 30; ++day) {
        const double low = 55 + (day % 5) * 2;
        points.push_back(KZChartPointDictionary::chartPointWithXValue(BSDate((day + 0.5) * kDay),
            {{"min", low}, {"max", low + 20 + (day % 3) * 5}}));
    }
    return points;
}

std::shared_ptr<KZLineSeries> dashboardLine()
{
    auto line = std::make_shared<KZLineSeries>();
    line->setLineWidth(1);
    line->setLineColor(TKColor::whiteColor());
    line->setPointRadius(2);
    line->setPointLineWidth(1);
    line->setFillGradient(KZGradientObject::gradientWithTopColor(TKColor::colorWithWhite(1, 0.8), TKColor::colorWithWhite(1, 0)));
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
    auto series = configured.copyWithZone();
    series->prepareForRenderingWithSize(kChartSize, BSDate(0), BSDate(days * kDay), minY, maxY,
        TKEdgeInsetsMake(8, 0, 4, 0), group.dataSetAtIndex(0));
    TKImageRef image = TKGraphicsImageWithSize(kChartSize, false, kScale, [&](TKGraphicsContext& context) {
        series->renderFillInContext(context);
        series->renderSecondaryFillInContext(context);
        series->renderChartInContext(context);
    });
    benchmark::DoNotOptimize(image);
}

std::shared_ptr<KZChartDataGroup> groupOf(const std::shared_ptr<FixedSource>& source)
{
    auto group = std::make_shared<KZChartDataGroup>();
    group->setDataSource(std::static_pointer_cast<KZChartDataGroupDataSource>(source));
    group->reloadData();
    return group->copyWithZone();
}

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
        renderer->renderChartWithSize(kChartSize, TKEdgeInsetsZero, kScale, true,
            [&pending](TKImageRef, TKImageRef, TKImageRef, bool) { --pending; });
        ++pending;
    }
    // Let every drawing finish before the renderer goes.
    (void)BSRunLoop::main().runUntil([&] { return pending == 0; }, 120);
}
BENCHMARK(post_drawing)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace
