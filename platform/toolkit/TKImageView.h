#pragma once

#include "TKImage.h"
#include "TKView.h"

#include <memory>

// Shows an image placed by the content mode; a template image is drawn in the tint colour.
class TKImageView : public TKView {
public:
    explicit TKImageView(const TKRect& frame = TKRectZero);
    explicit TKImageView(TKImageRef image);

    [[nodiscard]] const TKImageRef& image() const { return _image; }
    void setImage(TKImageRef image);
    [[nodiscard]] const TKImageRef& highlightedImage() const { return _highlightedImage; }
    void setHighlightedImage(TKImageRef image)
    {
        _highlightedImage = std::move(image);
        setNeedsDisplay();
    }
    [[nodiscard]] bool isHighlighted() const { return _highlighted; }
    void setHighlighted(bool highlighted)
    {
        _highlighted = highlighted;
        setNeedsDisplay();
    }

    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    [[nodiscard]] TKSize intrinsicContentSize() const override;
    void drawRect(const TKRect& rect) override;

    // Where an image of `imageSize` goes in `bounds` under `mode`.
    static TKRect rectForContentMode(TKViewContentMode mode, TKSize imageSize, const TKRect& bounds);

    // The image may reach past the bounds; a plain image view blends only where the image has
    // pixels.
    [[nodiscard]] TKRect _drawingExtent() const override;
    [[nodiscard]] std::vector<TKRect> _compositingRects() const override;

protected:
    [[nodiscard]] bool _drawsContent() const override { return true; }

private:
    TKImageRef _image;
    TKImageRef _highlightedImage;
    bool _highlighted = false;
};

using TKImageViewRef = std::shared_ptr<TKImageView>;
