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
