/*
 * Draws each category value as one row of horizontal line segments. The points are grouped by
 * whole-number value while the series prepares for rendering, and drawing then strokes each group
 * at the height the base class gives its row. Within a group the points work in pairs, a start and
 * an end, so their order in the data set matters.
 */
#include "KZStackedHorizontalLineSeries.h"

#include "KZChartDrawing.h"
#include "TKGraphicsContext.h"

std::shared_ptr<KZChartSeries> KZStackedHorizontalLineSeries::copyWithZone() const
{
    auto copy = std::make_shared<KZStackedHorizontalLineSeries>();
    _copyStackedSettingsTo(*copy);
    copy->setFillColor(_fillColor);
    copy->setLineWidth(_lineWidth);
    return copy;
}

std::optional<KZChartPointsByValue> KZStackedHorizontalLineSeries::createChartPointsByValueFromDataSet() const
{
    KZChartPointsByValue pointsByValue;
    if (!_dataSet) {
        // No data set gives an empty map, not nullopt, so the rows are still visited but have no
        // points.
        return pointsByValue;
    }
    for (uint64_t index = 0; index < _dataSet->numDataPoints(); ++index) {
        const KZChartPoint& point = *_dataSet->pointAtIndex(index);
        // Category values are whole numbers; anything else belongs to no row.
        const auto value = point.yValue().asInt64();
        if (!value) {
            continue;
        }
        // Half the image height is a stand-by y: _renderPoints keeps only the x and puts in the
        // height of the row.
        pointsByValue[*value].push_back(TKPointMake(getPointFromChartPoint(point).x, _imageSize.height * 0.5));
    }
    return pointsByValue;
}

void KZStackedHorizontalLineSeries::renderFillInContext(TKGraphicsContext& context)
{
    KZStackedValueSeries::renderFillInContext(context);
    enumerateChartPointsWithBlock([&](const std::vector<TKPoint>* points, int64_t, double y) {
        if (points) {
            _renderPoints(*points, y, context);
        }
    });
}

void KZStackedHorizontalLineSeries::_renderPoints(
    const std::vector<TKPoint>& points, double yLocation, TKGraphicsContext& context) const
{
    context.beginPath();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TKPoint position = TKPointMake(points[i].x, yLocation);
        // An even index moves the pen and an odd one draws to it, so five points give the segments
        // 0-1 and 2-3, while the fifth point adds no line. One point too many or too few shifts
        // every later pair of that row.
        if (i % 2 == 0) {
            context.moveToPoint(position);
        } else {
            context.addLineToPoint(position);
        }
    }
    KZChartStrokePathWithRoundCaps(context, _fillColor, _lineWidth);
}
