/*
 * The builders here each return a newly made object, and the caller wires the pieces together. A
 * maker function produces the points of one block, which the memory data source keeps and serves
 * again; a series is built per kind with its own value axis; the delegate hands its list of series
 * to a graph view and records the selection callbacks. None of the builders attaches a data source
 * or a delegate, so a caller does that itself. Sizes are mostly derived from the width of one
 * pixel, so they shift slightly with the screen scale.
 */
#pragma once

// Graph views and series styled as the interactive chart styles them, over points made in
// memory; shared by the graph tests, the gallery and the benchmarks.
#include "QSAxisStyle.h"
#include "QSBarSeries.h"
#include "QSBloodPressureSeries.h"
#include "QSChartSeriesPointMarker.h"
#include "QSDailySleepSeries.h"
#include "QSDataUnitChartingRules.h"
#include "QSDateAxis.h"
#include "QSGraphSeriesDataBlockPath.h"
#include "QSGraphView.h"
#include "QSGraphZoomLevelConfiguration.h"
#include "QSHorizontalSingleLineSeries.h"
#include "QSHorizontalTimePeriodSeries.h"
#include "QSLineSeries.h"
#include "QSMinMaxSeries.h"
#include "QSUIFunctions.h"
#include "TKFont.h"

#include <functional>
#include <map>
#include <memory>

// Points made per block by a function, kept once made (a chart cache without a store).
class QSGraphMemoryDataSource final : public QSGraphSeriesDataSource {
public:
    using Maker = std::function<QSGraphSeriesPointArray(const BSDate& start, const BSDate& end, int64_t zoom)>;
    // The maker has to be callable: it runs on the first request for a block, so an empty function
    // would throw there and not here.
    explicit QSGraphMemoryDataSource(Maker maker)
        : _maker(std::move(maker))
    {
    }
    // Splits the range into block paths for the zoom and returns one block per path, in the order
    // of the paths. A block is made on its first request only; later requests that touch the same
    // path reuse it. The last argument is ignored, as the blocks are complete when this returns.
    std::vector<QSGraphSeriesDataBlock> blocksForDateRange(
        const BSDate& startDate, const BSDate& endDate, int64_t zoom, bool) override
    {
        std::vector<QSGraphSeriesDataBlock> blocks;
        for (const auto& path : QSGraphSeriesDataBlockPathsFromDate(startDate, endDate, zoom)) {
            // operator[] inserts a null reference the first time a path is seen, and that null
            // marks the block as still to be made. Holding the entry by reference lets the
            // assignment below fill the cache itself.
            auto& points = _blocks[path];
            if (!points) {
                // The maker gets the block's own bounds, not the requested range. Were it given
                // the request, a block cached for a narrow range would lack points when a wider
                // range asks for it later.
                points = std::make_shared<const QSGraphSeriesPointArray>(
                    _maker(QSGraphSeriesDataBlockPathStartDate(path), QSGraphSeriesDataBlockPathEndDate(path), zoom));
            }
            // The returned block shares the cached array, so asking again for the same path yields
            // the same points object.
            blocks.push_back({path.index, points});
        }
        return blocks;
    }
    // The interval comes from the zoom level's configuration and not from the maker, so a maker
    // should space its points to match it.
    BSDateComponents pointIntervalComponentsForZoom(int64_t zoom) const override
    {
        return QSGraphZoomLevelConfiguration::configurationForZoomLevel(zoom).pointIntervalComponents();
    }
    void setDataDidChangeHandler(std::function<void()> handler) override { _handler = std::move(handler); }

private:
    Maker _maker;
    // Nothing here erases entries, so a maker whose results change over time keeps showing what it
    // gave first.
    std::map<QSGraphSeriesDataBlockPath, QSGraphSeriesPointArrayRef> _blocks;
    std::function<void()> _handler;
};

