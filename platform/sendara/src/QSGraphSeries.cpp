/*
 * Gives each new series its own numeric axis and maps points to plot coordinates.
 */
#include "QSGraphSeries.h"

QSGraphSeries::QSGraphSeries()
    : _yAxis(std::make_shared<QSNumericAxis>())
{
}

TKPoint QSGraphSeries::positionOfPoint(
    const QSGraphSeriesPoint& point, const QSGraphSeriesRenderContext& renderContext) const
{
    return {renderContext.xForDate(point.xValue), renderContext.yForValue(point.value)};
}
