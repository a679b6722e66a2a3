#pragma once

#include "TKColor.h"
#include "TKGeometry.h"
#include "TKImage.h"

#include <memory>
#include <string>

// Compositing filters a layer can be drawn with onto what lies behind it.
extern const std::string TKCompositingFilterPlusLighter; // "plusL": additive
extern const std::string TKCompositingFilterPlusDarker; // "plusD"
extern const std::string TKCompositingFilterMultiply; // "multiplyBlendMode"
extern const std::string TKCompositingFilterScreen; // "screenBlendMode"
extern const std::string TKCompositingFilterOverlay; // "overlayBlendMode"
extern const std::string TKCompositingFilterSoftLight; // "softLightBlendMode"
extern const std::string TKCompositingFilterHardLight; // "hardLightBlendMode"
extern const std::string TKCompositingFilterDarken; // "darkenBlendMode"
extern const std::string TKCompositingFilterLighten; // "lightenBlendMode"
extern const std::string TKCompositingFilterColorDodge; // "colorDodgeBlendMode"
extern const std::string TKCompositingFilterColorBurn; // "colorBurnBlendMode"
extern const std::string TKCompositingFilterDifference; // "differenceBlendMode"

class TKView;

// The drawing properties of a view. Every view has exactly one layer; opacity is the view's
// alpha.
class TKLayer final {
public:
    explicit TKLayer(TKView* view)
        : _view(view)
    {
    }

    [[nodiscard]] double opacity() const;
    void setOpacity(double opacity);

    // One of the TKCompositingFilter names, or "" for normal drawing.
    [[nodiscard]] const std::string& compositingFilter() const { return _compositingFilter; }
    void setCompositingFilter(std::string filter) { _compositingFilter = std::move(filter); }

    [[nodiscard]] double cornerRadius() const { return _cornerRadius; }
    void setCornerRadius(double radius) { _cornerRadius = radius; }
    [[nodiscard]] bool masksToBounds() const;
    void setMasksToBounds(bool masks);
    [[nodiscard]] double borderWidth() const { return _borderWidth; }
    void setBorderWidth(double width) { _borderWidth = width; }
    [[nodiscard]] const TKColorRef& borderColor() const { return _borderColor; }
    void setBorderColor(TKColorRef color) { _borderColor = std::move(color); }
    // Whether opacity applies to the view and its subviews as one picture (true) or to each.
    [[nodiscard]] bool allowsGroupOpacity() const { return _allowsGroupOpacity; }
    void setAllowsGroupOpacity(bool group) { _allowsGroupOpacity = group; }
    // Whether the layer blends its subtree as a group before compositing (false: flattened).
    [[nodiscard]] bool shouldRasterize() const { return _shouldRasterize; }
    void setShouldRasterize(bool rasterize) { _shouldRasterize = rasterize; }
    // An image shown as the layer's content, stretched over the bounds.
    [[nodiscard]] const TKImageRef& contents() const { return _contents; }
    void setContents(TKImageRef image) { _contents = std::move(image); }
    [[nodiscard]] bool isOpaque() const { return _opaque; }
    void setOpaque(bool opaque) { _opaque = opaque; }

    void setNeedsDisplay();

private:
    TKView* _view;
    std::string _compositingFilter;
    double _cornerRadius = 0;
    double _borderWidth = 0;
    TKColorRef _borderColor;
    bool _allowsGroupOpacity = true;
    bool _shouldRasterize = false;
    bool _opaque = false;
    TKImageRef _contents;
};
