#pragma once

#include "TKGeometry.h"

#include <cstdint>
#include <vector>

enum TKLineCap : int64_t { TKLineCapButt = 0, TKLineCapRound = 1, TKLineCapSquare = 2 };
enum TKLineJoin : int64_t { TKLineJoinMiter = 0, TKLineJoinRound = 1, TKLineJoinBevel = 2 };

enum TKRectCorner : uint64_t {
    TKRectCornerTopLeft = 1 << 0,
    TKRectCornerTopRight = 1 << 1,
    TKRectCornerBottomLeft = 1 << 2,
    TKRectCornerBottomRight = 1 << 3,
    TKRectCornerAllCorners = 0xF,
};

// A path value: sub-paths of lines and cubic curves, with the stroke settings that go with it.
// Angles are radians, measured clockwise on screen from the positive x axis (y points down).
class TKBezierPath final {
public:
    enum ElementType { MoveTo, LineTo, CurveTo, Close };
    struct Element {
        ElementType type;
        TKPoint points[3]; // MoveTo/LineTo use [0]; CurveTo: control 1, control 2, end
    };

    TKBezierPath() = default;

    static TKBezierPath bezierPathWithRect(const TKRect& rect);
    static TKBezierPath bezierPathWithOvalInRect(const TKRect& rect);
    static TKBezierPath bezierPathWithRoundedRect(const TKRect& rect, TKFloat cornerRadius);
    static TKBezierPath bezierPathWithRoundedRect(const TKRect& rect, uint64_t corners, TKSize cornerRadii);
    static TKBezierPath bezierPathWithArcCenter(
        TKPoint center, TKFloat radius, TKFloat startAngle, TKFloat endAngle, bool clockwise);

    void moveToPoint(TKPoint p);
    void addLineToPoint(TKPoint p);
    void addCurveToPoint(TKPoint end, TKPoint control1, TKPoint control2);
    void addQuadCurveToPoint(TKPoint end, TKPoint control);
    // Joins the current point (when there is one) to the arc's start with a line.
    void addArcWithCenter(TKPoint center, TKFloat radius, TKFloat startAngle, TKFloat endAngle, bool clockwise);
    void closePath();
    void appendPath(const TKBezierPath& other);
    void removeAllPoints();
    void applyTransform(const TKAffineTransform& transform);

    [[nodiscard]] bool isEmpty() const { return _elements.empty(); }
    [[nodiscard]] TKPoint currentPoint() const { return _currentPoint; }
    // Bounds of every point of the path, control points included.
    [[nodiscard]] TKRect bounds() const;
    [[nodiscard]] const std::vector<Element>& elements() const { return _elements; }
    // Inside test with the path's fill rule.
    [[nodiscard]] bool containsPoint(TKPoint p) const;

    TKFloat lineWidth = 1.0;
    TKLineCap lineCapStyle = TKLineCapButt;
    TKLineJoin lineJoinStyle = TKLineJoinMiter;
    TKFloat miterLimit = 10.0;
    bool usesEvenOddFillRule = false;
    std::vector<TKFloat> lineDashPattern;
    TKFloat lineDashPhase = 0;

    // Fill and stroke in the current graphics context, with its fill and stroke colours.
    void fill() const;
    void stroke() const;
    // Intersects the current context's clip with this path.
    void addClip() const;

private:
    std::vector<Element> _elements;
    TKPoint _currentPoint{};
    TKPoint _subpathStart{};
    bool _hasCurrentPoint = false;
};
