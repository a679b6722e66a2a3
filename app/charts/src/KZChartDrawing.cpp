#include "KZChartDrawing.h"

#include "TKColor.h"

#include <algorithm>
#include <cmath>

void KZChartClipToStrokeOfPath(
    TKGraphicsContext& context, const TKBezierPath& path, double lineWidth, TKLineCap cap, TKLineJoin join)
{
    const TKSize size = context.size();
    const double scale = context.scale();
    // The mask covers only what the stroke can reach (on whole pixels, a pixel to spare):
    // outside a mask's rectangle everything is clipped away anyway, and a chart's full-size mask
    // per series cost more than the drawing. Under a transform the mask stays full size.
    TKRect area = TKRectMake(0, 0, size.width, size.height);
    const TKAffineTransform ctm = context.getCTM();
    if (ctm == TKAffineTransform{} && scale > 0) {
        const double reach = lineWidth / 2 + (join == TKLineJoinMiter ? lineWidth * 5 : 0) + 1 / scale;
        const TKRect stroke = TKRectInset(path.bounds(), -reach, -reach);
        const double x0 = std::max(0.0, std::floor(stroke.origin.x * scale) / scale);
        const double y0 = std::max(0.0, std::floor(stroke.origin.y * scale) / scale);
        const double x1 = std::min(size.width, std::ceil(TKRectGetMaxX(stroke) * scale) / scale);
        const double y1 = std::min(size.height, std::ceil(TKRectGetMaxY(stroke) * scale) / scale);
        area = x1 > x0 && y1 > y0 ? TKRectMake(x0, y0, x1 - x0, y1 - y0) : TKRectZero;
    }
    if (TKRectIsEmpty(area)) {
        // Nothing of the stroke is inside the context: clip everything away.
        context.clipToRect(TKRectZero);
        return;
    }
    TKImageRef mask = TKGraphicsImageWithSize(area.size, false, scale, [&](TKGraphicsContext& maskContext) {
        maskContext.translateCTM(-area.origin.x, -area.origin.y);
        maskContext.setStrokeColor(TKColor::blackColor());
        maskContext.setLineWidth(lineWidth);
        maskContext.setLineCap(cap);
        maskContext.setLineJoin(join);
        maskContext.addPath(path);
        maskContext.strokePath();
    });
    context.clipToMask(area, mask);
}

void KZChartDrawImagesCentered(
    TKGraphicsContext& context, const TKImageRef& image, const std::vector<TKPoint>& positions)
{
    if (!image) {
        return;
    }
    const TKSize size = image->size();
    std::vector<TKPoint> origins;
    origins.reserve(positions.size());
    for (const TKPoint& position : positions) {
        origins.push_back(TKPointMake(position.x - size.width / 2, position.y - size.height / 2));
    }
    context.drawImageAtOrigins(image, origins);
}

TKImageRef KZChartEvenOddMask(TKSize size, double scale, double radius,
    const std::function<void(TKGraphicsContext& mask, const TKImageRef& disc)>& stamp)
{
    const double diameter = 2 * radius;
    const TKImageRef disc = diameter > 0 ? TKGraphicsImageWithSize(TKSizeMake(diameter, diameter), false, scale,
                                [&](TKGraphicsContext& discContext) {
                                    discContext.setFillColor(TKColor::whiteColor());
                                    discContext.fillEllipseInRect(TKRectMake(0, 0, diameter, diameter));
                                })
                                         : nullptr;
    // An opaque context starts all white, as the mask does, without clearing it first.
    return TKGraphicsImageWithSize(size, true, scale, [&](TKGraphicsContext& mask) {
        mask.setBlendMode(TKBlendModeXOR);
        stamp(mask, disc);
    });
}

void KZChartStrokePathWithRoundCaps(TKGraphicsContext& context, const TKColorRef& color, double width)
{
    context.saveGState();
    context.setStrokeColor(color);
    context.setLineWidth(width);
    context.setLineCap(TKLineCapRound);
    context.strokePath();
    context.restoreGState();
}
