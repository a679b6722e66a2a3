#include "KZChartDrawing.h"

#include "TKColor.h"

void KZChartClipToStrokeOfPath(TKGraphicsContext& context, const TKBezierPath& path, double lineWidth, TKLineCap cap,
    TKLineJoin join)
{
    const TKSize size = context.size();
    TKImageRef mask = TKGraphicsImageWithSize(size, false, context.scale(), [&](TKGraphicsContext& maskContext) {
        maskContext.setStrokeColor(TKColor::blackColor());
        maskContext.setLineWidth(lineWidth);
        maskContext.setLineCap(cap);
        maskContext.setLineJoin(join);
        maskContext.addPath(path);
        maskContext.strokePath();
    });
    context.clipToMask(TKRectMake(0, 0, size.width, size.height), mask);
}

void KZChartDrawImagesCentered(TKGraphicsContext& context, const TKImageRef& image, const std::vector<TKPoint>& positions)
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
    const TKImageRef disc = diameter > 0
        ? TKGraphicsImageWithSize(TKSizeMake(diameter, diameter), false, scale,
            [&](TKGraphicsContext& discContext) {
                discContext.setFillColor(TKColor::whiteColor());
                discContext.fillEllipseInRect(TKRectMake(0, 0, diameter, diameter));
            })
        : nullptr;
    return TKGraphicsImageWithSize(size, false, scale, [&](TKGraphicsContext& mask) {
        mask.setFillColor(TKColor::whiteColor());
        mask.fillRect(TKRectMake(0, 0, size.width, size.height));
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
