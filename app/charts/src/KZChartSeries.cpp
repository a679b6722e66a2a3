/*
 * Keeps the size, insets, ranges and data set of one drawing and turns chart points into positions
 * in its image. prepareForRenderingWithSize has to run before a position is asked for, since
 * positions are worked out from what it stores. The drawing methods here draw nothing, so a plain
 * series leaves the image untouched.
 */
#include "KZChartSeries.h"

#include "KZChartMath.h"

namespace {

// An absent end counts as 0 seconds. With both ends absent the range has no width, and a date
// lands in the middle.
double secondsOf(const std::optional<BSDate>& date) { return date ? date->timeIntervalSinceReferenceDate() : 0.0; }

} // namespace

void KZChartSeries::prepareForRenderingWithSize(TKSize size, std::optional<BSDate> minXValue,
    std::optional<BSDate> maxXValue, std::optional<double> minYValue, std::optional<double> maxYValue,
    TKEdgeInsets insets, KZChartDataSetRef dataSet)
{
    _imageSize = size;
    // The area left for plotting: an image 300 wide with side insets of 10 and 20 leaves 270. The
    // left and top insets are added back when a position is worked out.
    _renderSize = TKSize{size.width - insets.left - insets.right, size.height - insets.top - insets.bottom};
    _insets = insets;
    _minXValue = minXValue;
    _maxXValue = maxXValue;
    _minYValue = minYValue;
    _maxYValue = maxYValue;
    _dataSet = std::move(dataSet);
}

void KZChartSeries::renderChartInContext(TKGraphicsContext&) { }

void KZChartSeries::renderFillInContext(TKGraphicsContext&) { }

void KZChartSeries::renderSecondaryFillInContext(TKGraphicsContext&) { }

std::shared_ptr<KZChartSeries> KZChartSeries::copyWithZone() const { return std::make_shared<KZChartSeries>(); }

void KZChartSeries::selectedPointIndexesUpdated(const BSValue&) { }

TKPoint KZChartSeries::getPointFromChartPoint(const KZChartPoint& point) const
{
    return {getXValueForPointFromChartPoint(point), _getYValueForPointFromChartPoint(point)};
}

TKPoint KZChartSeries::getPointFromChartPoint(const KZChartPoint& point, const std::string& key) const
{
    return {getXValueForPointFromChartPoint(point), _getYValueForPointFromChartPoint(point, key)};
}

// True for a value above the top of the range, which is drawn at the edge instead of its real
// height. A missing value or a missing maximum isn't clamped, nor is a value equal to the maximum.
bool KZChartSeries::yValueIsClamped(std::optional<double> value) const
{
    return value && _maxYValue && *value > *_maxYValue;
}

double KZChartSeries::_relativePositionForXPlaneValue(const BSDate& date) const
{
    return KZRelativePositionForValue(
        date.timeIntervalSinceReferenceDate(), secondsOf(_minXValue), secondsOf(_maxXValue));
}

double KZChartSeries::getXValueForPointFromChartPoint(const KZChartPoint& point) const
{
    const double relative = _relativePositionForXPlaneValue(point.xValue());
    // X is floored but not clamped, so a date outside the range falls outside the plot area,
    // unlike y below.
    return KZFlooredPixelOffset(relative, _renderSize.width) + _insets.left;
}

double KZChartSeries::getYValueForPointFromChartPointValue(std::optional<double> value) const
{
    return _getYValueForPointFromChartPointValue(value, shouldInvertAxis());
}

double KZChartSeries::_getYValueForPointFromChartPointValue(std::optional<double> value, bool inverted) const
{
    const double relative = KZRelativeYPositionForValue(
        inverted, value.value_or(0.0), _minYValue.value_or(0.0), _maxYValue.value_or(0.0));
    // With a range from 0 to 10, a render height of 200 and a top inset of 3, the value 7.5 lands
    // at 200 * 0.25 + 3 = 53 when not inverted. Missing values and ends count as 0.
    return KZClampedPixelOffset(relative, _renderSize.height) + _insets.top;
}

double KZChartSeries::_getYValueForPointFromChartPoint(const KZChartPoint& point) const
{
    const std::vector<double> values = point.allYValues();
    // The last of the point's values is the one placed; a point without values is placed where 0
    // would be.
    return getYValueForPointFromChartPointValue(values.empty() ? std::nullopt : std::optional<double>(values.back()));
}

double KZChartSeries::_getYValueForPointFromChartPoint(const KZChartPoint& point, const std::string& key) const
{
    return getYValueForPointFromChartPointValue(point.yValueForKey(key).asDouble());
}
