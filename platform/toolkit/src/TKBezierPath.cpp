/*
 * Records a path as a list of move, line, curve and close elements, and hands it to the current
 * graphics context to fill, stroke or clip. Ovals, arcs, rounded corners and quadratic curves are
 * all reduced to cubic curves, so the readers of the list handle just four element types. The
 * current point, the subpath start and the flag saying whether a current point exists are kept in
 * step with the list, because lines, curves, arcs and closing depend on them.
 */
#include "TKBezierPath.h"

#include "TKGraphicsContext.h"

#include <cmath>

namespace {
constexpr double kappa = 0.5522847498307936; // 4/3 (sqrt 2 - 1): quarter circle as a cubic
}

TKBezierPath TKBezierPath::bezierPathWithRect(const TKRect& rect)
{
    TKBezierPath p;
    auto r = TKRectStandardize(rect);
    p.moveToPoint({r.origin.x, r.origin.y});
    p.addLineToPoint({r.origin.x + r.size.width, r.origin.y});
    p.addLineToPoint({r.origin.x + r.size.width, r.origin.y + r.size.height});
    p.addLineToPoint({r.origin.x, r.origin.y + r.size.height});
    p.closePath();
    return p;
}

TKBezierPath TKBezierPath::bezierPathWithOvalInRect(const TKRect& rect)
{
    TKBezierPath p;
    auto r = TKRectStandardize(rect);
    double cx = TKRectGetMidX(r), cy = TKRectGetMidY(r), rx = r.size.width / 2, ry = r.size.height / 2;
    p.moveToPoint({cx + rx, cy});
    // Four cubics, one per quarter, run from the rightmost point through the largest y first. Each
    // control point lies kappa times the radius along the tangent: with rx = 100 the offset is
    // about 55.23.
    p.addCurveToPoint({cx, cy + ry}, {cx + rx, cy + ry * kappa}, {cx + rx * kappa, cy + ry});
    p.addCurveToPoint({cx - rx, cy}, {cx - rx * kappa, cy + ry}, {cx - rx, cy + ry * kappa});
    p.addCurveToPoint({cx, cy - ry}, {cx - rx, cy - ry * kappa}, {cx - rx * kappa, cy - ry});
    p.addCurveToPoint({cx + rx, cy}, {cx + rx * kappa, cy - ry}, {cx + rx, cy - ry * kappa});
    p.closePath();
    return p;
}

TKBezierPath TKBezierPath::bezierPathWithRoundedRect(const TKRect& rect, TKFloat cornerRadius)
{
    return bezierPathWithRoundedRect(rect, TKRectCornerAllCorners, {cornerRadius, cornerRadius});
}

TKBezierPath TKBezierPath::bezierPathWithRoundedRect(const TKRect& rect, uint64_t corners, TKSize radii)
{
    auto r = TKRectStandardize(rect);
    // Each radius is limited to half its side so that neighbouring corners can't overlap. A 100 by
    // 40 rectangle with radii of 30 gets rx = 30 and ry = 20, and a negative radius becomes 0.
    double rx = std::clamp(radii.width, 0.0, r.size.width / 2), ry = std::clamp(radii.height, 0.0, r.size.height / 2);
    double x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    // A corner counts as rounded only if both radii are positive; otherwise it is drawn as a plain
    // vertex, without a degenerate curve.
    auto has = [&](TKRectCorner c) { return (corners & c) != 0 && rx > 0 && ry > 0; };
    TKBezierPath p;
    // Starting past the top left curve lets that corner be drawn last, ending exactly where the
    // path began.
    p.moveToPoint({x0 + (has(TKRectCornerTopLeft) ? rx : 0), y0});
    if (has(TKRectCornerTopRight)) {
        p.addLineToPoint({x1 - rx, y0});
        p.addCurveToPoint({x1, y0 + ry}, {x1 - rx + rx * kappa, y0}, {x1, y0 + ry - ry * kappa});
    } else {
        p.addLineToPoint({x1, y0});
    }
    if (has(TKRectCornerBottomRight)) {
        p.addLineToPoint({x1, y1 - ry});
        p.addCurveToPoint({x1 - rx, y1}, {x1, y1 - ry + ry * kappa}, {x1 - rx + rx * kappa, y1});
    } else {
        p.addLineToPoint({x1, y1});
    }
    if (has(TKRectCornerBottomLeft)) {
        p.addLineToPoint({x0 + rx, y1});
        p.addCurveToPoint({x0, y1 - ry}, {x0 + rx - rx * kappa, y1}, {x0, y1 - ry + ry * kappa});
    } else {
        p.addLineToPoint({x0, y1});
    }
    if (has(TKRectCornerTopLeft)) {
        p.addLineToPoint({x0, y0 + ry});
        p.addCurveToPoint({x0 + rx, y0}, {x0, y0 + ry - ry * kappa}, {x0 + rx - rx * kappa, y0});
    }
    p.closePath();
    return p;
}

