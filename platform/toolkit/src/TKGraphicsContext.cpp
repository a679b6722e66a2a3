/*
 * Draws paths, gradients, images and text into a cairo image surface, measured in points that a
 * base scale maps to pixels. Matrix, clip, path and line settings live in cairo, while colours,
 * alpha, blend mode and pending masks live in a parallel stack of states; saveGState and
 * restoreGState move both together. Mask clipping is delayed: drawing goes ahead unmasked and is
 * blended with the earlier pixels when the state ends or an image is taken. A stack of contexts
 * for each thread gives the free functions their current target.
 */
#include "TKGraphicsContext.h"

#include "TKAttributedString.h"
#include "TKDrawingSupport.h"
#include "TKMaskCoverage.h"
#include "TKScreen.h"

#include <cmath>
#include <cstring>

// The part of the graphics state that cairo does not keep in this form. One entry exists for each
// open cairo_save made by saveGState, plus a base entry that lasts as long as the context.
struct TKGraphicsContext::State {
    // A mask still to be applied. The matrix is the one in force when the mask was set, because
    // the caller may transform the context before the mask is finally used.
    struct Mask {
        cairo_matrix_t matrix;
        TKRect rect;
        TKImageRef image;
        // Set when drawing goes straight to the target: then only the pixels the mask does not
        // fully let through are kept from before and blended back at the end.
        std::shared_ptr<const TKMaskCoverage> coverage;
        std::vector<uint32_t> below;
    };
    TKColorRef fill = TKColor::blackColor();
    TKColorRef stroke = TKColor::blackColor();
    double alpha = 1.0;
    TKBlendMode blend = TKBlendModeNormal;
    std::vector<Mask> masks;
};

namespace {

cairo_operator_t cairoOperator(TKBlendMode mode)
{
    switch (mode) {
    case TKBlendModeNormal: return CAIRO_OPERATOR_OVER;
    case TKBlendModeMultiply: return CAIRO_OPERATOR_MULTIPLY;
    case TKBlendModeScreen: return CAIRO_OPERATOR_SCREEN;
    case TKBlendModeOverlay: return CAIRO_OPERATOR_OVERLAY;
    case TKBlendModeDarken: return CAIRO_OPERATOR_DARKEN;
    case TKBlendModeLighten: return CAIRO_OPERATOR_LIGHTEN;
    case TKBlendModeColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case TKBlendModeColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case TKBlendModeSoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case TKBlendModeHardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case TKBlendModeDifference: return CAIRO_OPERATOR_DIFFERENCE;
    case TKBlendModeExclusion: return CAIRO_OPERATOR_EXCLUSION;
    case TKBlendModeHue: return CAIRO_OPERATOR_HSL_HUE;
    case TKBlendModeSaturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case TKBlendModeColor: return CAIRO_OPERATOR_HSL_COLOR;
    case TKBlendModeLuminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case TKBlendModeClear: return CAIRO_OPERATOR_CLEAR;
    case TKBlendModeCopy: return CAIRO_OPERATOR_SOURCE;
    case TKBlendModeSourceIn: return CAIRO_OPERATOR_IN;
    case TKBlendModeSourceOut: return CAIRO_OPERATOR_OUT;
    case TKBlendModeSourceAtop: return CAIRO_OPERATOR_ATOP;
    case TKBlendModeDestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case TKBlendModeDestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case TKBlendModeDestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case TKBlendModeDestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case TKBlendModeXOR: return CAIRO_OPERATOR_XOR;
    // cairo has no plus-darker; multiply darkens alike for opaque colours.
    case TKBlendModePlusDarker: return CAIRO_OPERATOR_MULTIPLY;
    case TKBlendModePlusLighter: return CAIRO_OPERATOR_ADD;
    }
    // Reached only by a value outside the listed modes, which then draws as normal.
    return CAIRO_OPERATOR_OVER;
}

// Owned entries come from the Begin functions and are deleted by the End functions. The others are
// borrowed, so the caller must keep such a context alive until it has been popped.
struct StackEntry {
    TKGraphicsContext* context;
    bool owned;
};

std::vector<StackEntry>& contextStack()
{
    // Each thread draws into its own contexts.
    thread_local std::vector<StackEntry> stack;
    return stack;
}

void addStops(cairo_pattern_t* pattern, const TKGradient& gradient, double alpha)
{
    const auto& colors = gradient.colors();
    const auto& locations = gradient.locations();
    for (size_t i = 0; i < colors.size(); ++i) {
        // Indexing locations by colour is sound because the TKGradient constructor makes both
        // lists equally long. A null colour counts as transparent, and the state's alpha is folded
        // into each stop since painting a gradient applies no other alpha.
        auto c = colors[i] ? colors[i] : TKColor::clearColor();
        cairo_pattern_add_color_stop_rgba(pattern, locations[i], c->red(), c->green(), c->blue(), c->alpha() * alpha);
    }
}

} // namespace

