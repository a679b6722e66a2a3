#pragma once

// Direct pixel work on cairo image surfaces, for the few operations where cairo's per-call cost
// dwarfs the pixels touched (toolkit internal). Each function computes exactly what cairo's
// image backend computes for the same operation, so a fast path and the cairo path it replaces
// give identical pixels.

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <optional>

// A premultiplied ARGB32 image surface's pixels, after flushing it.
struct TKPixelBuffer {
    uint32_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0; // in pixels

    // Empty when the surface is not an ARGB32 image surface.
    static std::optional<TKPixelBuffer> of(cairo_surface_t* surface);
    uint32_t* row(int y) const { return data + static_cast<std::ptrdiff_t>(y) * stride; }
};

// The map from user space to the pixels of `cr`'s group target, when it takes
// `userUnitsPerPixel` user units to exactly one pixel without rotation or flip.
std::optional<cairo_matrix_t> TKPixelUnitTransform(cairo_t* cr, double userUnitsPerPixel);
// The pixel corner the user-space point lands on; false when it falls between corners.
bool TKPixelCornerOf(const cairo_matrix_t& toPixels, double x, double y, int* px, int* py);

// Two channels at a time: the red/blue or alpha/green bytes of a pixel, each in its own 16-bit
// lane. x * a / 255 rounded per lane, as the compositor computes it.
inline uint32_t TKPixelLanesMultiply(uint32_t lanes, uint32_t a)
{
    uint32_t t = lanes * a + 0x00800080u;
    return ((t + ((t >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
}

// Lane-wise sum, saturated at 255.
inline uint32_t TKPixelLanesAddSaturated(uint32_t x, uint32_t y)
{
    uint32_t t = x + y;
    t |= 0x01000100u - ((t >> 8) & 0x00010001u);
    return t & 0x00ff00ffu;
}

// Per channel: x * a / 255 + y * b / 255, saturated.
inline uint32_t TKPixelMultiplyAdd(uint32_t x, uint32_t a, uint32_t y, uint32_t b)
{
    const uint32_t rb
        = TKPixelLanesAddSaturated(TKPixelLanesMultiply(x & 0x00ff00ffu, a), TKPixelLanesMultiply(y & 0x00ff00ffu, b));
    const uint32_t ag = TKPixelLanesAddSaturated(
        TKPixelLanesMultiply((x >> 8) & 0x00ff00ffu, a), TKPixelLanesMultiply((y >> 8) & 0x00ff00ffu, b));
    return rb | (ag << 8);
}

// Source over destination.
inline uint32_t TKPixelOver(uint32_t s, uint32_t d)
{
    const uint32_t ia = 255 - (s >> 24);
    const uint32_t rb = TKPixelLanesAddSaturated(s & 0x00ff00ffu, TKPixelLanesMultiply(d & 0x00ff00ffu, ia));
    const uint32_t ag
        = TKPixelLanesAddSaturated((s >> 8) & 0x00ff00ffu, TKPixelLanesMultiply((d >> 8) & 0x00ff00ffu, ia));
    return rb | (ag << 8);
}

// Source XOR destination.
inline uint32_t TKPixelXor(uint32_t s, uint32_t d)
{
    return TKPixelMultiplyAdd(s, 255 - (d >> 24), d, 255 - (s >> 24));
}

// What the source operator through a mask of alpha `m` leaves: `to` where the mask is opaque,
// `from` where it is clear, in between as the compositor rounds it.
inline uint32_t TKPixelLerp(uint32_t from, uint32_t to, uint32_t m) { return TKPixelMultiplyAdd(from, 255 - m, to, m); }

// The same operations over a row of pixels, several at a time where the processor allows it,
// with the same results pixel for pixel.
// d[i] = TKPixelOver(s[i], d[i]).
void TKPixelOverSpan(const uint32_t* s, uint32_t* d, size_t count);
// d[i] = TKPixelXor(s[i], d[i]).
void TKPixelXorSpan(const uint32_t* s, uint32_t* d, size_t count);
// to[i] = TKPixelLerp(from[i], to[i], m[i]).
void TKPixelLerpSpan(const uint32_t* from, uint32_t* to, const uint8_t* m, size_t count);
// How many pixels from `p` on, at most `count`, are opaque.
size_t TKPixelOpaqueCount(const uint32_t* p, size_t count);
