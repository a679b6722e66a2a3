/*
 * Shows one image inside a view, placed by the content mode. Drawing, the drawing extent and the
 * compositing rectangles all choose the image the same way, preferring the highlighted one when it
 * is set and active, and all place it through rectForContentMode. Keep the three in step: the
 * reported areas describe the picture only while they follow the same choice and placement as
 * drawRect.
 */
#include "TKImageView.h"

#include "TKColor.h"
#include "TKLayer.h"

#include <algorithm>

TKImageView::TKImageView(const TKRect& frame)
    : TKView(frame)
{
    setUserInteractionEnabled(false);
}

TKImageView::TKImageView(TKImageRef image)
    : TKView(TKRect{{0, 0}, image ? image->size() : TKSizeZero})
    , _image(std::move(image))
{
    setUserInteractionEnabled(false);
}

void TKImageView::setImage(TKImageRef image)
{
    _image = std::move(image);
    // A new image may have another size, so layout has to ask again as well as the view being
    // redrawn.
    _invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

TKSize TKImageView::sizeThatFits(TKSize) const { return _image ? _image->size() : TKSizeZero; }
// Without an image this is -1 each way, which layout can tell apart from a real size of zero.
TKSize TKImageView::intrinsicContentSize() const { return _image ? _image->size() : TKSize{-1, -1}; }

// The result may reach outside the bounds. For a 100 x 50 image in 200 x 200, fit takes min(2, 4)
// = 2 and gives 200 x 100 at y = 50; fill takes 4 and gives 400 x 200 at x = -100.
TKRect TKImageView::rectForContentMode(TKViewContentMode mode, TKSize s, const TKRect& b)
{
    double x = b.origin.x, y = b.origin.y, w = b.size.width, h = b.size.height;
    switch (mode) {
    case TKViewContentModeScaleToFill:
    case TKViewContentModeRedraw: return b;
    case TKViewContentModeScaleAspectFit:
    case TKViewContentModeScaleAspectFill: {
        // An empty image would divide by zero below.
        if (s.width <= 0 || s.height <= 0) return b;
        double f = mode == TKViewContentModeScaleAspectFit ? std::min(w / s.width, h / s.height)
                                                           : std::max(w / s.width, h / s.height);
        double iw = s.width * f, ih = s.height * f;
        return {{x + (w - iw) / 2, y + (h - ih) / 2}, {iw, ih}};
    }
    case TKViewContentModeCenter: return {{x + (w - s.width) / 2, y + (h - s.height) / 2}, s};
    case TKViewContentModeTop: return {{x + (w - s.width) / 2, y}, s};
    case TKViewContentModeBottom: return {{x + (w - s.width) / 2, y + h - s.height}, s};
    case TKViewContentModeLeft: return {{x, y + (h - s.height) / 2}, s};
    case TKViewContentModeRight: return {{x + w - s.width, y + (h - s.height) / 2}, s};
    case TKViewContentModeTopLeft: return {{x, y}, s};
    case TKViewContentModeTopRight: return {{x + w - s.width, y}, s};
    case TKViewContentModeBottomLeft: return {{x, y + h - s.height}, s};
    case TKViewContentModeBottomRight: return {{x + w - s.width, y + h - s.height}, s};
    }
    return b;
}

void TKImageView::drawRect(const TKRect&)
{
    TKImageRef image = _highlighted && _highlightedImage ? _highlightedImage : _image;
    TKGraphicsContext* ctx = TKGraphicsGetCurrentContext();
    if (!image || !ctx) return;
    TKRect rect = rectForContentMode(contentMode(), image->size(), bounds());
    ctx->saveGState();
    // Templates are painted in the fill colour; the saved state keeps the tint from reaching later
    // drawing.
    if (image->renderingMode() == TKImageRenderingModeAlwaysTemplate) ctx->setFillColor(tintColor());
    ctx->drawImage(image, rect);
    ctx->restoreGState();
}

TKRect TKImageView::_drawingExtent() const
{
    const TKRect bounds = _presentationBounds();
    TKRect extent{{0, 0}, bounds.size};
    const TKImageRef image = _highlighted && _highlightedImage ? _highlightedImage : _image;
    if (!image) return extent;
    TKRect rect = rectForContentMode(contentMode(), image->size(), bounds);
    // Makes the rectangle relative to the view's top left corner, since the bounds may be scrolled
    // away from zero. The union then covers an image that spills over.
    rect.origin.x -= bounds.origin.x;
    rect.origin.y -= bounds.origin.y;
    return TKRectUnion(extent, rect);
}

std::vector<TKRect> TKImageView::_compositingRects() const
{
    const TKImageRef image = _highlighted && _highlightedImage ? _highlightedImage : _image;
    // The tighter answer holds only when the image is all there is to blend. Subviews, layer
    // contents, a border, a background, clipping or a template image leave it to the base class.
    const bool composite = !subviews().empty() || layer().contents() || layer().borderWidth() > 0
        || (_presentationBackgroundColor() && _presentationBackgroundColor()->alpha() > 0) || clipsToBounds()
        || (image && image->renderingMode() == TKImageRenderingModeAlwaysTemplate);
    if (composite || !image) return TKView::_compositingRects();
    const TKRect bounds = _presentationBounds();
    const TKRect rect = rectForContentMode(contentMode(), image->size(), bounds);
    const TKSize size = image->size();
    if (size.width <= 0 || size.height <= 0) return {};
    const double sx = rect.size.width / size.width;
    const double sy = rect.size.height / size.height;
    std::vector<TKRect> rects;
    for (const TKRect& content : image->_contentRects()) {
        // Maps image points to view points. Drawn at twice its width, content at x = 2 with width
        // 4 lands at 4 with width 8, plus the image's own offset.
        rects.push_back(TKRect{{rect.origin.x - bounds.origin.x + content.origin.x * sx,
                                   rect.origin.y - bounds.origin.y + content.origin.y * sy},
            {content.size.width * sx, content.size.height * sy}});
    }
    return rects;
}
