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

    // The target's pixels where the mask is not opaque, in a fixed order, into `pixels` (a
    // recycled buffer when it has none).
    void pixelsOf(cairo_surface_t* target, std::vector<uint32_t>& pixels) const;
    // Blends those pixels, as `pixelsOf` returned them before drawing, with what was drawn since,
    // by the mask.
    void blendBack(cairo_surface_t* target, const std::vector<uint32_t>& below) const;
    // Keeps a buffer `pixelsOf` filled for the next one on this thread: a chart's layers each
    // keep as many pixels, one after the other.
    static void recycle(std::vector<uint32_t>&& pixels);

private:
    struct Run {
        int y, x0, x1; // target pixels
        bool clear; // the mask lets nothing through: the pixels go back as they were
    };
    int _maskX = 0, _maskY = 0; // the mask's top-left corner in target pixels
    int _width = 0, _height = 0;
    std::vector<Run> _runs;
    size_t _pixels = 0;
    // The mask's alpha at the partly covered pixels, in the runs' order: read in one stream
    // instead of from the mask's rows.
    std::vector<uint8_t> _alphas;
};