// Points every `step` seconds from start to end, `value(date)` giving each one's value.
inline QSGraphSeriesPointArray QSGraphTestPoints(
    const BSDate& start, const BSDate& end, double step, const std::function<void(QSGraphSeriesPoint&)>& fill)
{
    QSGraphSeriesPointArray points;
    // The start is included and the end is not, and a range with start at or after end gives no
    // points. The step must be positive, or the loop would not reach the end. With a range of 150
    // seconds and a step of 60 the points start at 0, 60 and 120; the last one ends at 180, past
    // the range.
    for (BSDate at = start; at < end; at = at + step) {
        QSGraphSeriesPoint point;
        point.startDate = at;
        point.endDate = at + step;
        // The x value is the middle of the point's interval: a point from 60 to 120 is placed at
        // 90.
        point.xValue = at + step / 2;
        // Runs after the dates are set, so the callback can derive a value from them and may also
        // overwrite them.
        fill(point);
        points.push_back(std::move(point));
    }
    return points;
}

// The step of a point at a zoom, in seconds (the zoom's default interval, months as 30 days).
inline double QSGraphTestPointStep(int64_t zoom)
{
    // Indexed by zoom level; levels 1 and 2 both step by a day.
    const double steps[] = {30 * 86400.0, 86400.0, 86400.0, 3600.0, 60.0};
    // Clamping keeps the index inside the table: zoom -1 is read as 0 and gives 2592000 seconds,
    // zoom 7 is read as 4 and gives 60.
    return steps[std::clamp<int64_t>(zoom, 0, 4)];
}

// A graph view of the interactive chart's look for one zoom level, `delegate` answering its
// series.
inline std::shared_ptr<QSGraphView> QSGraphTestMakeGraphView(int64_t zoom, TKSize size)
{
    auto graph = std::make_shared<QSGraphView>(TKRectMake(0, 0, size.width, size.height));
    graph->setAxisInset({0, 0, 30, 0});
    graph->setOutlineColor(TKColor::grayColor());
    graph->setOutlineOptions(5);
    graph->setFeatheringOptions(15);
    auto selection = std::make_shared<QSGraphViewSelectionStyle>();
    selection->setSelectedPointLineStrokeStyle(QSStrokeStyle::strokeStyleWithColor(QSHealthKeyColor(), 1));
    // The touch line is one pixel wide and half transparent, so it stays fainter than the selected
    // point's line above.
    selection->setTouchPointLineStrokeStyle(
        QSStrokeStyle::strokeStyleWithColor(QSHealthKeyColor()->colorWithAlphaComponent(0.5), QSUIOnePixel()));
    selection->setUnselectedSeriesAlpha(0.2);
    graph->setSelectionStyle(selection);
    auto dateStyle = std::make_shared<QSAxisStyle>();
    dateStyle->setAxisLineStyle(QSStrokeStyle::strokeStyleWithColor(TKColor::grayColor(), 1));
    dateStyle->setLabelStyle(
        QSAxisLabelStyle::labelStyleWithColor(TKColor::grayColor(), TKFont::systemFontOfSize(10), 1, 3));
    dateStyle->setTickPositions(0);
    dateStyle->setAxisLabelPosition(1);
    dateStyle->setShowGridLines(true);
    dateStyle->setLocation(2);
    dateStyle->setFillOuterPadding(15);
    dateStyle->setGridLineStyle(
        QSStrokeStyle::strokeStyleWithColor(TKColor::grayColor()->colorWithAlphaComponent(0.5), QSUIOnePixel()));
    auto axis = std::make_shared<QSDateAxis>();
    axis->setPreferredStyle(dateStyle);
    // The same value as minimum and maximum pins the graph to this one zoom level. A test that
    // needs to change zoom has to widen these limits first.
    graph->setMinimumDateZoom(zoom);
    graph->setMaximumDateZoom(zoom);
    graph->setXAxis(axis);
    return graph;
}

