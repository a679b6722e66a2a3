/*
 * Draws marks along the vertical middle of the chart, using y values as markers and not as
 * heights. Points whose value is 0 are joined in pairs into round-ended strokes during the fill
 * pass; points whose value is 1 become hollow dots in the chart pass. Both passes share one
 * enumeration, which filters by value and takes just the x from the usual point mapping.
 */
#include "KZCenteredHorizontalLineSeries.h"

#include "KZChartDrawing.h"
#include "TKGraphicsContext.h"
#include "TKScreen.h"

KZCenteredHorizontalLineSeries::KZCenteredHorizontalLineSeries()
    : _fillColor(TKColor::colorWithWhite(1, 0.5))
{
}

std::shared_ptr<KZChartSeries> KZCenteredHorizontalLineSeries::copyWithZone() const
{
    auto copy = std::make_shared<KZCenteredHorizontalLineSeries>();
    copy->setFillColor(_fillColor);
    copy->setLineWidth(_lineWidth);
    copy->setAccentColor(_accentColor);
    return copy;
}

void KZCenteredHorizontalLineSeries::_enumeratePointsWithValue(
    int64_t value, const std::function<void(TKPoint position)>& handler) const
{
    if (!_dataSet || !handler) {
        return;
    }
    for (uint64_t index = 0; index < _dataSet->numDataPoints(); ++index) {
        const KZChartPoint& point = *_dataSet->pointAtIndex(index);
        const auto number = point.yValue().asDouble();
        // The cast drops the fraction towards zero, so 1.9 matches 1 and both 0.4 and -0.4 match
        // 0; a point without a number is skipped.
        if (number && static_cast<int64_t>(*number) == value) {
            handler(TKPointMake(getPointFromChartPoint(point).x, _imageSize.height * 0.5));
        }
    }
}

void KZCenteredHorizontalLineSeries::renderFillInContext(TKGraphicsContext& context)
{
    KZChartSeries::renderFillInContext(context);
    context.beginPath();
    bool move = true;
    _enumeratePointsWithValue(0, [&](TKPoint position) {
        if (move) {
            context.moveToPoint(position);
        } else {
            context.addLineToPoint(position);
        }
        // Toggling pairs the points: the first and second form one stroke and the third starts
        // another, leaving a gap between second and third. An odd last point adds a move with no
        // line.
        move = !move;
    });
    KZChartStrokePathWithRoundCaps(context, _fillColor, _lineWidth);
}

void KZCenteredHorizontalLineSeries::renderChartInContext(TKGraphicsContext& context)
{
    KZChartSeries::renderChartInContext(context);
    context.saveGState();
    TKBezierPath path;
    _enumeratePointsWithValue(1, [&](TKPoint position) {
        path.moveToPoint(position);
        // A line back to its own start has no length, yet with round caps it paints a dot as wide
        // as the line.
        path.addLineToPoint(position);
    });
    if (path.isEmpty()) {
        context.restoreGState();
        return;
    }
    context.clipToMask(TKRectMake(0, 0, _imageSize.width, _imageSize.height), _clipImageFromBezierPath(path));
    context.setStrokeColor(_accentColor);
    context.setLineWidth(_lineWidth);
    context.setLineCap(TKLineCapRound);
    context.beginPath();
    context.addPath(path);
    context.strokePath();
    context.restoreGState();
}

TKImageRef KZCenteredHorizontalLineSeries::_clipImageFromBezierPath(const TKBezierPath& path) const
{
    // The drawing layer masks by alpha: opaque keeps (the white of a grey mask) and the stroke,
    // cleared, removes (its black).
    return TKGraphicsImageWithSize(_imageSize, false, TKScreen::mainScreen()->scale(), [&](TKGraphicsContext& mask) {
        mask.setFillColor(TKColor::whiteColor());
        mask.fillRect(TKRectMake(0, 0, _imageSize.width, _imageSize.height));
        mask.setBlendMode(TKBlendModeClear);
        mask.setStrokeColor(TKColor::blackColor());
        // Half the width leaves a ring: a line width of 4 paints a dot 4 across, and the mask
        // clears 2 from its centre.
        mask.setLineWidth(_lineWidth * 0.5);
        mask.setLineCap(TKLineCapRound);
        mask.addPath(path);
        mask.strokePath();
    });
}
