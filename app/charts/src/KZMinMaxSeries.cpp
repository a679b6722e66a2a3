/*
 * Draws data points as vertical bars from minimum to maximum, with a marker at either end.
 * prepareForRenderingWithSize turns the data set into a cached list of positions and clamp flags;
 * both drawing passes take their points from that list, so it has to run first. The fill pass
 * strokes the bars and the marker pass draws the end images. Both go through
 * _enumerateChartPointsWithMinMaxHandler, which alone decides whether two ends stay apart or merge
 * into one midpoint marker.
 */
#include "KZMinMaxSeries.h"

#include "KZChartDrawing.h"
#include "KZChartSeriesPointMarker.h"
#include "TKGraphicsContext.h"

#include <cmath>
#include <functional>

namespace {

const std::string kMinKey = "min";
const std::string kMaxKey = "max";

// Which end of the bar a shape sits at.
enum Orientation { OrientationMinimum, OrientationMaximum };

bool isCircle(KZChartPointMarkerStyle style)
{
    return style == KZChartPointMarkerStyleFilledCircle || style == KZChartPointMarkerStyleRing;
}

bool isChevron(KZChartPointMarkerStyle style)
{
    return style == KZChartPointMarkerStyleUpwardChevron || style == KZChartPointMarkerStyleDownwardChevron;
}

// The outline a marker of the style covers, added to the context's path.
void addShape(
    TKGraphicsContext& context, KZChartPointMarkerStyle style, TKPoint position, double radius, Orientation orientation)
{
    const double x = position.x;
    switch (style) {
    case KZChartPointMarkerStyleFilledCircle:
    case KZChartPointMarkerStyleRing:
        context.addEllipseInRect(TKRectMake(x - radius, position.y - radius, 2 * radius, 2 * radius));
        return;
    case KZChartPointMarkerStyleUpwardChevron:
    case KZChartPointMarkerStyleDownwardChevron: {
        const double r = std::round(radius);
        const bool minimum = orientation == OrientationMinimum;
        // The base lies 2 beyond the data position and the tip reaches back over the bar. With
        // radius 4.4, r is 4: a minimum at y 100 gets base 102 and tip 98, a maximum at y 50 gets
        // base 48 and tip 52. renderFillInContext lengthens the bar by the same 2, so the two
        // values must change together.
        const double base = minimum ? position.y + 2 : position.y - 2;
        const double tip = minimum ? base - r : base + r;
        // Cutting out a triangle leaves a notch in the bar's end; cutting out the two corner
        // pieces leaves a point. An upward chevron is therefore a notch at the minimum but a point
        // at the maximum, and a downward one is the reverse.
        const bool triangle = (style == KZChartPointMarkerStyleUpwardChevron) == minimum;
        context.moveToPoint(TKPointMake(x - r, base));
        context.addLineToPoint(TKPointMake(x + r, base));
        if (triangle) {
            context.addLineToPoint(TKPointMake(x, tip));
        } else {
            context.addLineToPoint(TKPointMake(x + r, tip));
            context.addLineToPoint(TKPointMake(x, base));
            context.addLineToPoint(TKPointMake(x - r, tip));
        }
        context.closePath();
        return;
    }
    default: return;
    }
}

TKPoint midpointOf(TKPoint a, TKPoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

} // namespace

KZMinMaxSeries::KZMinMaxSeries()
    : _pointColor(TKColor::whiteColor())
    , _fillColor(TKColor::colorWithWhite(1, 0.5))
{
}

// Carries over the six style settings, so a new setting has to be added here too. The cached
// points are not copied: the copy must be prepared for rendering before it has bars to draw.
std::shared_ptr<KZChartSeries> KZMinMaxSeries::copyWithZone() const
{
    auto copy = std::make_shared<KZMinMaxSeries>();
    copy->setMaxPointStyle(_maxPointStyle);
    copy->setMinPointStyle(_minPointStyle);
    copy->setPointColor(_pointColor);
    copy->setFillColor(_fillColor);
    copy->setPointRadius(_pointRadius);
    copy->setPointLineWidth(_pointLineWidth);
    return copy;
}

void KZMinMaxSeries::prepareForRenderingWithSize(TKSize size, std::optional<BSDate> minXValue,
    std::optional<BSDate> maxXValue, std::optional<double> minYValue, std::optional<double> maxYValue,
    TKEdgeInsets insets, KZChartDataSetRef dataSet)
{
    // The base call comes first because dataSet is moved into it; _getPointsFromDataSet then works
    // from the _dataSet member, not from the parameter.
    KZChartSeries::prepareForRenderingWithSize(
        size, minXValue, maxXValue, minYValue, maxYValue, insets, std::move(dataSet));
    _dataPoints = _getPointsFromDataSet();
}

std::vector<_KZMinMaxSeriesChartPoint> KZMinMaxSeries::_getPointsFromDataSet() const
{
    std::vector<_KZMinMaxSeriesChartPoint> records;
    if (!_dataSet) {
        return records;
    }
    records.reserve(_dataSet->numDataPoints());
    for (uint64_t index = 0; index < _dataSet->numDataPoints(); ++index) {
        const KZChartPoint& point = *_dataSet->pointAtIndex(index);
        const TKPoint minimum = getPointFromChartPoint(point, kMinKey);
        const TKPoint maximum = getPointFromChartPoint(point, kMaxKey);
        // One NaN or infinite end drops the whole point, so the list can be shorter than the data
        // set and its indexes need not match. Later distance and midpoint sums see finite y values
        // only.
        if (!std::isfinite(minimum.y) || !std::isfinite(maximum.y)) {
            continue;
        }
        _KZMinMaxSeriesChartPoint record;
        record.setAbsoluteMinPoint(minimum);
        record.setAbsoluteMaxPoint(maximum);
        // The value 1 flags a clamped minimum and 2 a clamped maximum, so 3 means both. The marker
        // and mask code test these same bits.
        record.setMinMaxOptions((yValueIsClamped(point.yValueForKey(kMinKey).asDouble()) ? 1u : 0u)
            + (yValueIsClamped(point.yValueForKey(kMaxKey).asDouble()) ? 2u : 0u));
        records.push_back(record);
    }
    return records;
}

bool KZMinMaxSeries::_shouldUseCenterPointForMin(TKPoint minimum, TKPoint maximum) const
{
    // Markers of this radius overlap when their centres are less than a diameter apart. With
    // radius 4, ends 7 apart merge, while ends exactly 8 apart stay separate.
    return std::fabs(minimum.y - maximum.y) < 2 * _pointRadius;
}

void KZMinMaxSeries::_enumerateChartPointsWithMinMaxHandler(
    const MinMaxHandler& minMaxHandler, const CenterPointHandler& centerPointHandler) const
{
    for (const auto& record : _dataPoints) {
        const TKPoint minimum = record.absoluteMinPoint();
        const TKPoint maximum = record.absoluteMaxPoint();
        if (_shouldUseCenterPointForMin(minimum, maximum)) {
            // Either handler may be empty, and its points are then skipped. The fill pass relies
            // on this to leave merged points without a bar.
            if (centerPointHandler) {
                centerPointHandler(record.minMaxOptions(), midpointOf(minimum, maximum));
            }
        } else if (minMaxHandler) {
            minMaxHandler(record.minMaxOptions(), minimum, maximum);
        }
    }
}

void KZMinMaxSeries::renderChartInContext(TKGraphicsContext& context)
{
    KZChartSeries::renderChartInContext(context);
    context.saveGState();
    _renderPointMarkersInContext(context);
    context.restoreGState();
}

void KZMinMaxSeries::_renderPointMarkersInContext(TKGraphicsContext& context) const
{
    if (_maxPointStyle == KZChartPointMarkerStyleNone && _minPointStyle == KZChartPointMarkerStyleNone) {
        return;
    }
    auto marker = [&](KZChartPointMarkerStyle style) {
        return KZChartSeriesPointMarker::chartPointWithColor(_pointColor, _pointRadius, _pointLineWidth, style);
    };
    const TKImageRef maxImage = marker(_maxPointStyle);
    const TKImageRef clampImage = marker(KZChartPointMarkerStyleUpwardChevron);
    const TKImageRef minImage = _minPointStyle == _maxPointStyle ? maxImage : marker(_minPointStyle);
    _enumerateChartPointsWithMinMaxHandler(
        [&](uint64_t options, TKPoint minimum, TKPoint maximum) {
            // The test is on the end's own image, so an end without one stays bare even when its
            // value is clamped.
            if (maxImage) {
                _renderChartPoint((options & 2) ? clampImage : maxImage, maximum, context, true);
            }
            if (minImage) {
                _renderChartPoint((options & 1) ? clampImage : minImage, minimum, context, true);
            }
        },
        [&](uint64_t options, TKPoint midpoint) {
            // A merged marker follows the maximum's style and clamp flag; the minimum's are not
            // consulted.
            if (maxImage) {
                _renderChartPoint((options & 2) ? clampImage : maxImage, midpoint, context, true);
            }
        });
}

void KZMinMaxSeries::_renderChartPoint(
    const TKImageRef& image, TKPoint position, TKGraphicsContext& context, bool shouldApplyToCurrentState) const
{
    KZChartRenderMarker(context, image, position, shouldApplyToCurrentState);
}

void KZMinMaxSeries::renderFillInContext(TKGraphicsContext& context)
{
    KZChartSeries::renderFillInContext(context);
    context.saveGState();
    // With both marker styles set, their shapes are cut out of the bars and butt caps stop each
    // bar at its end point. If either style is none, nothing is cut and round caps carry the bar
    // _pointRadius past each end.
    const bool anyWithoutMarker
        = _maxPointStyle == KZChartPointMarkerStyleNone || _minPointStyle == KZChartPointMarkerStyleNone;
    if (!anyWithoutMarker) {
        _addPointClipToContext(context);
    }
    const double minInset = isChevron(_minPointStyle) ? 2 : 0;
    const double maxInset = isChevron(_maxPointStyle) ? 2 : 0;
    context.beginPath();
    _enumerateChartPointsWithMinMaxHandler(
        [&](uint64_t, TKPoint minimum, TKPoint maximum) {
            context.moveToPoint(TKPointMake(minimum.x, minimum.y + minInset));
            context.addLineToPoint(TKPointMake(maximum.x, maximum.y - maxInset));
        },
        nullptr);
    context.setStrokeColor(_fillColor);
    context.setLineWidth(2 * _pointRadius);
    context.setLineCap(anyWithoutMarker ? TKLineCapRound : TKLineCapButt);
    context.strokePath();
    context.restoreGState();
}

void KZMinMaxSeries::_addPointClipToContext(TKGraphicsContext& context) const
{
    // The even-odd clip is made as a mask, which the drawing layer strokes through far faster
    // than through a clip of many curves: every shape is XOR-ed into an opaque image, so that a
    // spot inside an even number of shapes stays drawable, as under the even-odd rule. Circles
    // are stamped from one disc image; chevron shapes are filled as paths.
    const TKRect bounds = TKRectMake(0, 0, _imageSize.width, _imageSize.height);
    const TKImageRef mask = KZChartEvenOddMask(
        _imageSize, context.scale(), _pointRadius, [&](TKGraphicsContext& maskContext, const TKImageRef& disc) {
            // Discs first: drawing an image starts a new path, so the chevron shapes gather
            // their path afterwards.
            auto eachShape = [&](const std::function<void(KZChartPointMarkerStyle, TKPoint, Orientation)>& add) {
                // Runs twice, first to collect the discs and then to build the chevron path. A
                // merged point adds one shape in the maximum's style, whatever its clamp flags.
                _enumerateChartPointsWithMinMaxHandler(
                    [&](uint64_t options, TKPoint minimum, TKPoint maximum) {
                        // A clamped end adds no shape, so the bar runs uncut up to it.
                        if (!(options & 1)) {
                            add(_minPointStyle, minimum, OrientationMinimum);
                        }
                        if (!(options & 2)) {
                            add(_maxPointStyle, maximum, OrientationMaximum);
                        }
                    },
                    [&](uint64_t, TKPoint midpoint) { add(_maxPointStyle, midpoint, OrientationMinimum); });
            };
            std::vector<TKPoint> discs;
            eachShape([&](KZChartPointMarkerStyle style, TKPoint position, Orientation) {
                if (isCircle(style)) {
                    discs.push_back(position);
                }
            });
            KZChartDrawImagesCentered(maskContext, disc, discs);
            maskContext.beginPath();
            eachShape([&](KZChartPointMarkerStyle style, TKPoint position, Orientation orientation) {
                if (!isCircle(style)) {
                    addShape(maskContext, style, position, _pointRadius, orientation);
                }
            });
            maskContext.eoFillPath();
        });
    // The rectangle has the same _imageSize the mask was made with, so positions in the mask match
    // those in the chart.
    context.clipToMask(bounds, mask);
}
