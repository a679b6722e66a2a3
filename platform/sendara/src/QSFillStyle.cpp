/*
 * Paints a rectangle with a single colour or a two-colour linear gradient and leaves the context's
 * state as it found it. The base type builds an image one point wide on top of the same virtual
 * drawing step, so a style that implements fillRect gets image output as well.
 */
#include "QSFillStyle.h"

#include "TKGradient.h"
#include "TKScreen.h"

TKImageRef QSFillStyle::fillImageWithHeight(double height) const
{
    if (!(height > 0)) {
        return nullptr;
    }
    const TKRect rect = TKRectMake(0, 0, 1, height);
    return TKGraphicsImageWithSize(rect.size, false, TKScreen::mainScreen()->scale(),
        [&](TKGraphicsContext& context) { fillRect(context, rect); });
}

void QSSolidFillStyle::fillRect(TKGraphicsContext& context, const TKRect& rect) const
{
    if (!_color) {
        return;
    }
    context.saveGState();
    context.setFillColor(_color);
    context.fillRect(rect);
    context.restoreGState();
}

void QSGradientFillStyle::fillRect(TKGraphicsContext& context, const TKRect& rect) const
{
    if (rect.size.width <= 0 || rect.size.height <= 0) {
        return;
    }
    const double minX = TKRectGetMinX(rect), maxX = TKRectGetMaxX(rect);
    const double minY = TKRectGetMinY(rect), maxY = TKRectGetMaxY(rect);
    TKPoint start{minX, minY}, end{minX, maxY};
    double length = rect.size.height;
    switch (_fillDirection) {
    case QSFillDirectionBottomToTop:
        start = {minX, maxY};
        end = {minX, minY};
        break;
    case QSFillDirectionRightToLeft:
        start = {maxX, minY};
        end = {minX, minY};
        length = rect.size.width;
        break;
    case QSFillDirectionLeftToRight:
        start = {minX, minY};
        end = {maxX, minY};
        length = rect.size.width;
        break;
    default: break;
    }
    // A gradient size shorter than the side pulls the end point in: height 100 with size 25 gives
    // fraction 0.25, so a top-to-bottom fade ends 25 points down. Otherwise the fade spans the
    // whole side.
    if (_gradientSize > 0 && _gradientSize < length) {
        const double fraction = _gradientSize / length;
        end = {start.x + (end.x - start.x) * fraction, start.y + (end.y - start.y) * fraction};
    }
    const TKGradient gradient(
        {_firstColor ? _firstColor : TKColor::clearColor(), _secondColor ? _secondColor : TKColor::clearColor()});
    context.saveGState();
    context.clipToRect(rect);
    // Drawing past the end location fills the rest of the clipped rectangle with the second colour
    // when the fade was shortened.
    context.drawLinearGradient(
        gradient, start, end, TKGradientDrawsBeforeStartLocation | TKGradientDrawsAfterEndLocation);
    context.restoreGState();
}
