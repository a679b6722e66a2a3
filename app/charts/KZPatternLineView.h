#pragma once

#include "TKColor.h"
#include "TKImage.h"
#include "TKView.h"

// A horizontal line of one image repeated from the left edge: the dotted lines of the charts
// (the toolkit has no pattern colours).
class KZPatternLineView final : public TKView {
public:
    [[nodiscard]] const TKImageRef& patternImage() const { return _patternImage; }
    void setPatternImage(TKImageRef image);
    void drawRect(const TKRect& rect) override;

protected:
    [[nodiscard]] bool _drawsContent() const override { return true; }

private:
    TKImageRef _patternImage;
};

// One dash of a dotted line: 3 x 1 points at the main screen's scale, the left two in `color`.
[[nodiscard]] TKImageRef KZDottedLineTileImageWithColor(const TKColorRef& color);
