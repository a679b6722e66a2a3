/*
 * Turns a mask into the list of target pixels that need blending, so that clipped drawing can go
 * straight into the target. `forMask` scans the mask into row segments with a matching stream of
 * alphas and keeps the latest result per thread. The caller then saves pixels with `pixelsOf`,
 * draws, and hands the same buffer to `blendBack`, in that order. `recycle` puts the buffer into a
 * per-thread pool that `pixelsOf` takes from.
 */
#include "TKMaskCoverage.h"

#include "TKPixelCompositing.h"

#include <cstring>

std::shared_ptr<const TKMaskCoverage> TKMaskCoverage::forMask(cairo_t* cr, const TKRect& rect, const TKImageRef& mask)
{
    const int pw = mask->pixelWidth(), ph = mask->pixelHeight();
    // A mask pixel must be as wide as it is high in user units, compared exactly: a 100 by 50 mask
    // passes in a 50 by 25 rect (0.5 both ways), not in a 50 by 26 one.
    if (pw <= 0 || ph <= 0 || rect.size.width / pw != rect.size.height / ph) return nullptr;
    const auto toPixels = TKPixelUnitTransform(cr, rect.size.width / pw);
    if (!toPixels) return nullptr;
    int x = 0, y = 0;
    if (!TKPixelCornerOf(*toPixels, rect.origin.x, rect.origin.y, &x, &y)) return nullptr;
    cairo_surface_t* target = cairo_get_group_target(cr);
    const auto targetPixels = TKPixelBuffer::of(target);
    const auto maskPixels = TKPixelBuffer::of(mask->_surface());
    // The corner at or before 0 and the far edges at or past the target's give each target pixel a
    // mask pixel; the scan below indexes without further checks.
    if (!targetPixels || !maskPixels || x > 0 || y > 0 || x + pw < targetPixels->width
        || y + ph < targetPixels->height) {
        return nullptr;
    }

    // A chart draws its layers through one mask: find its partial pixels once.
    struct Cached {
        // Weak, so the cache keeps no image alive; once the image is gone, `lock` gives null,
        // which cannot equal the `mask` used above.
        std::weak_ptr<TKImage> mask;
        std::shared_ptr<const TKMaskCoverage> coverage;
    };
    thread_local Cached cached;
    if (const auto& c = cached.coverage; c && cached.mask.lock() == mask && c->_maskX == x && c->_maskY == y
        && c->_width == targetPixels->width && c->_height == targetPixels->height) {
        return c;
    }
    auto coverage = std::make_shared<TKMaskCoverage>();
    coverage->_maskX = x;
    coverage->_maskY = y;
    coverage->_width = targetPixels->width;
    coverage->_height = targetPixels->height;
    const int width = coverage->_width;
    std::vector<Segment>& segments = coverage->_segments;
    std::vector<uint8_t>& alphas = coverage->_alphas;
    // Opaque pixels between two stretches cost less blended than a stretch of their own.
    constexpr int kJoinedGap = 8;
    for (int row = 0; row < coverage->_height; ++row) {
        // Shifted so that target columns index the mask row: with `x` at -3, column 0 reads mask
        // pixel 3.
        const uint32_t* m = maskPixels->row(row - y) - x;
        const size_t firstOfRow = segments.size();
        int column = 0;
        while (true) {
            column += static_cast<int>(TKPixelOpaqueCount(m + column, static_cast<size_t>(width - column)));
            if (column == width) break;
            const int start = column;
            while (column < width && m[column] >> 24 != 255) ++column;
            // `firstOfRow` prevents joining across rows. Stretches 10 to 14 and 20 to 23, ends
            // excluded, lie 6 apart and become one segment 10 to 23 with 4 + 6 + 3 = 13 alphas.
            if (segments.size() > firstOfRow && start - segments.back().x1 <= kJoinedGap) {
                alphas.insert(alphas.end(), static_cast<size_t>(start - segments.back().x1), 255);
                segments.back().x1 = column;
            } else {
                segments.push_back({row, start, column, alphas.size()});
            }
            const size_t at = alphas.size();
            alphas.resize(at + static_cast<size_t>(column - start));
            uint8_t* alpha = alphas.data() + at;
            for (int i = start; i < column; ++i) *alpha++ = static_cast<uint8_t>(m[i] >> 24);
        }
    }
    coverage->_pixels = alphas.size();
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
    // Emptied before the target is checked, so that a failure leaves no stale pixels for
    // `blendBack`.
    pixels.clear();
    const auto buffer = TKPixelBuffer::of(target);
    if (!buffer) return;
    pixels.resize(_pixels);
    for (const Segment& segment : _segments) {
        std::memcpy(pixels.data() + segment.at, buffer->row(segment.y) + segment.x0,
            static_cast<size_t>(segment.x1 - segment.x0) * sizeof(uint32_t));
    }
}

void TKMaskCoverage::blendBack(cairo_surface_t* target, const std::vector<uint32_t>& below) const
{
    const auto buffer = TKPixelBuffer::of(target);
    if (!buffer || below.size() != _pixels) return;
    // The layer drawn since has pushed these scattered pixels out of the cache: ask for the
    // ones a few segments on while blending these.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < _segments.size(); ++i) {
        if (i + kAhead < _segments.size()) {
            const Segment& next = _segments[i + kAhead];
            __builtin_prefetch(buffer->row(next.y) + next.x0, 1);
            __builtin_prefetch(below.data() + next.at);
        }
        const Segment& segment = _segments[i];
        TKPixelLerpSpan(below.data() + segment.at, buffer->row(segment.y) + segment.x0, _alphas.data() + segment.at,
            static_cast<size_t>(segment.x1 - segment.x0));
    }
    // Cairo must be told of pixels written directly, or it may go on using cached contents.
    cairo_surface_mark_dirty(target);
}
