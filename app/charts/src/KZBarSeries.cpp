/*
 * Turns a data set into vertical bar segments in view coordinates. Preparing a render caches the
 * finite point positions, and the segment enumeration reads that cache, so preparation has to run
 * first, and again after the data changes.
 */
#include "KZBarSeries.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<KZChartSeries> KZBarSeries::copyWithZone() const
{
    auto copy = std::make_shared<KZBarSeries>();
    _copySettingsTo(*copy);
    return copy;
}

void KZBarSeries::prepareForRenderingWithSize(TKSize size, std::optional<BSDate> minXValue,
    std::optional<BSDate> maxXValue, std::optional<double> minYValue, std::optional<double> maxYValue,
    TKEdgeInsets insets, KZChartDataSetRef dataSet)
{
    KZChartSeries::prepareForRenderingWithSize(
        size, minXValue, maxXValue, minYValue, maxYValue, insets, std::move(dataSet));
    // Runs after the base call because the point mapping reads the data set and geometry that call
    // has just been given.
    _dataPoints = _getPointsFromDataSet();
}

std::vector<TKPoint> KZBarSeries::_getPointsFromDataSet() const
{
    std::vector<TKPoint> points;
    if (!_dataSet) {
        return points;
    }
    points.reserve(_dataSet->numDataPoints());
    for (uint64_t index = 0; index < _dataSet->numDataPoints(); ++index) {
        TKPoint position = getPointFromChartPoint(*_dataSet->pointAtIndex(index));
        position.y -= baselineAdjustment();
        if (std::isfinite(position.y)) {
            points.push_back(position);
        }
    }
    return points;
}

TKPoint KZBarSeries::_basePointForPoint(TKPoint point) const
{
    return {point.x, _imageSize.height - bottomPadding() - baselineAdjustment()};
}

void KZBarSeries::_enumerateChartPointsWithHandler(const SegmentHandler& handler) const
{
    if (!handler) {
        return;
    }
    for (const TKPoint& position : _dataPoints) {
        const TKPoint base = _basePointForPoint(position);
        // y grows downwards, so min keeps a bar from hanging below its base: base 90 and point 95
        // give a zero-height segment at 90.
        handler(base, TKPointMake(position.x, std::min(position.y, base.y)));
    }
}