// A value axis with the interactive chart's styles.
inline std::shared_ptr<QSNumericAxis> QSGraphTestMakeValueAxis()
{
    auto fill = std::make_shared<QSGradientFillStyle>();
    fill->setFirstColor(TKColor::whiteColor()->colorWithAlphaComponent(0));
    fill->setSecondColor(TKColor::whiteColor()->colorWithAlphaComponent(0.9));
    fill->setFillDirection(2);
    fill->setGradientSize(10);
    auto preferred = std::make_shared<QSAxisStyle>();
    preferred->setLabelStyle(
        QSAxisLabelStyle::labelStyleWithColor(TKColor::grayColor(), TKFont::systemFontOfSize(12), 2, 2));
    preferred->setTickPositions(1);
    preferred->setAxisLineStyle(QSStrokeStyle::strokeStyleWithColor(TKColor::grayColor(), 2));
    preferred->setFillStyle(fill);
    preferred->setFillInnerPadding(10);
    preferred->setFillOuterPadding(15);
    preferred->setLocation(1);
    // The copy is taken once the preferred style is complete, so the labels, ticks, line and
    // paddings carry over and only the location and the fill differ. A setting added to the
    // preferred style after this line would not be meant for both.
    auto secondary = preferred->copy();
    secondary->setLocation(3);
    // The direction is changed on a gradient of its own, because `fill` was already handed to the
    // preferred style, which needs its direction to stay 2.
    auto secondaryFill = fill->copyGradient();
    secondaryFill->setFillDirection(3);
    secondary->setFillStyle(secondaryFill);
    auto axis = std::make_shared<QSNumericAxis>();
    axis->setPreferredStyle(preferred);
    axis->setSecondaryStyle(secondary);
    // With automatic fitting off, the axis is not asked to adapt its range to the points.
    axis->setAutomaticallyFitData(false);
    return axis;
}

enum QSGraphTestSeriesKind {
    QSGraphTestLine,
    QSGraphTestScatter,
    QSGraphTestMinMax,
    QSGraphTestBar,
    QSGraphTestSleep,
    QSGraphTestHorizontalPeriods,
    QSGraphTestSingleLine,
    QSGraphTestBloodPressure
};

