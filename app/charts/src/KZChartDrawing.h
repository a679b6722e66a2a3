#pragma once

#include "TKBezierPath.h"
#include "TKGeometry.h"
#include "TKGraphicsContext.h"
#include "TKImage.h"

// Drawing steps several series share.

// A rectangle far larger than any chart image, for even-odd clips that cut holes out of
// "everything".
inline TKRect KZChartUnboundedRect()
{
    return TKRectMake(-100000, -100000, 200000, 200000);
}

// Draws the image at its own size, centred on the position.
inline void KZChartDrawImageCentered(TKGraphicsContext& context, const TKImageRef& image, TKPoint position)
{
    if (!image) {
        return;
    }
    const TKSize size = image->size();
    context.drawImage(image, TKRectMake(position.x - size.width / 2, position.y - size.height / 2, size.width, size.height));
}

// A marker image centred on the position, inside its own graphics state unless it is to be
// drawn in the current one.
inline void KZChartRenderMarker(TKGraphicsContext& context, const TKImageRef& image, TKPoint position,
    bool shouldApplyToCurrentState)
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
