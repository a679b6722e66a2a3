/*
 * Draws vertical bars as stroked line segments, either in a plain colour or filled from an image.
 * All segments are collected into one path first, and that path is then stroked or used as a clip.
 * The graphics state is saved around the drawing so that nothing leaks into what follows.
 */
#include "KZVerticalSegmentSeries.h"

#include "KZChartDrawing.h"

KZVerticalSegmentSeries::KZVerticalSegmentSeries()
    : _fillColor(TKColor::colorWithWhite(1, 0.5))
{
}

void KZVerticalSegmentSeries::renderFillInContext(TKGraphicsContext& context)
{
    context.saveGState();
    TKBezierPath path;
    _enumerateChartPointsWithHandler([&](TKPoint first, TKPoint second) {
        path.moveToPoint(first);
        path.addLineToPoint(second);
    });
    if (_fillStyle) {
        // A second save confines the clip, blend mode and alpha to the image fill.
        context.saveGState();
        const TKImageRef image = _fillStyle->fillImageWithHeight(_imageSize.height);
        // Clipping to the outline of the strokes lets one image cover all bars, so each bar shows
        // the part of the image at its own position.
        KZChartClipToStrokeOfPath(context, path, _barWidth, _lineCapStyle);
        // Round caps shift the image down by 3 and the baseline adjustment moves it up: an
        // adjustment of 1 gives 2 with round caps and -1 with others.
        const double offset = (_lineCapStyle == TKLineCapRound ? 3.0 : 0.0) - _baselineAdjustment;
        context.setBlendMode(TKBlendModeNormal);
        context.setAlpha(_fillAlpha);
        context.drawImage(image, TKRectMake(0, offset, _imageSize.width, _imageSize.height));
        context.restoreGState();
    } else {
        context.setStrokeColor(_fillColor);
        context.setLineWidth(_barWidth);
        context.setLineCap(_lineCapStyle);
        context.beginPath();
        context.addPath(path);
        context.strokePath();
    }
    context.restoreGState();
}

void KZVerticalSegmentSeries::_copySettingsTo(KZVerticalSegmentSeries& copy) const
{
    copy.setFillColor(_fillColor);
    copy.setBarWidth(_barWidth);
    copy.setBottomPadding(_bottomPadding);
    copy.setLineCapStyle(_lineCapStyle);
    copy.setBaselineAdjustment(_baselineAdjustment);
}
