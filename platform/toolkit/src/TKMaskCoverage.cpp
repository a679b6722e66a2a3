#include "TKMaskCoverage.h"

#include "TKPixelCompositing.h"

#include <cstring>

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
            // Most of a mask lets everything through: skip opaque pixels eight at a time.
            while (column + 8 <= width
                && (m[column] & m[column + 1] & m[column + 2] & m[column + 3] & m[column + 4] & m[column + 5] & m[column + 6] & m[column + 7]) >> 24 == 255) {
                column += 8;
            }
            while (column < width && m[column] >> 24 == 255) ++column;
            if (column == width) break;
            // Runs of one kind: the pixels it hides wholly and those it lets through in part.
            const int start = column;
            const bool clear = m[column] >> 24 == 0;
            if (clear) {
                while (column < width && m[column] >> 24 == 0) ++column;
            } else {
                while (column < width && m[column] >> 24 != 255 && m[column] >> 24 != 0) {
                    coverage->_alphas.push_back(static_cast<uint8_t>(m[column] >> 24));
                    ++column;
                }
            }
            runs.push_back({row, start, column, clear});
            pixels += static_cast<size_t>(column - start);
        }
    }
    coverage->_pixels = pixels;
    cached = {mask, coverage};
    return coverage;
}

namespace {

std::vector<std::vector<uint32_t>>& spareBuffers()
{
    thread_local std::vector<std::vector<uint32_t>> spare;
    return spare;
}

} // namespace

void TKMaskCoverage::recycle(std::vector<uint32_t>&& pixels)
{
    // Masks nest only a few deep; more buffers than that are let go.
    auto& spare = spareBuffers();
    if (spare.size() < 4 && pixels.capacity() > 0) spare.push_back(std::move(pixels));
}

void TKMaskCoverage::pixelsOf(cairo_surface_t* target, std::vector<uint32_t>& pixels) const
{
    if (auto& spare = spareBuffers(); pixels.capacity() == 0 && !spare.empty()) {
        pixels = std::move(spare.back());
        spare.pop_back();
    }
    pixels.clear();
    const auto buffer = TKPixelBuffer::of(target);
    if (!buffer) return;
    pixels.resize(_pixels);
    uint32_t* to = pixels.data();
    for (const Run& run : _runs) {
        const uint32_t* d = buffer->row(run.y);
        std::memcpy(to, d + run.x0, static_cast<size_t>(run.x1 - run.x0) * sizeof(uint32_t));
        to += run.x1 - run.x0;
    }
}

void TKMaskCoverage::blendBack(cairo_surface_t* target, const std::vector<uint32_t>& below) const
{
    const auto buffer = TKPixelBuffer::of(target);
    if (!buffer || below.size() != _pixels) return;
    const uint32_t* from = below.data();
    const uint8_t* alpha = _alphas.data();
    for (const Run& run : _runs) {
        uint32_t* d = buffer->row(run.y);
        const auto count = static_cast<size_t>(run.x1 - run.x0);
        if (run.clear) {
            std::memcpy(d + run.x0, from, count * sizeof(uint32_t));
            from += count;
            continue;
        }
        for (int column = run.x0; column < run.x1; ++column, ++from, ++alpha) {
            // Blending a pixel with itself gives it back: untouched pixels need no work.
            if (d[column] == *from) continue;
            d[column] = TKPixelLerp(*from, d[column], *alpha);
        }
    }
    cairo_surface_mark_dirty(target);
}
