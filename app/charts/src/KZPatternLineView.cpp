/*
 * Fills a view's width with copies of one image laid side by side, and builds a small tile for
 * dotted lines.
 */
#include "KZPatternLineView.h"

#include "TKGraphicsContext.h"
#include "TKScreen.h"

#include <vector>

void KZPatternLineView::setPatternImage(TKImageRef image)
{
    _patternImage = std::move(image);
    setNeedsDisplay();
}

void KZPatternLineView::drawRect(const TKRect&)
{
    auto* context = TKGraphicsGetCurrentContext();
    // A tile without width would never advance the loop below.
    if (!context || !_patternImage || _patternImage->size().width <= 0) {
        return;
    }
    const auto width = bounds().size.width;
    std::vector<TKPoint> origins;
    // Width 10 with a 3-wide tile gives origins 0, 3, 6 and 9; the clip trims the last overhang.
    for (double x = 0; x < width; x += _patternImage->size().width) {
        origins.push_back({x, 0});
    }
    context->saveGState();
    context->clipToRect(bounds());
    context->drawImageAtOrigins(_patternImage, origins);
    context->restoreGState();
}

TKImageRef KZDottedLineTileImageWithColor(const TKColorRef& color)
{
    // Colours 2 of the tile's 3 points, leaving a gap of 1 between repeated dots.
    return TKGraphicsImageWithSize({3, 1}, false, TKScreen::mainScreen()->scale(), [&](TKGraphicsContext& context) {
        context.setFillColor(color);
        context.fillRect(TKRectMake(0, 0, 2, 1));
    });
}
