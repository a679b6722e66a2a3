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

    // The target's pixels where the mask is not opaque (and a few opaque ones between), in a
    // fixed order, into `pixels` (a recycled buffer when it has none).
    void pixelsOf(cairo_surface_t* target, std::vector<uint32_t>& pixels) const;
    // Blends those pixels, as `pixelsOf` returned them before drawing, with what was drawn since,
    // by the mask.
    void blendBack(cairo_surface_t* target, const std::vector<uint32_t>& below) const;
    // Keeps a buffer `pixelsOf` filled for the next one on this thread: a chart's layers each
    // keep as many pixels, one after the other.
    static void recycle(std::vector<uint32_t>&& pixels);

private:
    // A row's stretch of pixels the mask does not let wholly through. Stretches a few opaque
    // pixels apart are one: an opaque pixel blends to what was drawn, and a longer stretch is
    // copied and blended several pixels at a time.
    struct Segment {
        int y, x0, x1; // target pixels
        size_t at; // where its pixels start in the kept pixels and in `_alphas`
    };
    int _maskX = 0, _maskY = 0; // the mask's top-left corner in target pixels
    int _width = 0, _height = 0;
    std::vector<Segment> _segments;
    size_t _pixels = 0;
    // The mask's alpha at the segments' pixels, in their order: read in one stream instead of
    // from the mask's rows.
    std::vector<uint8_t> _alphas;
};