TKBezierPath TKBezierPath::bezierPathWithArcCenter(
    TKPoint center, TKFloat radius, TKFloat startAngle, TKFloat endAngle, bool clockwise)
{
    TKBezierPath p;
    p.addArcWithCenter(center, radius, startAngle, endAngle, clockwise);
    return p;
}

void TKBezierPath::moveToPoint(TKPoint p)
{
    _elements.push_back({MoveTo, {p, {}, {}}});
    _currentPoint = _subpathStart = p;
    _hasCurrentPoint = true;
}

void TKBezierPath::addLineToPoint(TKPoint p)
{
    // With no current point there is nothing to draw from, so the first line only sets the start
    // of a subpath.
    if (!_hasCurrentPoint) {
        moveToPoint(p);
        return;
    }
    _elements.push_back({LineTo, {p, {}, {}}});
    _currentPoint = p;
}

void TKBezierPath::addCurveToPoint(TKPoint end, TKPoint c1, TKPoint c2)
{
    // Without a current point the curve starts at its own first control point, so the list never
    // holds a curve that lacks a starting position.
    if (!_hasCurrentPoint) moveToPoint(c1);
    _elements.push_back({CurveTo, {c1, c2, end}});
    _currentPoint = end;
}

void TKBezierPath::addQuadCurveToPoint(TKPoint end, TKPoint control)
{
    if (!_hasCurrentPoint) moveToPoint(control);
    TKPoint s = _currentPoint;
    // Raises the quadratic to an equivalent cubic by placing each control point two thirds of the
    // way from an end to the single control. From (0,0) to (6,0) with control (3,3), this gives
    // (2,2) and (4,2).
    TKPoint c1{s.x + 2.0 / 3.0 * (control.x - s.x), s.y + 2.0 / 3.0 * (control.y - s.y)};
    TKPoint c2{end.x + 2.0 / 3.0 * (control.x - end.x), end.y + 2.0 / 3.0 * (control.y - end.y)};
    addCurveToPoint(end, c1, c2);
}

void TKBezierPath::addArcWithCenter(TKPoint center, TKFloat radius, TKFloat start, TKFloat end, bool clockwise)
{
    // Clockwise on screen means growing angles, since y points down.
    double sweep = end - start;
    const double twoPi = 2 * M_PI;
    if (clockwise) {
        // The sweep is brought to the requested direction and limited to one turn. Going clockwise
        // from 0 to -pi/2 gives -pi/2 + 2pi = 3pi/2, the long way round; a sweep of exactly -2pi
        // becomes a full circle.
        if (sweep < 0) sweep = std::fmod(sweep, twoPi) + twoPi;
        if (sweep > twoPi) sweep = twoPi;
    } else {
        if (sweep > 0) sweep = std::fmod(sweep, twoPi) - twoPi;
        if (sweep < -twoPi) sweep = -twoPi;
    }
    TKPoint first{center.x + radius * std::cos(start), center.y + radius * std::sin(start)};
    // An arc added to a path in progress is joined to it by a straight line; otherwise it opens a
    // new subpath.
    if (_hasCurrentPoint)
        addLineToPoint(first);
    else
        moveToPoint(first);
    // Each segment covers at most a quarter turn, which keeps the cubic close to the circle. The
    // small subtraction stops rounding from adding a segment, so a sweep of pi gives 2, and max
    // keeps the divisor below from being 0 for an empty sweep.
    int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
    double step = sweep / segments;
    double a = start;
    for (int i = 0; i < segments; ++i) {
        double b = a + step;
        // Control distance as a fraction of the radius: a quarter turn gives about 0.5523,
        // matching kappa. It is negative for a counterclockwise step, which turns both tangents
        // the right way without a separate case.
        double k = 4.0 / 3.0 * std::tan((b - a) / 4);
        TKPoint p0{center.x + radius * std::cos(a), center.y + radius * std::sin(a)};
        TKPoint p3{center.x + radius * std::cos(b), center.y + radius * std::sin(b)};
        TKPoint c1{p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a)};
        TKPoint c2{p3.x + k * radius * std::sin(b), p3.y - k * radius * std::cos(b)};
        addCurveToPoint(p3, c1, c2);
        a = b;
    }
}

void TKBezierPath::closePath()
{
    if (!_hasCurrentPoint) return;
    _elements.push_back({Close, {}});
    // Drawing goes on from the start of the closed subpath, so a line added next begins there.
    _currentPoint = _subpathStart;
}

void TKBezierPath::appendPath(const TKBezierPath& other)
{
    for (auto& e : other._elements) _elements.push_back(e);
    // An empty path has no position to pass on, so appending one leaves this path's current point
    // as it was.
    if (other._hasCurrentPoint) {
        _currentPoint = other._currentPoint;
        _subpathStart = other._subpathStart;
        _hasCurrentPoint = true;
    }
}

