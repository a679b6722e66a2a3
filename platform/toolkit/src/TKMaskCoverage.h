#pragma once

// Clipping through a mask image without a group (toolkit internal). Where the mask lets drawing
// through fully, drawing straight into the target gives what the group would; so only the
// pixels it covers partly or not at all are kept from before and blended back at the end,
// with the compositor's own arithmetic.

#include "TKGeometry.h"
#include "TKImage.h"

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

class TKMaskCoverage {
public:
    // Null unless the mask lies pixel for pixel on whole pixels of `cr`'s group target and
    // covers all of it.
    static std::shared_ptr<const TKMaskCoverage> forMask(cairo_t* cr, const TKRect& rect, const TKImageRef& mask);

    // The target's pixels where the mask is not opaque, in a fixed order.
    std::vector<uint32_t> pixelsOf(cairo_surface_t* target) const;
    // Blends those pixels, as `pixelsOf` returned them before drawing, with what was drawn since,
    // by the mask.
    void blendBack(cairo_surface_t* target, const std::vector<uint32_t>& below) const;

private:
    struct Run {
        int y, x0, x1; // target pixels
    };
    TKImageRef _mask;
    int _maskX = 0, _maskY = 0; // the mask's top-left corner in target pixels
    int _width = 0, _height = 0;
    std::vector<Run> _runs;
    size_t _pixels = 0;
};
