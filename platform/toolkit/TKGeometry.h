/*
 * Plain value types for points, sizes, rectangles, insets and affine transforms, with inline
 * functions that compute on them and hand back new values, so nothing here keeps state. Rectangle
 * functions mostly go through TKRectStandardize, so a negative width or height still gives the
 * right edges. A null rectangle, marked by an infinite origin, stands for "no area at all" and is
 * tested before arithmetic that would turn infinities into NaN. Transforms are built by the Make
 * functions, chained through TKAffineTransformConcat and then applied to points, sizes or
 * rectangles.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

// Geometry values of the toolkit. Points are logical units; the origin is the top-left corner
// and y grows downwards, in views as in image contexts.

using TKFloat = double;

// The largest finite length: "unlimited" width or height when measuring text.
inline constexpr TKFloat TKFloatMax = std::numeric_limits<double>::max();

struct TKPoint {
    TKFloat x = 0;
    TKFloat y = 0;
    friend bool operator==(const TKPoint&, const TKPoint&) = default;
};

struct TKSize {
    TKFloat width = 0;
    TKFloat height = 0;
    friend bool operator==(const TKSize&, const TKSize&) = default;
};

// Equality compares the stored fields exactly, so a rectangle with a negative width differs from
// its standardised form even though both cover the same area.
struct TKRect {
    TKPoint origin;
    TKSize size;
    friend bool operator==(const TKRect&, const TKRect&) = default;
};

struct TKEdgeInsets {
    TKFloat top = 0;
    TKFloat left = 0;
    TKFloat bottom = 0;
    TKFloat right = 0;
    friend bool operator==(const TKEdgeInsets&, const TKEdgeInsets&) = default;
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct TKAffineTransform {
    // The defaults are the identity, so a default-constructed transform leaves points where they
    // are.
    TKFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend bool operator==(const TKAffineTransform&, const TKAffineTransform&) = default;
};

inline constexpr TKPoint TKPointZero{};
inline constexpr TKSize TKSizeZero{};
// An empty rectangle at the origin, which is not the null rectangle: TKRectUnion still stretches
// its result to include this one.
inline constexpr TKRect TKRectZero{};
inline constexpr TKEdgeInsets TKEdgeInsetsZero{};
inline constexpr TKAffineTransform TKAffineTransformIdentity{};

inline constexpr TKPoint TKPointMake(TKFloat x, TKFloat y) { return {x, y}; }
inline constexpr TKSize TKSizeMake(TKFloat w, TKFloat h) { return {w, h}; }
inline constexpr TKRect TKRectMake(TKFloat x, TKFloat y, TKFloat w, TKFloat h) { return {{x, y}, {w, h}}; }
inline constexpr TKEdgeInsets TKEdgeInsetsMake(TKFloat top, TKFloat left, TKFloat bottom, TKFloat right)
{
    return {top, left, bottom, right};
}

// A rectangle with negative width or height is read as its normalised form, as everywhere.
inline TKRect TKRectStandardize(TKRect r)
{
    // The origin moves to the opposite edge before the sign flips: x 10 with width -4 becomes x 6
    // with width 4.
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}
inline TKFloat TKRectGetMinX(const TKRect& r) { return TKRectStandardize(r).origin.x; }
inline TKFloat TKRectGetMinY(const TKRect& r) { return TKRectStandardize(r).origin.y; }
inline TKFloat TKRectGetMaxX(const TKRect& r)
{
    auto s = TKRectStandardize(r);
    return s.origin.x + s.size.width;
}
inline TKFloat TKRectGetMaxY(const TKRect& r)
{
    auto s = TKRectStandardize(r);
    return s.origin.y + s.size.height;
}
inline TKFloat TKRectGetMidX(const TKRect& r) { return (TKRectGetMinX(r) + TKRectGetMaxX(r)) / 2; }
inline TKFloat TKRectGetMidY(const TKRect& r) { return (TKRectGetMinY(r) + TKRectGetMaxY(r)) / 2; }
inline TKFloat TKRectGetWidth(const TKRect& r) { return std::fabs(r.size.width); }
inline TKFloat TKRectGetHeight(const TKRect& r) { return std::fabs(r.size.height); }
inline TKPoint TKRectGetCenter(const TKRect& r) { return {TKRectGetMidX(r), TKRectGetMidY(r)}; }

// The null rectangle: what an intersection of disjoint rectangles gives.
inline TKRect TKRectNull()
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    return {{inf, inf}, {0, 0}};
}
// One infinite origin coordinate of either sign is enough; the size is not looked at.
inline bool TKRectIsNull(const TKRect& r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }
// A negative width or height does not count as empty, since it still describes an area once
// standardised.
inline bool TKRectIsEmpty(const TKRect& r) { return TKRectIsNull(r) || r.size.width == 0 || r.size.height == 0; }

inline bool TKRectContainsPoint(const TKRect& r, TKPoint p)
{
    if (TKRectIsNull(r)) return false;
    // The left and top edges belong to the rectangle, the right and bottom ones do not, so a point
    // on the border between two adjoining rectangles falls in just one of them. A rectangle
    // without width or height contains no point.
    return p.x >= TKRectGetMinX(r) && p.x < TKRectGetMaxX(r) && p.y >= TKRectGetMinY(r) && p.y < TKRectGetMaxY(r);
}
inline bool TKRectContainsRect(const TKRect& outer, const TKRect& inner)
{
    // Shared edges count as contained here, unlike in TKRectContainsPoint, so a rectangle contains
    // itself.
    return TKRectGetMinX(inner) >= TKRectGetMinX(outer) && TKRectGetMaxX(inner) <= TKRectGetMaxX(outer)
        && TKRectGetMinY(inner) >= TKRectGetMinY(outer) && TKRectGetMaxY(inner) <= TKRectGetMaxY(outer);
}
inline TKRect TKRectIntersection(const TKRect& a, const TKRect& b)
{
    if (TKRectIsNull(a) || TKRectIsNull(b)) return TKRectNull();
    TKFloat x0 = std::max(TKRectGetMinX(a), TKRectGetMinX(b));
    TKFloat y0 = std::max(TKRectGetMinY(a), TKRectGetMinY(b));
    TKFloat x1 = std::min(TKRectGetMaxX(a), TKRectGetMaxX(b));
    TKFloat y1 = std::min(TKRectGetMaxY(a), TKRectGetMaxY(b));
    // The test is strict, so rectangles that only touch give a rectangle of zero width or height
    // instead of the null one. With x ranges 0 to 10 and 10 to 20, the result has x 10 and width
    // 0, which TKRectIntersectsRect then reports as no intersection.
    if (x1 < x0 || y1 < y0) return TKRectNull();
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}
inline bool TKRectIntersectsRect(const TKRect& a, const TKRect& b) { return !TKRectIsEmpty(TKRectIntersection(a, b)); }
inline TKRect TKRectUnion(const TKRect& a, const TKRect& b)
{
    // Null adds nothing to a union; without these returns its infinite edges would spoil the sums
    // below.
    if (TKRectIsNull(a)) return b;
    if (TKRectIsNull(b)) return a;
    TKFloat x0 = std::min(TKRectGetMinX(a), TKRectGetMinX(b));
    TKFloat y0 = std::min(TKRectGetMinY(a), TKRectGetMinY(b));
    TKFloat x1 = std::max(TKRectGetMaxX(a), TKRectGetMaxX(b));
    TKFloat y1 = std::max(TKRectGetMaxY(a), TKRectGetMaxY(b));
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}
inline TKRect TKRectInset(const TKRect& r, TKFloat dx, TKFloat dy)
{
    auto s = TKRectStandardize(r);
    // Each side moves in by dx or dy, so the size loses twice that; negative values grow the
    // rectangle.
    return {{s.origin.x + dx, s.origin.y + dy}, {s.size.width - 2 * dx, s.size.height - 2 * dy}};
}
inline TKRect TKRectOffset(const TKRect& r, TKFloat dx, TKFloat dy)
{
    return {{r.origin.x + dx, r.origin.y + dy}, r.size};
}
// The smallest rectangle of whole numbers that holds r.
inline TKRect TKRectIntegral(const TKRect& r)
{
    // Past this point a null rectangle would give infinity minus infinity, a NaN size.
    if (TKRectIsNull(r)) return r;
    auto s = TKRectStandardize(r);
    TKFloat x0 = std::floor(s.origin.x), y0 = std::floor(s.origin.y);
    // The far edge is rounded, not the width: x 1.2 with width 2 ends at 3.2, so the result runs
    // from 1 to 4 with width 3.
    TKFloat x1 = std::ceil(s.origin.x + s.size.width), y1 = std::ceil(s.origin.y + s.size.height);
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}
inline TKRect TKEdgeInsetsInsetRect(const TKRect& r, const TKEdgeInsets& i)
{
    return {
        {r.origin.x + i.left, r.origin.y + i.top}, {r.size.width - i.left - i.right, r.size.height - i.top - i.bottom}};
}

// Rounds a length to the pixel grid of `scale` pixels per point.
inline TKFloat TKRoundToScale(TKFloat v, TKFloat scale) { return scale > 0 ? std::round(v * scale) / scale : v; }
// At scale 2 a length of 1.3 is 2.6 pixels, which gives 1.0 here, and 1.5 from both TKCeilToScale
// and TKRoundToScale. A scale of zero or less returns the length unchanged, which also avoids
// dividing by zero.
inline TKFloat TKFloorToScale(TKFloat v, TKFloat scale) { return scale > 0 ? std::floor(v * scale) / scale : v; }
inline TKFloat TKCeilToScale(TKFloat v, TKFloat scale) { return scale > 0 ? std::ceil(v * scale) / scale : v; }
// The smallest rectangle on the pixel grid of `scale` that holds r.
inline TKRect TKRectIntegralToScale(const TKRect& r, TKFloat scale)
{
    if (scale <= 0 || TKRectIsNull(r)) return r;
    auto s = TKRectStandardize(r);
    TKFloat x0 = TKFloorToScale(s.origin.x, scale), y0 = TKFloorToScale(s.origin.y, scale);
    TKFloat x1 = TKCeilToScale(s.origin.x + s.size.width, scale), y1 = TKCeilToScale(s.origin.y + s.size.height, scale);
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

inline TKAffineTransform TKAffineTransformMake(TKFloat a, TKFloat b, TKFloat c, TKFloat d, TKFloat tx, TKFloat ty)
{
    return {a, b, c, d, tx, ty};
}
inline TKAffineTransform TKAffineTransformMakeTranslation(TKFloat tx, TKFloat ty) { return {1, 0, 0, 1, tx, ty}; }
inline TKAffineTransform TKAffineTransformMakeScale(TKFloat sx, TKFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
inline TKAffineTransform TKAffineTransformMakeRotation(TKFloat angle)
{
    TKFloat c = std::cos(angle), s = std::sin(angle);
    // Since y grows downwards, a positive angle in radians turns clockwise on screen: a quarter
    // turn takes (1, 0) to (0, 1), which lies below the origin.
    return {c, s, -s, c, 0, 0};
}
// t1 then t2: a point is first transformed by t1, then by t2.
inline TKAffineTransform TKAffineTransformConcat(const TKAffineTransform& t1, const TKAffineTransform& t2)
{
    // The order matters: scaling by 2 and then translating by 10 takes x 3 to 16, while the
    // reverse order takes it to 26.
    return {t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d, t1.c * t2.a + t1.d * t2.c, t1.c * t2.b + t1.d * t2.d,
        t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}
// These apply the new operation first, then t (as drawing transforms do).
inline TKAffineTransform TKAffineTransformTranslate(const TKAffineTransform& t, TKFloat tx, TKFloat ty)
{
    return TKAffineTransformConcat(TKAffineTransformMakeTranslation(tx, ty), t);
}
inline TKAffineTransform TKAffineTransformScale(const TKAffineTransform& t, TKFloat sx, TKFloat sy)
{
    return TKAffineTransformConcat(TKAffineTransformMakeScale(sx, sy), t);
}
inline TKAffineTransform TKAffineTransformRotate(const TKAffineTransform& t, TKFloat angle)
{
    return TKAffineTransformConcat(TKAffineTransformMakeRotation(angle), t);
}
// The comparison is exact, so a rotation there and back that leaves a tiny rounding error is not
// the identity.
inline bool TKAffineTransformIsIdentity(const TKAffineTransform& t) { return t == TKAffineTransformIdentity; }
inline TKAffineTransform TKAffineTransformInvert(const TKAffineTransform& t)
{
    TKFloat det = t.a * t.d - t.b * t.c;
    if (det == 0) return t; // not invertible: handed back unchanged
    TKFloat ia = t.d / det, ib = -t.b / det, ic = -t.c / det, id = t.a / det;
    // The translation is the original one carried through the inverted matrix and negated, because
    // undoing t means subtracting its translation before undoing its linear part.
    return {ia, ib, ic, id, -(t.tx * ia + t.ty * ic), -(t.tx * ib + t.ty * id)};
}
inline TKPoint TKPointApplyAffineTransform(TKPoint p, const TKAffineTransform& t)
{
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}
inline TKSize TKSizeApplyAffineTransform(TKSize s, const TKAffineTransform& t)
{
    // A size has no position, so the translation is left out. A mirroring transform can make the
    // result negative.
    return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}
// The bounding box of the transformed corners.
inline TKRect TKRectApplyAffineTransform(const TKRect& r, const TKAffineTransform& t)
{
    if (TKRectIsNull(r)) return r;
    TKPoint corners[4] = {{TKRectGetMinX(r), TKRectGetMinY(r)}, {TKRectGetMaxX(r), TKRectGetMinY(r)},
        {TKRectGetMinX(r), TKRectGetMaxY(r)}, {TKRectGetMaxX(r), TKRectGetMaxY(r)}};
    // Starting from opposite infinities lets the first corner replace all four bounds.
    TKFloat x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (auto& c : corners) {
        // All four corners are needed because rotation or skew can make any of them the extreme
        // one. A 10 by 10 square turned by 45 degrees gets a box about 14.14 wide, so applying the
        // inverse to that box does not bring the square back.
        TKPoint p = TKPointApplyAffineTransform(c, t);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}
