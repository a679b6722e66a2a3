#include "TKMaskCoverage.h"

#include "TKPixelCompositing.h"

std::shared_ptr<const TKMaskCoverage> TKMaskCoverage::forMask(cairo_t* cr, const TKRect& rect, const TKImageRef& mask)
{
    const int pw = mask->pixelWidth(), ph = mask->pixelHeight();
    if (pw <= 0 || ph <= 0 || rect.size.width / pw != rect.size.height / ph) return nullptr;
    const auto toPixels = TKPixelUnitTransform(cr, rect.size.width / pw);
    if (!toPixels) return nullptr;
    int x = 0, y = 0;
    if (!TKPixelCornerOf(*toPixels, rect.origin.x, rect.origin.y, &x, &y)) return nullptr;
    cairo_surface_t* target = cairo_get_group_target(cr);
    const auto targetPixels = TKPixelBuffer::of(target);
    const auto maskPixels = TKPixelBuffer::of(mask->_surface());
    if (!targetPixels || !maskPixels || x > 0 || y > 0 || x + pw < targetPixels->width || y + ph < targetPixels->height) {
        return nullptr;
    }

    // A chart draws its layers through one mask: find its partial pixels once.
    struct Cached {
        std::weak_ptr<TKImage> mask;
        std::shared_ptr<const TKMaskCoverage> coverage;
    };
    thread_local Cached cached;
    if (const auto& c = cached.coverage; c && cached.mask.lock() == mask && c->_maskX == x && c->_maskY == y && c->_width == targetPixels->width && c->_height == targetPixels->height) {
        return c;
    }
    auto coverage = std::make_shared<TKMaskCoverage>();
    coverage->_mask = mask;
    coverage->_maskX = x;
    coverage->_maskY = y;
    coverage->_width = targetPixels->width;
    coverage->_height = targetPixels->height;
    const int width = coverage->_width;
    std::vector<Run>& runs = coverage->_runs;
    size_t pixels = 0;
    for (int row = 0; row < coverage->_height; ++row) {
        const uint32_t* m = maskPixels->row(row - y) - x;
        int column = 0;
        while (column < width) {
            // Most of a mask lets everything through: skip opaque pixels two at a time.
            while (column + 1 < width && (m[column] & m[column + 1]) >> 24 == 255) column += 2;
            if (column == width) break;
            if (m[column] >> 24 == 255) {
                ++column;
                continue;
            }
            const int start = column;
            while (column < width && m[column] >> 24 != 255) ++column;
            runs.push_back({row, start, column});
            pixels += static_cast<size_t>(column - start);
        }
    }
    coverage->_pixels = pixels;
    cached = {mask, coverage};
    return coverage;
}

std::vector<uint32_t> TKMaskCoverage::pixelsOf(cairo_surface_t* target) const
{
    std::vector<uint32_t> pixels;
    const auto buffer = TKPixelBuffer::of(target);
    if (!buffer) return pixels;
    pixels.reserve(_pixels);
    for (const Run& run : _runs) {
        const uint32_t* d = buffer->row(run.y);
        pixels.insert(pixels.end(), d + run.x0, d + run.x1);
    }
    return pixels;
}

void TKMaskCoverage::blendBack(cairo_surface_t* target, const std::vector<uint32_t>& below) const
{
    const auto buffer = TKPixelBuffer::of(target);
    const auto maskPixels = TKPixelBuffer::of(_mask->_surface());
    if (!buffer || !maskPixels || below.size() != _pixels) return;
    const uint32_t* from = below.data();
    for (const Run& run : _runs) {
        uint32_t* d = buffer->row(run.y);
        const uint32_t* m = maskPixels->row(run.y - _maskY) - _maskX;
        for (int column = run.x0; column < run.x1; ++column, ++from) {
            // Blending a pixel with itself gives it back: untouched pixels need no work.
            if (d[column] == *from) continue;
            const uint32_t alpha = m[column] >> 24;
            d[column] = alpha == 0 ? *from : TKPixelLerp(*from, d[column], alpha);
        }
    }
    cairo_surface_mark_dirty(target);
}