TKGraphicsContext::TKGraphicsContext(TKSize size, bool opaque, double scale)
    : _size(size)
    , _scale(scale > 0 ? scale : TKScreen::mainScreen()->scale())
{
    // Partial pixels round up, but the small subtraction ignores floating-point noise: 100.2
    // pixels become 101, while 100.0000000001 stays 100. Negative and zero sizes still give a
    // surface of one pixel.
    int w = std::max(1, static_cast<int>(std::ceil(std::max(0.0, size.width) * _scale - 1e-9)));
    int h = std::max(1, static_cast<int>(std::ceil(std::max(0.0, size.height) * _scale - 1e-9)));
    cairo_surface_t* surface = TKCreateImageSurface(w, h, !opaque);
    _cr = cairo_create(surface);
    // The cairo context holds its own reference, so the surface lives on until _cr is destroyed.
    cairo_surface_destroy(surface);
    // Part of the matrix from the start, which is why getCTM divides it out again.
    cairo_scale(_cr, _scale, _scale);
    cairo_set_font_options(_cr, TKCairoFontOptions());
    if (opaque) {
        cairo_set_source_rgb(_cr, 1, 1, 1);
        cairo_paint(_cr);
    }
    // The base state; restoreGState never pops it, so _states.back() can be used without a check.
    _states.emplace_back();
}

TKGraphicsContext::~TKGraphicsContext()
{
    while (_states.size() > 1) restoreGState();
    // The base state may have masks of its own, and their groups have to be popped before the
    // cairo context goes.
    _finishMasks(_states.back());
    cairo_destroy(_cr);
}

void TKGraphicsContext::saveGState()
{
    cairo_save(_cr);
    // The pending masks (and the pixels they keep) stay with the state that opened them.
    State& current = _states.back();
    std::vector<State::Mask> pending = std::move(current.masks);
    // Copied while the masks are moved out, so the new state starts with none. Otherwise the same
    // mask would be finished twice, and the kept pixels would be duplicated on each save.
    State copy = current;
    current.masks = std::move(pending);
    _states.push_back(std::move(copy));
}

void TKGraphicsContext::restoreGState()
{
    // A restore without a matching save is ignored, which keeps this stack and cairo's own in
    // step.
    if (_states.size() <= 1) return;
    // Has to come before cairo_restore: a mask's group was pushed inside this save, and cairo
    // needs groups and saves to be closed in reverse order.
    _finishMasks(_states.back());
    _states.pop_back();
    cairo_restore(_cr);
}

