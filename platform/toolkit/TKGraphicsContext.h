#pragma once

#include "TKBezierPath.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKGeometry.h"
#include "TKGradient.h"
#include "TKImage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _cairo;

// Porter-Duff and separable/non-separable blend modes; the numbering is the platform's.
enum TKBlendMode : int64_t {
    TKBlendModeNormal = 0,
    TKBlendModeMultiply = 1,
    TKBlendModeScreen = 2,
    TKBlendModeOverlay = 3,
    TKBlendModeDarken = 4,
    TKBlendModeLighten = 5,
    TKBlendModeColorDodge = 6,
    TKBlendModeColorBurn = 7,
    TKBlendModeSoftLight = 8,
    TKBlendModeHardLight = 9,
    TKBlendModeDifference = 10,
    TKBlendModeExclusion = 11,
    TKBlendModeHue = 12,
    TKBlendModeSaturation = 13,
    TKBlendModeColor = 14,
    TKBlendModeLuminosity = 15,
    TKBlendModeClear = 16,
    TKBlendModeCopy = 17,
    TKBlendModeSourceIn = 18,
    TKBlendModeSourceOut = 19,
    TKBlendModeSourceAtop = 20,
    TKBlendModeDestinationOver = 21,
    TKBlendModeDestinationIn = 22,
    TKBlendModeDestinationOut = 23,
    TKBlendModeDestinationAtop = 24,
    TKBlendModeXOR = 25,
    TKBlendModePlusDarker = 26,
    TKBlendModePlusLighter = 27,
};

enum TKPathFillRule : int64_t { TKPathFillRuleNonZero = 0, TKPathFillRuleEvenOdd = 1 };

enum TKPathDrawingMode : int64_t {
    TKPathFill = 0,
    TKPathEOFill = 1,
    TKPathStroke = 2,
    TKPathFillStroke = 3,
    TKPathEOFillStroke = 4,
};

enum TKGradientDrawingOptions : uint64_t {
    TKGradientDrawsBeforeStartLocation = 1 << 0,
    TKGradientDrawsAfterEndLocation = 1 << 1,
};

enum TKTextAlignment : int64_t {
    TKTextAlignmentLeft = 0,
    TKTextAlignmentCenter = 1,
    TKTextAlignmentRight = 2,
    TKTextAlignmentJustified = 3,
    TKTextAlignmentNatural = 4,
};

// A drawing surface on cairo. Coordinates are points, origin top left; the context maps them
// to pixels at its scale. Graphics state (colours, line settings, alpha, blend mode, clip,
// transform) is saved and restored as a stack; the current path is not part of it.
class TKGraphicsContext final {
public:
    // A bitmap context of `size` points at `scale` pixels per point (0: the main screen's).
    TKGraphicsContext(TKSize size, bool opaque, double scale);
    ~TKGraphicsContext();
    TKGraphicsContext(const TKGraphicsContext&) = delete;
    TKGraphicsContext& operator=(const TKGraphicsContext&) = delete;

    [[nodiscard]] TKSize size() const { return _size; }
    [[nodiscard]] double scale() const { return _scale; }

    void saveGState();
    void restoreGState();

    void translateCTM(TKFloat tx, TKFloat ty);
    void scaleCTM(TKFloat sx, TKFloat sy);
    void rotateCTM(TKFloat angle);
    void concatCTM(const TKAffineTransform& transform);
    // The user-space transform (points), without the pixel scale.
    [[nodiscard]] TKAffineTransform getCTM() const;

    void setFillColor(const TKColorRef& color);
    void setStrokeColor(const TKColorRef& color);
    void setLineWidth(TKFloat width);
    void setLineCap(TKLineCap cap);
    void setLineJoin(TKLineJoin join);
    void setMiterLimit(TKFloat limit);
    // An empty pattern draws solid lines.
    void setLineDash(TKFloat phase, const std::vector<TKFloat>& lengths);
    void setAlpha(TKFloat alpha);
    void setBlendMode(TKBlendMode mode);
    [[nodiscard]] TKBlendMode blendMode() const;
    void setShouldAntialias(bool antialias);

    // The current path.
    void beginPath();
    void moveToPoint(TKPoint p);
    void addLineToPoint(TKPoint p);
    void addCurveToPoint(TKPoint control1, TKPoint control2, TKPoint end);
    void addQuadCurveToPoint(TKPoint control, TKPoint end);
    void addArc(TKPoint center, TKFloat radius, TKFloat startAngle, TKFloat endAngle, bool clockwise);
    void addRect(const TKRect& rect);
    void addEllipseInRect(const TKRect& rect);
    void addRoundedRect(const TKRect& rect, TKFloat cornerRadius);
    void addPath(const TKBezierPath& path);
    void closePath();
    [[nodiscard]] bool isPathEmpty() const;

