/*
 * Draws one image at many places. It first tries to work directly on the pixel memory of cairo's
 * current target, and falls back to one drawImage per origin when any check fails. Each check, the
 * clip list and all stamp corners are settled before the first pixel is written, so a refusal
 * leaves the target untouched and the fallback does not draw anything twice.
 */
#include "TKDrawingSupport.h"
#include "TKGraphicsContext.h"
#include "TKPixelCompositing.h"

#include <algorithm>

namespace {

// Half-open: x1 and y1 lie just outside, so a width is x1 - x0.
struct PixelBox {
    int x0, y0, x1, y1;
};

// Composites the stamps straight into the target's pixels when each lands on whole pixels at
// the image's own resolution and the clip is a set of whole-pixel rectangles: then cairo would
// do the same pixel arithmetic, after far more setting up. False (nothing drawn) otherwise.
bool stampDirectly(
    cairo_t* cr, const TKImage& image, const std::vector<TKPoint>& origins, TKBlendMode mode, double alpha)
{
    if (image.renderingMode() == TKImageRenderingModeAlwaysTemplate || alpha != 1.0
        || (mode != TKBlendModeNormal && mode != TKBlendModeXOR)) {
        return false;
    }
    const int pw = image.pixelWidth(), ph = image.pixelHeight();
    const TKSize size = image.size();
    // Both axes need the same units per pixel: 20 x 20 pixels with a size of 10 x 10 give 0.5 each
    // way.
    if (pw <= 0 || ph <= 0 || size.width / pw != size.height / ph) return false;
    const auto toPixels = TKPixelUnitTransform(cr, size.width / pw);
    if (!toPixels) return false;
    // Inside a pushed group, drawing goes to the group's surface, not to the context's original
    // one.
    cairo_surface_t* targetSurface = cairo_get_group_target(cr);
    const auto target = TKPixelBuffer::of(targetSurface);
    const auto source = TKPixelBuffer::of(image._surface());
    if (!target || !source) return false;

    std::vector<PixelBox> clip;
    cairo_rectangle_list_t* rectangles = cairo_copy_clip_rectangle_list(cr);
    bool representable = rectangles->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; representable && i < rectangles->num_rectangles; ++i) {
        const cairo_rectangle_t& r = rectangles->rectangles[i];
        PixelBox box{};
        representable = TKPixelCornerOf(*toPixels, r.x, r.y, &box.x0, &box.y0)
            && TKPixelCornerOf(*toPixels, r.x + r.width, r.y + r.height, &box.x1, &box.y1);
        box = {std::max(box.x0, 0), std::max(box.y0, 0), std::min(box.x1, target->width),
            std::min(box.y1, target->height)};
        if (box.x0 < box.x1 && box.y0 < box.y1) clip.push_back(box);
    }
    // The list has to be destroyed even when its status is an error.
    cairo_rectangle_list_destroy(rectangles);
    if (!representable) return false;

    std::vector<std::pair<int, int>> corners;
    corners.reserve(origins.size());
    for (const TKPoint& origin : origins) {
        int x = 0, y = 0;
        if (!TKPixelCornerOf(*toPixels, origin.x, origin.y, &x, &y)) return false;
        corners.emplace_back(x, y);
    }

    const bool over = mode == TKBlendModeNormal;
    for (const auto& [x, y] : corners) {
        for (const PixelBox& box : clip) {
            const int x0 = std::max(x, box.x0), x1 = std::min(x + pw, box.x1);
            const int y0 = std::max(y, box.y0), y1 = std::min(y + ph, box.y1);
            // Needed before the cast below, where a negative width would become a huge count.
            // Empty row ranges simply skip their loop.
            if (x0 >= x1) continue;
            const auto count = static_cast<size_t>(x1 - x0);
            for (int row = y0; row < y1; ++row) {
                // For a stamp at x = -5 clipped to 0, reading starts at source column 5.
                const uint32_t* s = source->row(row - y) + (x0 - x);
                uint32_t* d = target->row(row) + x0;
                if (over) {
                    TKPixelOverSpan(s, d, count);
                } else {
                    TKPixelXorSpan(s, d, count);
                }
            }
        }
    }
    // cairo must be told of pixels changed behind its back.
    cairo_surface_mark_dirty(targetSurface);
    return true;
}

} // namespace

void TKGraphicsContext::drawImageAtOrigins(const TKImageRef& image, const std::vector<TKPoint>& origins)
{
    if (!image || origins.empty()) return;
    if (stampDirectly(_cr, *image, origins, blendMode(), _alpha())) {
        // drawImage leaves no current path either.
        cairo_new_path(_cr);
        return;
    }
    for (const TKPoint& origin : origins) drawImage(image, TKRect{origin, image->size()});
}