void TKGraphicsContext::_finishMasks(State& state)
{
    // Each pending mask opened a group holding a copy of what lay below; the group goes back
    // through the mask, so outside the mask the destination is what it was.
    while (!state.masks.empty()) {
        // Newest first, because each later group was pushed on top of the earlier ones.
        State::Mask mask = std::move(state.masks.back());
        state.masks.pop_back();
        if (mask.coverage) {
            mask.coverage->blendBack(cairo_get_group_target(_cr), mask.below);
            // The pixel buffer is handed back once blended. No group was pushed in this mode, so
            // there is nothing to pop.
            TKMaskCoverage::recycle(std::move(mask.below));
            continue;
        }
        cairo_pop_group_to_source(_cr);
        cairo_save(_cr);
        // Returns to the coordinates in force at clipToMask, then maps image pixels onto the
        // mask's rectangle.
        cairo_set_matrix(_cr, &mask.matrix);
        cairo_translate(_cr, mask.rect.origin.x, mask.rect.origin.y);
        cairo_scale(
            _cr, mask.rect.size.width / mask.image->pixelWidth(), mask.rect.size.height / mask.image->pixelHeight());
        // Through a mask, cairo's SOURCE operator interpolates between old and new. Where the mask
        // is 0.25, the result is a quarter of the group and three quarters of the earlier pixels.
        // OVER would instead composite the copied background on top of itself.
        cairo_set_operator(_cr, CAIRO_OPERATOR_SOURCE);
        cairo_mask_surface(_cr, mask.image->_surface(), 0, 0);
        cairo_restore(_cr);
    }
}

void TKGraphicsContext::translateCTM(TKFloat tx, TKFloat ty) { cairo_translate(_cr, tx, ty); }
void TKGraphicsContext::scaleCTM(TKFloat sx, TKFloat sy) { cairo_scale(_cr, sx, sy); }
void TKGraphicsContext::rotateCTM(TKFloat angle) { cairo_rotate(_cr, angle); }
void TKGraphicsContext::concatCTM(const TKAffineTransform& t)
{
    cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
    // The new transform applies to coordinates before the existing matrix does, as with translate,
    // scale and rotate.
    cairo_transform(_cr, &m);
}

TKAffineTransform TKGraphicsContext::getCTM() const
{
    cairo_matrix_t m;
    cairo_get_matrix(_cr, &m);
    // Takes the base scale out of every term. At scale 2, a translation by 10 is stored by cairo
    // as 20 and reported here as 10; a fresh context reports the identity.
    return {m.xx / _scale, m.yx / _scale, m.xy / _scale, m.yy / _scale, m.x0 / _scale, m.y0 / _scale};
}