    // These consume the current path.
    void fillPath(TKPathFillRule rule = TKPathFillRuleNonZero);
    void eoFillPath() { fillPath(TKPathFillRuleEvenOdd); }
    void strokePath();
    void drawPath(TKPathDrawingMode mode);
    void clip(TKPathFillRule rule = TKPathFillRuleNonZero);
    void eoClip() { clip(TKPathFillRuleEvenOdd); }

    void fillRect(const TKRect& rect);
    void strokeRect(const TKRect& rect);
    void fillEllipseInRect(const TKRect& rect);
    void strokeEllipseInRect(const TKRect& rect);
    // Makes the rectangle transparent, whatever the blend mode.
    void clearRect(const TKRect& rect);
    void clipToRect(const TKRect& rect);
    // Only where the mask image (stretched over `rect`) has alpha is drawn, until the graphics
    // state that was current before this call is restored.
    void clipToMask(const TKRect& rect, const TKImageRef& mask);
    [[nodiscard]] TKRect clipBoundingBox() const;

    void drawLinearGradient(const TKGradient& gradient, TKPoint start, TKPoint end, uint64_t options = 0);
    void drawRadialGradient(const TKGradient& gradient, TKPoint startCenter, TKFloat startRadius, TKPoint endCenter,
        TKFloat endRadius, uint64_t options = 0);

    // Draws the image stretched into `rect`. A template image draws in the fill colour.
    void drawImage(const TKImageRef& image, const TKRect& rect);
    void drawImage(const TKImageRef& image, TKPoint point)
    {
        if (image) drawImage(image, TKRect{point, image->size()});
    }
    // The image at its own size with its top-left corner at each origin, as drawImage would draw
    // it there one by one, in one call: stamping hundreds of markers pays cairo's per-call cost
    // once, not per stamp.
    void drawImageAtOrigins(const TKImageRef& image, const std::vector<TKPoint>& origins);

    // One line of plain text with its top-left corner at `point`, in the fill colour when
    // `color` is null. Returns the size drawn.
    TKSize drawText(const std::string& text, TKPoint point, const TKFontRef& font, const TKColorRef& color = nullptr);

    // The pixels drawn so far, as an image at the context's scale.
    [[nodiscard]] TKImageRef makeImage();
    // The same for a context that draws no more: its pixels become the image without a copy
    // (toolkit internal; the context is only to be destroyed afterwards).
    [[nodiscard]] TKImageRef _takeImage();

    // Toolkit internal.
    [[nodiscard]] _cairo* _cairoContext() const { return _cr; }
    [[nodiscard]] TKColorRef _fillColor() const;
    [[nodiscard]] TKFloat _alpha() const;
    // Applies the blend mode of the current state (toolkit internal, used by text drawing).
    void _applyBlendMode();
    void _setSourceColor(const TKColorRef& color);

private:
    struct State;
    void _finishMasks(State& state);
    void _setPathFromBezier(const TKBezierPath& path);

    TKSize _size;
    double _scale;
    _cairo* _cr = nullptr;
    std::vector<State> _states;
};

// The image-context stack of the calling thread: each thread has its own, so drawing on a work
// queue and on the main thread never share a context.
void TKGraphicsBeginImageContextWithOptions(TKSize size, bool opaque, double scale);
void TKGraphicsBeginImageContext(TKSize size);
// The context at the top of this thread's stack, or null.
TKGraphicsContext* TKGraphicsGetCurrentContext();
TKImageRef TKGraphicsGetImageFromCurrentImageContext();
void TKGraphicsEndImageContext();
// Ends the current image context and returns its image without copying the pixels.
TKImageRef TKGraphicsEndImageContextTakingImage();
// Makes an existing context current on this thread until the matching pop (used for drawRect).
void TKGraphicsPushContext(TKGraphicsContext* context);
void TKGraphicsPopContext();

// Draws into a fresh image context of `size` and returns its image.
template <typename Draw> TKImageRef TKGraphicsImageWithSize(TKSize size, bool opaque, double scale, Draw&& draw)
{
    TKGraphicsBeginImageContextWithOptions(size, opaque, scale);
    draw(*TKGraphicsGetCurrentContext());
    return TKGraphicsEndImageContextTakingImage();
}

// Fills a rectangle in the current context (no-op without one).
void TKRectFill(const TKRect& rect);
void TKRectFillUsingBlendMode(const TKRect& rect, TKBlendMode mode);
