/*
 * Draws rows of dots, one row per enumerated value, with a dot wherever a data point flags that
 * value. Points are first grouped by value with only their x settled; the y of the row is supplied
 * at drawing time by the enumeration.
 */
#include "KZStackedDotSeries.h"

#include "KZChartDrawing.h"
#include "KZChartSeriesPointMarker.h"
#include "TKGraphicsContext.h"

std::shared_ptr<KZChartSeries> KZStackedDotSeries::copyWithZone() const
{
    auto copy = std::make_shared<KZStackedDotSeries>();
    _copyStackedSettingsTo(*copy);
    copy->setPointColor(_pointColor);
    copy->setPointStyle(_pointStyle);
    copy->setPointRadius(_pointRadius);
    copy->setPointLineWidth(_pointLineWidth);
    return copy;
}

// A point may land in several rows or in none: with keys "1" and "3" true it is added under 1 and
// 3. Without a data set the result is an empty map, not an empty optional.
std::optional<KZChartPointsByValue> KZStackedDotSeries::createChartPointsByValueFromDataSet() const
{
    KZChartPointsByValue pointsByValue;
    if (!_dataSet) {
        return pointsByValue;
    }
    for (uint64_t index = 0; index < _dataSet->numDataPoints(); ++index) {
        const KZChartPoint& point = *_dataSet->pointAtIndex(index);
        // The half-height y is only a placeholder, as _renderPoints keeps x and replaces y with
        // the row's location.
        const TKPoint position = TKPointMake(getPointFromChartPoint(point).x, _imageSize.height * 0.5);
        for (int64_t value : enumeratedValueOrder()) {
            // A point flags a row under the value's decimal text.
            if (point.yValueForKey(std::to_string(value)).boolValue()) {
                pointsByValue[value].push_back(position);
            }
        }
    }
    return pointsByValue;
}

void KZStackedDotSeries::renderChartInContext(TKGraphicsContext& context)
{
    KZStackedValueSeries::renderChartInContext(context);
    enumerateChartPointsWithBlock([&](const std::vector<TKPoint>* points, int64_t, double y) {
        // A row may come without points, and is then skipped.
        if (points) {
            _renderPoints(*points, y, context);
        }
    });
}

void KZStackedDotSeries::_renderPoints(
    const std::vector<TKPoint>& points, double yLocation, TKGraphicsContext& context) const
{
    context.saveGState();
    // Built once per row and reused for all its dots.
    const TKImageRef marker
        = KZChartSeriesPointMarker::chartPointWithColor(_pointColor, _pointRadius, _pointLineWidth, _pointStyle);
    for (const TKPoint& point : points) {
        KZChartDrawImageCentered(context, marker, TKPointMake(point.x, yLocation));
    }
    context.restoreGState();
}
