#pragma once

#include "TKBezierPath.h"
#include "TKGeometry.h"
#include "TKGraphicsContext.h"
#include "TKImage.h"

#include <functional>
#include <vector>

// Drawing steps several series share.

// Draws the image at its own size, centred on the position.
inline void KZChartDrawImageCentered(TKGraphicsContext& context, const TKImageRef& image, TKPoint position)
{
    if (!image) {
        return;
    }
    const TKSize size = image->size();
    context.drawImage(
        image, TKRectMake(position.x - size.width / 2, position.y - size.height / 2, size.width, size.height));
}

// The image at its own size centred on each position, in one drawing call.
void KZChartDrawImagesCentered(
    TKGraphicsContext& context, const TKImageRef& image, const std::vector<TKPoint>& positions);

// A marker image centred on the position, inside its own graphics state unless it is to be
// drawn in the current one.
inline void KZChartRenderMarker(
    TKGraphicsContext& context, const TKImageRef& image, TKPoint position, bool shouldApplyToCurrentState)
{
    if (!shouldApplyToCurrentState) {
        context.saveGState();
    }
    KZChartDrawImageCentered(context, image, position);
    if (!shouldApplyToCurrentState) {
        context.restoreGState();
    }
}

// Clips the context to the outline of the path's stroke. The drawing layer has no
// stroke-to-outline conversion, so the stroke is drawn into a mask at the context's size and
// scale and the context clipped through it. Expects the untransformed user space the series
// draw in.
void KZChartClipToStrokeOfPath(TKGraphicsContext& context, const TKBezierPath& path, double lineWidth, TKLineCap cap,
    TKLineJoin join = TKLineJoinMiter);

// An opaque mask of the given size into which `stamp` XORs shapes, so that a spot covered an
// odd number of times is cut out: the even-odd rule of a clip, at a fraction of the cost of
// clipping to many curves. `disc` is a filled circle of the radius to stamp with (null for a
// radius of 0).
TKImageRef KZChartEvenOddMask(TKSize size, double scale, double radius,
    const std::function<void(TKGraphicsContext& mask, const TKImageRef& disc)>& stamp);

// Strokes the current path in the colour at the width with rounded caps, in a graphics state of
// its own.
void KZChartStrokePathWithRoundCaps(TKGraphicsContext& context, const TKColorRef& color, double width);