void TKBezierPath::removeAllPoints()
{
    _elements.clear();
    _hasCurrentPoint = false;
    _currentPoint = _subpathStart = {};
}

void TKBezierPath::applyTransform(const TKAffineTransform& t)
{
    for (auto& e : _elements) {
        // The number of points in use depends on the type: three for a curve, none for a close,
        // one for the rest. bounds() uses the same rule, so a new element type has to be added in
        // both.
        int n = e.type == CurveTo ? 3 : (e.type == Close ? 0 : 1);
        for (int i = 0; i < n; ++i) e.points[i] = TKPointApplyAffineTransform(e.points[i], t);
    }
    // The remembered positions move with the elements; otherwise a later line or close would
    // continue from the untransformed place.
    _currentPoint = TKPointApplyAffineTransform(_currentPoint, t);
    _subpathStart = TKPointApplyAffineTransform(_subpathStart, t);
}

TKRect TKBezierPath::bounds() const
{
    TKRect result = TKRectNull();
    for (auto& e : _elements) {
        int n = e.type == CurveTo ? 3 : (e.type == Close ? 0 : 1);
        // Control points are included, so the result encloses the curve but can be larger than its
        // visible extent.
        for (int i = 0; i < n; ++i) result = TKRectUnion(result, {e.points[i], {0, 0}});
    }
    return TKRectIsNull(result) ? TKRectZero : result;
}

bool TKBezierPath::containsPoint(TKPoint p) const
{
    // Flattens curves and counts crossings of a ray to the right.
    int winding = 0, crossings = 0;
    TKPoint current{}, start{};
    auto edge = [&](TKPoint a, TKPoint b) {
        // One end counts as above when its y equals p.y, so a vertex lying level with the point is
        // counted for one of two edges that pass through it, not both. Horizontal edges fail the
        // test, which also keeps the division below from having a zero divisor.
        if ((a.y <= p.y) != (b.y <= p.y)) {
            double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x > p.x) {
                ++crossings;
                winding += b.y > a.y ? 1 : -1;
            }
        }
    };
    for (auto& e : _elements) {
        switch (e.type) {
        case MoveTo:
            // Filling treats an open subpath as closed, so the missing edge back to its start is
            // counted before the next subpath begins, and again after the loop for the last one.
            edge(current, start);
            current = start = e.points[0];
            break;
        case LineTo:
            edge(current, e.points[0]);
            current = e.points[0];
            break;
        case CurveTo: {
            TKPoint prev = current;
            // Sixteen straight pieces stand in for the curve, so the answer is approximate for
            // points very near its edge.
            for (int i = 1; i <= 16; ++i) {
                double t = i / 16.0, u = 1 - t;
                TKPoint q{u * u * u * current.x + 3 * u * u * t * e.points[0].x + 3 * u * t * t * e.points[1].x
                        + t * t * t * e.points[2].x,
                    u * u * u * current.y + 3 * u * u * t * e.points[0].y + 3 * u * t * t * e.points[1].y
                        + t * t * t * e.points[2].y};
                edge(prev, q);
                prev = q;
            }
            current = e.points[2];
            break;
        }
        case Close:
            edge(current, start);
            current = start;
            break;
        }
    }
    edge(current, start);
    return usesEvenOddFillRule ? (crossings % 2) == 1 : winding != 0;
}

void TKBezierPath::fill() const
{
    TKGraphicsContext* ctx = TKGraphicsGetCurrentContext();
    if (!ctx) return;
    ctx->beginPath();
    ctx->addPath(*this);
    ctx->fillPath(usesEvenOddFillRule ? TKPathFillRuleEvenOdd : TKPathFillRuleNonZero);
}

void TKBezierPath::stroke() const
{
    TKGraphicsContext* ctx = TKGraphicsGetCurrentContext();
    if (!ctx) return;
    // Line settings live in the context, so they are saved and restored to keep this path's width,
    // caps, joins and dashes out of later drawing.
    ctx->saveGState();
    ctx->setLineWidth(lineWidth);
    ctx->setLineCap(lineCapStyle);
    ctx->setLineJoin(lineJoinStyle);
    ctx->setMiterLimit(miterLimit);
    ctx->setLineDash(lineDashPhase, lineDashPattern);
    ctx->beginPath();
    ctx->addPath(*this);
    ctx->strokePath();
    ctx->restoreGState();
}

void TKBezierPath::addClip() const
{
    TKGraphicsContext* ctx = TKGraphicsGetCurrentContext();
    if (!ctx) return;
    // State isn't saved here, because the clip has to outlast this call; a caller who wants it
    // undone must save and restore the context around it.
    ctx->beginPath();
    ctx->addPath(*this);
    ctx->clip(usesEvenOddFillRule ? TKPathFillRuleEvenOdd : TKPathFillRuleNonZero);
}
