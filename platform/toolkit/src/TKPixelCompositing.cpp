/*
 * Reads and combines premultiplied pixels directly in memory. A caller gets at the pixels through
 * TKPixelBuffer::of, uses the two geometry functions to find out whether user-space points fall
 * exactly on pixel corners, and then runs a span function over each row. The span functions take
 * four pixels at a time with SSE2 and finish the remainder with the scalar functions of the
 * header; both must round alike, or the last pixels of a row would differ from the rest.
 */
#include "TKPixelCompositing.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::optional<TKPixelBuffer> TKPixelBuffer::of(cairo_surface_t* surface)
{
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE
        || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        return std::nullopt;
    }
    // Drawing that cairo still holds back must reach memory before the pixels are read directly.
    cairo_surface_flush(surface);
    TKPixelBuffer buffer;
    buffer.data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
    buffer.width = cairo_image_surface_get_width(surface);
    buffer.height = cairo_image_surface_get_height(surface);
    // Cairo gives the stride in bytes; 400 bytes are 100 pixels of four bytes.
    buffer.stride = cairo_image_surface_get_stride(surface) / 4;
    if (!buffer.data) return std::nullopt;
    return buffer;
}

// The comparisons are exact on purpose: a scale of 2 with 0.5 units per pixel gives 1 and passes,
// while a flip gives -1 and is refused.
std::optional<cairo_matrix_t> TKPixelUnitTransform(cairo_t* cr, double userUnitsPerPixel)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // One user unit per `userUnitsPerPixel` must be exactly one pixel, without rotation.
    if (m.xy != 0 || m.yx != 0 || m.xx * userUnitsPerPixel != 1.0 || m.yy * userUnitsPerPixel != 1.0) {
        return std::nullopt;
    }
    // The current matrix leaves out the target's device offset, which a group surface may have, so
    // it is added to reach real pixel positions.
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(cairo_get_group_target(cr), &ox, &oy);
    m.x0 += ox;
    m.y0 += oy;
    return m;
}

bool TKPixelCornerOf(const cairo_matrix_t& toPixels, double x, double y, int* px, int* py)
{
    // As cairo_matrix_transform_point computes it, without a call per point.
    const double dx = toPixels.xx * x + toPixels.xy * y + toPixels.x0;
    const double dy = toPixels.yx * x + toPixels.yy * y + toPixels.y0;
    // The size limit keeps the casts within int, and a NaN fails the floor comparison. On false,
    // px and py are left untouched.
    if (dx != std::floor(dx) || dy != std::floor(dy) || std::fabs(dx) > 1e7 || std::fabs(dy) > 1e7) return false;
    *px = static_cast<int>(dx);
    *py = static_cast<int>(dy);
    return true;
}

namespace {

#if defined(__SSE2__)
// Four pixels at a time, each channel in a 16-bit lane (two pixels per register), as the
// scalar lanes do it: x * a / 255 rounded, then a saturated sum.
inline __m128i multiply(__m128i x, __m128i a)
{
    // Divides by 255 without a division: 200 * 128 + 128 is 25728, adding its upper byte 100 gives
    // 25828, and the shift leaves 100. The largest value, 65407 for 255 * 255, still fits an
    // unsigned 16-bit lane.
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, a), _mm_set1_epi16(0x80));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// A pixel's alpha in all four of its lanes.
inline __m128i alphaLanes(__m128i x)
{
    // Alpha is the top byte of the pixel, so on this little-endian processor it lands in the
    // fourth lane of each half.
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

inline __m128i inverse(__m128i a) { return _mm_sub_epi16(_mm_set1_epi16(255), a); }

// x * a + y * b per lane; the pack saturates at 255 as the scalar sum does.
inline __m128i multiplyAdd(__m128i x, __m128i a, __m128i y, __m128i b)
{
    // Two products of at most 255 add up to at most 510, so the lane cannot overflow before the
    // pack.
    return _mm_add_epi16(multiply(x, a), multiply(y, b));
}

// Widens four pixels to 16-bit lanes, lets combine work on two at a time and packs the results
// back into d. combine also gets the block's index and 0 or 2 for the half, so it can find
// matching mask values. Up to three pixels at the end are left to the caller.
template <typename Combine> void eachFour(const uint32_t* s, uint32_t* d, size_t count, Combine combine)
{
    const __m128i zero = _mm_setzero_si128();
    for (size_t i = 0; i + 4 <= count; i += 4) {
        // Unaligned loads, because a span may start at any pixel of a row.
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i low = combine(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), i, 0);
        const __m128i high = combine(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), i, 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(low, high));
    }
}
#endif

} // namespace

void TKPixelOverSpan(const uint32_t* s, uint32_t* d, size_t count)
{
    size_t done = 0;
#if defined(__SSE2__)
    eachFour(s, d, count,
        [](__m128i sv, __m128i dv, size_t, int) { return _mm_add_epi16(sv, multiply(dv, inverse(alphaLanes(sv)))); });
    // Rounds down to a multiple of four: of 10 pixels, 8 are done and the loop below handles 2.
    done = count & ~size_t{3};
#endif
    for (size_t i = done; i < count; ++i) d[i] = TKPixelOver(s[i], d[i]);
}

void TKPixelXorSpan(const uint32_t* s, uint32_t* d, size_t count)
{
    size_t done = 0;
#if defined(__SSE2__)
    eachFour(s, d, count, [](__m128i sv, __m128i dv, size_t, int) {
        return multiplyAdd(sv, inverse(alphaLanes(dv)), dv, inverse(alphaLanes(sv)));
    });
    done = count & ~size_t{3};
#endif
    for (size_t i = done; i < count; ++i) d[i] = TKPixelXor(s[i], d[i]);
}

void TKPixelLerpSpan(const uint32_t* from, uint32_t* to, const uint8_t* m, size_t count)
{
    size_t done = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    eachFour(from, to, count, [m, zero](__m128i fv, __m128i tv, size_t i, int half) {
        // The two pixels' mask values, each in its pixel's four lanes.
        int32_t pair = 0;
        // Copies exactly two mask bytes; a four-byte load could run past the end of the mask.
        std::memcpy(&pair, m + i + half, 2);
        __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(pair), zero);
        // Two doublings spread the mask values: a, b becomes a, a, b, b and then four lanes of
        // each.
        a = _mm_unpacklo_epi16(a, a);
        a = _mm_unpacklo_epi32(a, a);
        return multiplyAdd(fv, inverse(a), tv, a);
    });
    done = count & ~size_t{3};
#endif
    for (size_t i = done; i < count; ++i) to[i] = TKPixelLerp(from[i], to[i], m[i]);
}

// Counts the opaque run at the start and stops at the first pixel that is not opaque, even if
// opaque ones follow.
size_t TKPixelOpaqueCount(const uint32_t* p, size_t count)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    for (; i + 16 <= count; i += 16) {
        // After the AND of sixteen pixels, an alpha byte is still 255 only if it was 255 in each
        // of them. A failed block is not counted; the scalar loop below finds the exact pixel in
        // it.
        __m128i all = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 4)));
        all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8)));
        all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 12)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alpha), alpha)) != 0xffff) break;
    }
#endif
    while (i < count && p[i] >> 24 == 255) ++i;
    return i;
}
