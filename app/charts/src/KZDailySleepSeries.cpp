/*
 * Turns each chart point's list of Y values into drawing points on one vertical line and hands
 * them out two by two as the ends of segments. Preparing for rendering builds the flat point list
 * that the enumeration later walks, so it has to come first.
 */
#include "KZDailySleepSeries.h"

#include "KZDailySleepSeriesChartPoint.h"

std::shared_ptr<KZChartSeries> KZDailySleepSeries::copyWithZone() const
{
    auto copy = std::make_shared<KZDailySleepSeries>();
    _copySettingsTo(*copy);
    return copy;
}

void KZDailySleepSeries::prepareForRenderingWithSize(TKSize size, std::optional<BSDate> minXValue,
    std::optional<BSDate> maxXValue, std::optional<double> minYValue, std::optional<double> maxYValue,
    TKEdgeInsets insets, KZChartDataSetRef dataSet)
{
    // The base call takes over the data set, which is moved away here; the points are read from
    // _dataSet and so can only be built afterwards.
    KZChartSeries::prepareForRenderingWithSize(
        size, minXValue, maxXValue, minYValue, maxYValue, insets, std::move(dataSet));
    _dataPoints = _getPointsFromDataSet();
}

std::vector<TKPoint> KZDailySleepSeries::_getPointsFromDataSet() const
{
    std::vector<TKPoint> points;
    if (!_dataSet) {
        return points;
    }
    for (uint64_t index = 0; index < _dataSet->numDataPoints(); ++index) {
        const KZChartPoint& point = *_dataSet->pointAtIndex(index);
        const double x = getXValueForPointFromChartPoint(point);
        for (double offset : point.allYValues()) {
            points.push_back(TKPointMake(x, getYValueForPointFromChartPointValue(offset)));
        }
    }
    return points;
}

void KZDailySleepSeries::_enumerateChartPointsWithHandler(const SegmentHandler& handler) const
{
    if (!handler) {
        return;
    }
    // Pairs run (0, 1), (2, 3) across the flat list, so a chart point with an odd number of values
    // would shift the pairing of those after it. With five points the last is left out.
    for (std::size_t i = 0; i + 1 < _dataPoints.size(); i += 2) {
        handler(_dataPoints[i], _dataPoints[i + 1]);
    }
}