// A series of the kind in the colour, configured as the interactive chart configures it.
inline QSGraphSeriesRef QSGraphTestMakeSeries(QSGraphTestSeriesKind kind, const TKColorRef& c)
{
    // The sizes below add to this pixel width. With a pixel of 0.5, p + 3 is 3.5 for normal
    // markers and p + 5 is 5.5 for selected ones.
    const double p = QSUIOnePixel();
    const TKColorRef k = QSHealthKeyColor();
    QSGraphSeriesRef series;
    // There is no default case and `series` is dereferenced right after the switch, so a new kind
    // needs a case here that assigns it.
    switch (kind) {
    case QSGraphTestLine:
    case QSGraphTestScatter: {
        auto line = QSLineSeries::create();
        auto normal = std::make_shared<QSLineSeriesPresentationStyle>();
        // A line draws a stroke with a marker only as its end cap, and its highlighted style adds
        // a marker image and a fading fill. A scatter has neither stroke nor highlighted style,
        // just a marker image.
        if (kind == QSGraphTestLine) {
            normal->setStrokeStyle(QSStrokeStyle::strokeStyleWithColor(c, p + 1));
            normal->setWaveForm(0);
            normal->setLineEndCap(QSChartSeriesPointMarker::chartPointWithColor(c, p + 3, 1));
            auto highlighted = std::make_shared<QSLineSeriesPresentationStyle>();
            highlighted->setStrokeStyle(QSStrokeStyle::strokeStyleWithColor(c, p + 1));
            highlighted->setPointMarkerImage(QSChartSeriesPointMarker::chartPointWithColor(c, p + 3, 1));
            auto gradient = std::make_shared<QSGradientFillStyle>();
            gradient->setFirstColor(c->colorWithAlphaComponent(0.3));
            gradient->setSecondColor(c->colorWithAlphaComponent(0));
            highlighted->setFillStyle(gradient);
            line->setHighlightedPresentationStyles({highlighted});
        } else {
            normal->setPointMarkerImage(QSChartSeriesPointMarker::chartPointWithColor(c, p + 3, 1));
        }
        line->setUnhighlightedPresentationStyles({normal});
        line->setSelectedPointMarkerImage(QSChartSeriesPointMarker::chartPointWithColor(k, p + 5, 0));
        series = line;
        break;
    }
    case QSGraphTestMinMax: {
        auto minMax = QSMinMaxSeries::create();
        minMax->setUnselectedPointMarkerImage(QSChartSeriesPointMarker::chartPointWithColor(c, p + 3, 1));
        // The stroke is twice the size given to the marker: with a pixel of 0.5 that is 7 for a
        // marker of 3.5, and 11 for the selected marker of 5.5.
        minMax->setUnselectedStrokeStyle(
            QSStrokeStyle::strokeStyleWithColor(c->colorWithAlphaComponent(0.3), 2 * (p + 3)));
        minMax->setSelectedPointMarkerImage(QSChartSeriesPointMarker::chartPointWithColor(k, p + 5, 0));
        minMax->setSelectedStrokeStyle(
            QSStrokeStyle::strokeStyleWithColor(k->colorWithAlphaComponent(0.3), 2 * (p + 5)));
        series = minMax;
        break;
    }
    case QSGraphTestBar:
    case QSGraphTestSleep: {
        // The sleep series is held through the bar series pointer, so both kinds take the same
        // stroke styles.
        std::shared_ptr<QSBarSeries> bar
            = kind == QSGraphTestBar ? QSBarSeries::create() : QSDailySleepSeries::create();
        auto normal = QSStrokeStyle::strokeStyleWithColor(c->colorWithAlphaComponent(0.8), 2 * (p + 3));
        normal->setLineCap(1);
        auto selected = QSStrokeStyle::strokeStyleWithColor(k->colorWithAlphaComponent(0.8), 2 * (p + 5));
        selected->setLineCap(1);
        bar->setUnselectedStrokeStyle(normal);
        bar->setSelectedStrokeStyle(selected);
        series = bar;
        break;
    }
    case QSGraphTestHorizontalPeriods: {
        auto rows = QSHorizontalTimePeriodSeries::create();
        rows->setFillColor(c);
        rows->setLineWidth(p + 1);
        // Labels and ordering both name the values 0 and 1, so points for this kind should use
        // just these two; the lists have to change together.
        rows->setValueLabels({{0, "In Bed"}, {1, "Asleep"}});
        rows->setEnumerationValueOrdering({0, 1});
        rows->setTopInsetPercentage(0.2);
        rows->setLineSpacingPercentage(0.6);
        rows->setSelectedPointMarkerImage(QSChartSeriesPointMarker::chartPointWithColor(k, p + 5, 0));
        series = rows;
        break;
    }
    case QSGraphTestSingleLine: {
        auto line = QSHorizontalSingleLineSeries::create();
        line->setBaseColor(c);
        line->setShouldConnectPoints(true);
        line->setTopInsetPercentage(0.5);
        line->setSelectedPointMarkerImage(QSChartSeriesPointMarker::chartPointWithColor(k, p + 5, 0));
        series = line;
        break;
    }
    case QSGraphTestBloodPressure: {
        auto bp = QSBloodPressureSeries::create();
        auto normal = std::make_shared<QSBloodPressureSeriesPresentationStyle>();
        normal->setArrowColor(c);
        normal->setFillColor(c->colorWithAlphaComponent(0.3));
        // With a pixel of 0.5 the arrows measure 7.5 by 4.5, and 11.5 by 6.5 when selected.
        normal->setArrowSize({p + 7, p + 4});
        normal->setArrowStrokeWidth(2);
        auto selected = std::make_shared<QSBloodPressureSeriesPresentationStyle>();
        selected->setArrowColor(k);
        selected->setFillColor(k->colorWithAlphaComponent(0.3));
        selected->setArrowSize({p + 11, p + 6});
        selected->setArrowStrokeWidth(p + 2);
        bp->setUnselectedPresentationStyle(normal);
        bp->setSelectedPresentationStyle(selected);
        series = bp;
        break;
    }
    }
    // Each series gets a value axis of its own, so changing the range for one does not move
    // another in the same graph.
    series->setYAxis(QSGraphTestMakeValueAxis());
    series->setOffScreenIndicatorColor(c);
    return series;
}

// Answers the graph view's question for its series with a fixed list.
class QSGraphTestDelegate final : public QSGraphViewDelegate {
public:
    // Filled by the test; the same list is returned whatever graph view or zoom asks.
    std::vector<QSGraphSeriesRef> series;
    int began = 0;
    int ended = 0;
    // Contexts in the order they arrived, kept after the selection ends so that a test can inspect
    // them.
    std::vector<QSGraphViewPointSelectionContextRef> updates;
    std::vector<QSGraphSeriesRef> graphSeriesForZoom(QSGraphView&, int64_t) override { return series; }
    void graphViewDidBeginSelection(QSGraphView&) override { ++began; }
    void didUpdateSelectedPoint(QSGraphView&, const QSGraphViewPointSelectionContextRef& context) override
    {
        updates.push_back(context);
    }
    void graphViewDidEndSelection(QSGraphView&) override { ++ended; }
};