void TKGraphicsContext::setFillColor(const TKColorRef& color)
{
    // Null becomes transparent, so _setSourceColor can use the colour without a check.
    _states.back().fill = color ? color : TKColor::clearColor();
}
void TKGraphicsContext::setStrokeColor(const TKColorRef& color)
{
    _states.back().stroke = color ? color : TKColor::clearColor();
}
void TKGraphicsContext::setLineWidth(TKFloat width) { cairo_set_line_width(_cr, std::max(0.0, width)); }
void TKGraphicsContext::setLineCap(TKLineCap cap)
{
    cairo_set_line_cap(_cr,
        cap == TKLineCapRound        ? CAIRO_LINE_CAP_ROUND
            : cap == TKLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                     : CAIRO_LINE_CAP_BUTT);
}
void TKGraphicsContext::setLineJoin(TKLineJoin join)
{
    cairo_set_line_join(_cr,
        join == TKLineJoinRound       ? CAIRO_LINE_JOIN_ROUND
            : join == TKLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                      : CAIRO_LINE_JOIN_MITER);
}
void TKGraphicsContext::setMiterLimit(TKFloat limit) { cairo_set_miter_limit(_cr, limit); }
void TKGraphicsContext::setLineDash(TKFloat phase, const std::vector<TKFloat>& lengths)
{
    // Cairo puts the whole context into an error state for a dash pattern of only zeros, so that
    // case, like an empty list, means a solid line.
    bool allZero = true;
    for (double l : lengths)
        if (l > 0) allZero = false;
    if (lengths.empty() || allZero)
        cairo_set_dash(_cr, nullptr, 0, 0);
    else
        cairo_set_dash(_cr, lengths.data(), static_cast<int>(lengths.size()), phase);
}
void TKGraphicsContext::setAlpha(TKFloat alpha) { _states.back().alpha = std::clamp(alpha, 0.0, 1.0); }
void TKGraphicsContext::setBlendMode(TKBlendMode mode) { _states.back().blend = mode; }
TKBlendMode TKGraphicsContext::blendMode() const { return _states.back().blend; }
void TKGraphicsContext::setShouldAntialias(bool antialias)
{
    cairo_set_antialias(_cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

TKColorRef TKGraphicsContext::_fillColor() const { return _states.back().fill; }
TKFloat TKGraphicsContext::_alpha() const { return _states.back().alpha; }
void TKGraphicsContext::_applyBlendMode() { cairo_set_operator(_cr, cairoOperator(_states.back().blend)); }
void TKGraphicsContext::_setSourceColor(const TKColorRef& color)
{
    // The colour's own alpha and the state's multiply: 0.5 and 0.5 paint at 0.25.
    cairo_set_source_rgba(_cr, color->red(), color->green(), color->blue(), color->alpha() * _states.back().alpha);
}

void TKGraphicsContext::beginPath() { cairo_new_path(_cr); }
void TKGraphicsContext::moveToPoint(TKPoint p) { cairo_move_to(_cr, p.x, p.y); }
void TKGraphicsContext::addLineToPoint(TKPoint p)
{
    if (!cairo_has_current_point(_cr))
        cairo_move_to(_cr, p.x, p.y);
    else
        cairo_line_to(_cr, p.x, p.y);
}
void TKGraphicsContext::addCurveToPoint(TKPoint c1, TKPoint c2, TKPoint end)
{
    // With no current point, the curve starts at its first control point.
    if (!cairo_has_current_point(_cr)) cairo_move_to(_cr, c1.x, c1.y);
    cairo_curve_to(_cr, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
}
void TKGraphicsContext::addQuadCurveToPoint(TKPoint control, TKPoint end)
{
    double sx = control.x, sy = control.y;
    if (cairo_has_current_point(_cr))
        cairo_get_current_point(_cr, &sx, &sy);
    else
        cairo_move_to(_cr, sx, sy);
    // Cairo has only cubic curves, so each cubic control point goes two thirds of the way from an
    // end towards the quadratic one. From (0,0) by way of (3,3) to (6,0), they are (2,2) and
    // (4,2).
    cairo_curve_to(_cr, sx + 2.0 / 3.0 * (control.x - sx), sy + 2.0 / 3.0 * (control.y - sy),
        end.x + 2.0 / 3.0 * (control.x - end.x), end.y + 2.0 / 3.0 * (control.y - end.y), end.x, end.y);
}
void TKGraphicsContext::addArc(TKPoint center, TKFloat radius, TKFloat start, TKFloat end, bool clockwise)
{
    TKBezierPath arc;
    // The temporary path begins at the context's current point, so that the arc continues from
    // there. _setPathFromBezier then drops that repeated move, which would otherwise start a new
    // subpath.
    if (cairo_has_current_point(_cr)) {
        double x, y;
        cairo_get_current_point(_cr, &x, &y);
        arc.moveToPoint({x, y});
    }
    arc.addArcWithCenter(center, radius, start, end, clockwise);
    _setPathFromBezier(arc);
}
void TKGraphicsContext::addRect(const TKRect& r)
{
    cairo_rectangle(_cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
}
void TKGraphicsContext::addEllipseInRect(const TKRect& r) { addPath(TKBezierPath::bezierPathWithOvalInRect(r)); }
void TKGraphicsContext::addRoundedRect(const TKRect& r, TKFloat radius)
{
    addPath(TKBezierPath::bezierPathWithRoundedRect(r, radius));
}
void TKGraphicsContext::addPath(const TKBezierPath& path) { _setPathFromBezier(path); }
void TKGraphicsContext::closePath() { cairo_close_path(_cr); }
bool TKGraphicsContext::isPathEmpty() const
{
    cairo_path_t* path = cairo_copy_path(_cr);
    bool empty = path->num_data == 0;
    cairo_path_destroy(path);
    return empty;
}

// Appends to the current path rather than replacing it. Despite its name, the flag records that
// the first element has been dealt with: only a move that comes first and lands exactly on the
// current point is dropped, while later moves always start a subpath.
void TKGraphicsContext::_setPathFromBezier(const TKBezierPath& path)
{
    bool skipFirstMove = false;
    for (auto& e : path.elements()) {
        switch (e.type) {
        case TKBezierPath::MoveTo:
            // An arc continuing the context's path starts with a move to the current point.
            if (!skipFirstMove && cairo_has_current_point(_cr)) {
                double x, y;
                cairo_get_current_point(_cr, &x, &y);
                if (x == e.points[0].x && y == e.points[0].y) {
                    skipFirstMove = true;
                    break;
                }
            }
            skipFirstMove = true;
            cairo_move_to(_cr, e.points[0].x, e.points[0].y);
            break;
        case TKBezierPath::LineTo:
            skipFirstMove = true;
            cairo_line_to(_cr, e.points[0].x, e.points[0].y);
            break;
        case TKBezierPath::CurveTo:
            skipFirstMove = true;
            cairo_curve_to(
                _cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
            break;
        case TKBezierPath::Close:
            skipFirstMove = true;
            cairo_close_path(_cr);
            break;
        }
    }
}

void TKGraphicsContext::fillPath(TKPathFillRule rule)
{
    // The save confines operator, source and fill rule to this one fill. The path is not part of
    // what cairo saves, so cairo_fill uses it up, and the caller has to build a new one for the
    // next drawing.
    cairo_save(_cr);
    _applyBlendMode();
    _setSourceColor(_states.back().fill);
    cairo_set_fill_rule(_cr, rule == TKPathFillRuleEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(_cr);
    cairo_restore(_cr);
}

void TKGraphicsContext::strokePath()
{
    cairo_save(_cr);
    _applyBlendMode();
    _setSourceColor(_states.back().stroke);
    cairo_stroke(_cr);
    cairo_restore(_cr);
}

void TKGraphicsContext::drawPath(TKPathDrawingMode mode)
{
    if (mode == TKPathStroke) {
        strokePath();
        return;
    }
    bool evenOdd = mode == TKPathEOFill || mode == TKPathEOFillStroke;
    bool alsoStroke = mode == TKPathFillStroke || mode == TKPathEOFillStroke;
    cairo_save(_cr);
    _applyBlendMode();
    _setSourceColor(_states.back().fill);
    cairo_set_fill_rule(_cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (alsoStroke) {
        // Keeps the path for the stroke that follows, since a plain cairo_fill would clear it. The
        // stroke comes second and so lies over the inner half of its line.
        cairo_fill_preserve(_cr);
        _setSourceColor(_states.back().stroke);
        cairo_stroke(_cr);
    } else {
        cairo_fill(_cr);
    }
    cairo_restore(_cr);
}

void TKGraphicsContext::clip(TKPathFillRule rule)
{
    cairo_set_fill_rule(_cr, rule == TKPathFillRuleEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // Intersects with the clip already in force and clears the path. A clip can only shrink, so
    // getting the larger area back takes a saveGState before and a restoreGState after.
    cairo_clip(_cr);
}

void TKGraphicsContext::fillRect(const TKRect& rect)
{
    // Drops any path the caller was building; the other rectangle and ellipse drawing methods do
    // the same.
    beginPath();
    addRect(rect);
    fillPath();
}
void TKGraphicsContext::strokeRect(const TKRect& rect)
{
    beginPath();
    addRect(rect);
    strokePath();
}
void TKGraphicsContext::fillEllipseInRect(const TKRect& rect)
{
    beginPath();
    addEllipseInRect(rect);
    fillPath();
}
void TKGraphicsContext::strokeEllipseInRect(const TKRect& rect)
{
    beginPath();
    addEllipseInRect(rect);
    strokePath();
}
void TKGraphicsContext::clearRect(const TKRect& rect)
{
    cairo_save(_cr);
    cairo_new_path(_cr);
    cairo_rectangle(_cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    // Erases whatever the state's blend mode, colour and alpha are, though the clip still applies.
    cairo_set_operator(_cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill(_cr);
    cairo_restore(_cr);
}
void TKGraphicsContext::clipToRect(const TKRect& rect)
{
    cairo_new_path(_cr);
    cairo_rectangle(_cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(_cr);
}

void TKGraphicsContext::clipToMask(const TKRect& rect, const TKImageRef& mask)
{
    if (!mask || rect.size.width <= 0 || rect.size.height <= 0) {
        // No mask or an empty rectangle lets nothing through, so an empty clip hides all drawing
        // until the state is restored.
        clipToRect(TKRectZero);
        return;
    }
    State::Mask m;
    cairo_get_matrix(_cr, &m.matrix);
    m.rect = rect;
    m.image = mask;
    // With coverage, drawing continues on the present target, and only the pixels needed for
    // blending back are saved. Without it, the mask takes the slower way through a group.
    if ((m.coverage = TKMaskCoverage::forMask(_cr, rect, mask))) {
        m.coverage->pixelsOf(cairo_get_group_target(_cr), m.below);
        _states.back().masks.push_back(std::move(m));
        return;
    }
    // Fetched before the push, after which the group target would be the new, empty group.
    cairo_surface_t* below = cairo_get_group_target(_cr);
    cairo_push_group(_cr);
    cairo_save(_cr);
    // Copies the pixels one to one, whatever the current transform. The group has to start with
    // this content so that blend modes inside it act on what is already drawn.
    cairo_identity_matrix(_cr);
    cairo_set_source_surface(_cr, below, 0, 0);
    cairo_set_operator(_cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(_cr);
    cairo_restore(_cr);
    _states.back().masks.push_back(std::move(m));
}

TKRect TKGraphicsContext::clipBoundingBox() const
{
    double x0, y0, x1, y1;
    // In the current user space, so the box changes with the transform.
    cairo_clip_extents(_cr, &x0, &y0, &x1, &y1);
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

void TKGraphicsContext::drawLinearGradient(const TKGradient& gradient, TKPoint start, TKPoint end, uint64_t options)
{
    if (gradient.colors().empty()) return;
    bool before = options & TKGradientDrawsBeforeStartLocation, after = options & TKGradientDrawsAfterEndLocation;
    cairo_save(_cr);
    cairo_new_path(_cr);
    double dx = end.x - start.x, dy = end.y - start.y, length = std::hypot(dx, dy);
    if (length > 0 && before != after) {
        // Only one side extends: clip to the half plane on that side.
        double ux = dx / length, uy = dy / length, nx = -uy, ny = ux, far = 1e6;
        // The rectangle is laid along the gradient's axis, with `far` standing for unlimited. From
        // (0,0) to (100,0) with only the start side extended, it covers x from -1000000 to 100,
        // which cuts off the padding beyond the end.
        double from = before ? -far : 0, to = before ? length : far;
        cairo_move_to(_cr, start.x + ux * from + nx * far, start.y + uy * from + ny * far);
        cairo_line_to(_cr, start.x + ux * to + nx * far, start.y + uy * to + ny * far);
        cairo_line_to(_cr, start.x + ux * to - nx * far, start.y + uy * to - ny * far);
        cairo_line_to(_cr, start.x + ux * from - nx * far, start.y + uy * from - ny * far);
        cairo_close_path(_cr);
        cairo_clip(_cr);
    }
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    addStops(pattern, gradient, _states.back().alpha);
    // Cairo pads both sides or neither; when just one was asked for, the clip above has removed
    // the other. Two equal points give no direction, so no clip is set then.
    cairo_pattern_set_extend(pattern, before || after ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_set_source(_cr, pattern);
    _applyBlendMode();
    cairo_paint(_cr);
    cairo_pattern_destroy(pattern);
    cairo_restore(_cr);
}

void TKGraphicsContext::drawRadialGradient(const TKGradient& gradient, TKPoint startCenter, TKFloat startRadius,
    TKPoint endCenter, TKFloat endRadius, uint64_t options)
{
    if (gradient.colors().empty()) return;
    cairo_save(_cr);
    // Radii and centres go to cairo unchanged; the option for the start side has no effect here.
    cairo_pattern_t* pattern
        = cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x, endCenter.y, endRadius);
    addStops(pattern, gradient, _states.back().alpha);
    // cairo extends both ways or neither; past the end circle is the side callers ask for.
    cairo_pattern_set_extend(
        pattern, (options & TKGradientDrawsAfterEndLocation) ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_set_source(_cr, pattern);
    _applyBlendMode();
    cairo_paint(_cr);
    cairo_pattern_destroy(pattern);
    cairo_restore(_cr);
}

void TKGraphicsContext::drawImage(const TKImageRef& image, const TKRect& rect)
{
    // A zero side would make the matrix impossible to invert, which cairo treats as a lasting
    // error.
    if (!image || rect.size.width == 0 || rect.size.height == 0) return;
    cairo_save(_cr);
    cairo_new_path(_cr);
    _applyBlendMode();
    cairo_translate(_cr, rect.origin.x, rect.origin.y);
    // From here on, one unit is one image pixel: 200 pixels across a width of 50 give a factor of
    // 0.25.
    cairo_scale(_cr, rect.size.width / image->pixelWidth(), rect.size.height / image->pixelHeight());
    cairo_rectangle(_cr, 0, 0, image->pixelWidth(), image->pixelHeight());
    cairo_clip(_cr);
    // A template image supplies only its alpha, as a stencil for the fill colour; its own colours
    // are ignored.
    if (image->renderingMode() == TKImageRenderingModeAlwaysTemplate) {
        _setSourceColor(_states.back().fill);
        cairo_mask_surface(_cr, image->_surface(), 0, 0);
    } else {
        cairo_set_source_surface(_cr, image->_surface(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(_cr), CAIRO_FILTER_GOOD);
        // Padding repeats the edge pixels, so filtering does not fade the borders into
        // transparency. The clip above keeps the repeated pixels out of the surroundings.
        cairo_pattern_set_extend(cairo_get_source(_cr), CAIRO_EXTEND_PAD);
        cairo_paint_with_alpha(_cr, _states.back().alpha);
    }
    cairo_restore(_cr);
}

TKSize TKGraphicsContext::drawText(
    const std::string& text, TKPoint point, const TKFontRef& font, const TKColorRef& color)
{
    TKTextAttributes attributes;
    attributes.font = font;
    attributes.foregroundColor = color ? color : _states.back().fill;
    TKAttributedString string(text, attributes);
    // The string draws without being given a context, so this one is made current for the call. It
    // is pushed only if needed, and popped under the same condition to leave the stack as it was.
    bool pushed = TKGraphicsGetCurrentContext() != this;
    if (pushed) TKGraphicsPushContext(this);
    string.drawAtPoint(point);
    if (pushed) TKGraphicsPopContext();
    return string.size();
}

TKImageRef TKGraphicsContext::makeImage()
{
    _finishMasks(_states.front());
    cairo_surface_t* target = cairo_get_target(_cr);
    // Pending cairo drawing has to reach memory before the pixels are read directly.
    cairo_surface_flush(target);
    int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
    cairo_surface_t* copy = TKCreateImageSurface(w, h, false);
    int stride = cairo_image_surface_get_stride(target);
    // Rows can be copied as one block only if both surfaces use the same number of bytes per row;
    // otherwise cairo does the copy.
    if (cairo_image_surface_get_stride(copy) == stride) {
        std::memcpy(
            cairo_image_surface_get_data(copy), cairo_image_surface_get_data(target), static_cast<size_t>(stride) * h);
        // Cairo does not notice direct writes to the pixels and has to be told of them.
        cairo_surface_mark_dirty(copy);
    } else {
        cairo_t* cr = cairo_create(copy);
        cairo_set_source_surface(cr, target, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    return std::make_shared<TKImage>(copy, _scale);
}

TKImageRef TKGraphicsContext::_takeImage()
{
    // Pending graphics states keep their groups and masks out of the image, as makeImage does.
    if (_states.size() > 1) return makeImage();
    _finishMasks(_states.front());
    cairo_surface_t* target = cairo_get_target(_cr);
    cairo_surface_flush(target);
    // Shares the surface instead of copying it. The extra reference outlives the context, but
    // anything drawn here afterwards would change the image, so the context should be finished
    // with, as it is in TKGraphicsEndImageContextTakingImage.
    return std::make_shared<TKImage>(cairo_surface_reference(target), _scale);
}

void TKGraphicsBeginImageContextWithOptions(TKSize size, bool opaque, double scale)
{
    // A scale of zero or less selects the main screen's scale. Each call needs an End call on the
    // same thread, which deletes the context.
    contextStack().push_back({new TKGraphicsContext(size, opaque, scale), true});
}

void TKGraphicsBeginImageContext(TKSize size) { TKGraphicsBeginImageContextWithOptions(size, false, 1.0); }

TKGraphicsContext* TKGraphicsGetCurrentContext()
{
    auto& stack = contextStack();
    return stack.empty() ? nullptr : stack.back().context;
}

TKImageRef TKGraphicsGetImageFromCurrentImageContext()
{
    auto& stack = contextStack();
    // A borrowed context on top gives null, even if an owned one lies beneath it.
    if (stack.empty() || !stack.back().owned) return nullptr;
    return stack.back().context->makeImage();
}

void TKGraphicsEndImageContext()
{
    auto& stack = contextStack();
    if (stack.empty()) return;
    // A borrowed context is only taken off the stack, never deleted.
    if (stack.back().owned) delete stack.back().context;
    stack.pop_back();
}

TKImageRef TKGraphicsEndImageContextTakingImage()
{
    auto& stack = contextStack();
    // Without an owned context on top the result is null, yet a borrowed entry is still removed,
    // just as with separate Get and End calls.
    if (stack.empty() || !stack.back().owned) {
        TKImageRef image = TKGraphicsGetImageFromCurrentImageContext();
        TKGraphicsEndImageContext();
        return image;
    }
    // Taking the surface avoids the copy made by makeImage, and works because the context is
    // deleted right after.
    TKImageRef image = stack.back().context->_takeImage();
    TKGraphicsEndImageContext();
    return image;
}

void TKGraphicsPushContext(TKGraphicsContext* context) { contextStack().push_back({context, false}); }

void TKGraphicsPopContext()
{
    auto& stack = contextStack();
    // Leaves an owned context in place, since popping it here would lose the only pointer to it.
    if (!stack.empty() && !stack.back().owned) stack.pop_back();
}

void TKRectFill(const TKRect& rect)
{
    if (auto* ctx = TKGraphicsGetCurrentContext()) ctx->fillRect(rect);
}

void TKRectFillUsingBlendMode(const TKRect& rect, TKBlendMode mode)
{
    auto* ctx = TKGraphicsGetCurrentContext();
    if (!ctx) return;
    // The blend mode belongs to the saved state, so the caller's mode returns with the restore.
    ctx->saveGState();
    ctx->setBlendMode(mode);
    ctx->fillRect(rect);
    ctx->restoreGState();
}
