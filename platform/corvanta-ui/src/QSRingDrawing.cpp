#include "QSRingDrawing.h"

#include "QSRingGroupController.h"
#include "TKGradient.h"
#include "TKGraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double QSTwoPi = 2 * M_PI;
constexpr double QSTop = -M_PI / 2;
// The progress is filled in pieces of at most this angle, each with its colour of the gradient.
constexpr double QSSegmentAngle = M_PI / 120;

TKColorRef mix(const TKColorRef& from, const TKColorRef& to, double fraction)
{
    const double f = std::clamp(fraction, 0.0, 1.0);
    return TKColor::colorWithRGBA(from->red() + (to->red() - from->red()) * f,
        from->green() + (to->green() - from->green()) * f, from->blue() + (to->blue() - from->blue()) * f,
        from->alpha() + (to->alpha() - from->alpha()) * f);
}

TKPoint pointAt(TKPoint center, double radius, double angle)
{
    return {center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
}

// The band of the ring between two angles (growing clockwise).
void fillBand(TKGraphicsContext& context, TKPoint center, double radius, double thickness, double from, double to)
{
    context.beginPath();
    context.addArc(center, radius + thickness / 2, from, to, true);
    context.addArc(center, radius - thickness / 2, to, from, false);
    context.closePath();
    context.fillPath();
}

void fillCap(TKGraphicsContext& context, TKPoint at, double thickness, const TKColorRef& color)
{
    context.setFillColor(color);
    context.fillEllipseInRect({{at.x - thickness / 2, at.y - thickness / 2}, {thickness, thickness}});
}

// The progress from `from` to `to` (angles from the ring's start), each piece in the colour of
// its place in the whole length `total`.
void fillProgress(TKGraphicsContext& context, TKPoint center, double radius, double thickness, double from, double to,
    double total, const TKColorRef& startColor, const TKColorRef& endColor)
{
    const int pieces = std::max(1, static_cast<int>(std::ceil((to - from) / QSSegmentAngle)));
    const double step = (to - from) / pieces;
    for (int i = 0; i < pieces; ++i) {
        const double a = from + step * i;
        const double b = i + 1 == pieces ? to : a + step;
        context.setFillColor(mix(startColor, endColor, total > 0 ? (a + b) / 2 / total : 0));
        // Each piece reaches a little into the next, so that no seam of background shows
        // between two anti-aliased edges.
        fillBand(context, center, radius, thickness, QSTop + a, QSTop + std::min(to, b + step * 0.5));
    }
}

// A soft shadow just ahead of the ring's end, kept inside the ring's band.
void drawEndShadow(TKGraphicsContext& context, TKPoint center, double radius, double thickness, double endAngle)
{
    context.saveGState();
    context.beginPath();
    context.addEllipseInRect({{center.x - radius - thickness / 2, center.y - radius - thickness / 2},
        {radius * 2 + thickness, radius * 2 + thickness}});
    context.addEllipseInRect({{center.x - radius + thickness / 2, center.y - radius + thickness / 2},
        {radius * 2 - thickness, radius * 2 - thickness}});
    context.eoClip();
    const TKPoint end = pointAt(center, radius, QSTop + endAngle);
    // Moved forward along the ring, so the shadow falls where the ring goes on underneath.
    const double forward = thickness * 0.2;
    const TKPoint shadowCenter{
        end.x - forward * std::sin(QSTop + endAngle), end.y + forward * std::cos(QSTop + endAngle)};
    const TKGradient shadow(
        {TKColor::colorWithWhite(0, 0.6), TKColor::colorWithWhite(0, 0.35), TKColor::colorWithWhite(0, 0)},
        {0, 0.55, 1});
    context.drawRadialGradient(shadow, shadowCenter, 0, shadowCenter, thickness * 0.95);
    context.restoreGState();
}

} // namespace

TKColorRef QSRingTrackColor(const TKColorRef& startColor)
{
    return TKColor::colorWithRGBA(startColor->red(), startColor->green(), startColor->blue(), 0.25);
}

void QSDrawActivityRing(TKGraphicsContext& context, TKPoint center, double radius, double thickness, double percentage,
    const TKColorRef& startColor, const TKColorRef& endColor, const TKImageRef& glyph)
{
    if (radius <= 0 || thickness <= 0 || !startColor || !endColor) {
        return;
    }
    context.saveGState();
    context.setFillColor(QSRingTrackColor(startColor));
    fillBand(context, center, radius, thickness, 0, QSTwoPi);
    if (percentage == QSRingPercentageValueNoRing || !(percentage >= 0)) {
        context.restoreGState();
        return;
    }
    const double total = percentage * QSTwoPi;
    const TKPoint start = pointAt(center, radius, QSTop);
    const TKPoint end = pointAt(center, radius, QSTop + total);
    if (total > 0) {
        // Below the last turn everything is covered: draw from there on. The last half turn
        // goes on after the shadow, so the shadow shows only ahead of the end.
        const double first = std::max(0.0, total - QSTwoPi);
        const double split = std::max(first, total - M_PI);
        if (first == 0) {
            fillCap(context, start, thickness, startColor);
        }
        fillProgress(context, center, radius, thickness, first, split, total, startColor, endColor);
        // The end's cap meets the start once the ring is nearly closed.
        if (total + thickness / radius > QSTwoPi) {
            drawEndShadow(context, center, radius, thickness, total);
        }
        fillProgress(context, center, radius, thickness, split, total, total, startColor, endColor);
    }
    fillCap(context, end, thickness, total > 0 ? endColor : startColor);
    if (glyph) {
        const double side = thickness * 0.72;
        context.setFillColor(TKColor::blackColor());
        context.drawImage(glyph, {{start.x - side / 2, start.y - side / 2}, {side, side}});
    }
    context.restoreGState();
}
