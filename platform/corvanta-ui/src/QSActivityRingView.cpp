/*
 * Feeds a day's activity into one group of three rings and sizes that group to the view. A summary
 * becomes three completion values that the group stores and animates, while the base view does the
 * drawing. Changes of frame, bounds or inset go through _updateRingSize, which derives the ring
 * geometry from the bounds. Ring indexes 0, 1 and 2 stand for energy, exercise and stand, and the
 * constructor and setActivitySummary must agree on that order.
 */
#include "QSActivityRingView.h"

#include "QSCorvantaUIFrameworkBundle.h"
#include "QSMetricColors.h"

#include <algorithm>

namespace {

// Ring width and gap as parts of the outer diameter: three rings leave a third of the
// diameter open in the middle.
constexpr double QSRingThicknessRatio = 0.105;
// Across the diameter the rings take 2 * (3 * 0.105 + 2 * 0.012) = 0.678, so 0.322 of it stays
// open.
constexpr double QSRingSpacingRatio = 0.012;

} // namespace

QSActivityRingView::QSActivityRingView(const TKRect& frame)
    : QSRingsView({std::make_shared<QSRingGroupController>(3)}, 3)
    , _group(ringGroups().front())
{
    setFrame(frame);
    const QSMetricColorsRef colors[]
        = {QSMetricColors::energyColors(), QSMetricColors::briskColors(), QSMetricColors::sedentaryColors()};
    const char* glyphs[] = {"arrow_move", "arrow_exercise", "arrow_stand"};
    for (size_t ring = 0; ring < 3; ++ring) {
        _group->setTopColor(colors[ring]->gradientLightColor(), ring);
        _group->setBottomColor(colors[ring]->gradientDarkColor(), ring);
        _group->_setGlyphImage(QSCorvantaUIImageNamed(glyphs[ring]), ring);
        _group->setPercentage(QSRingPercentageValueNoRing, ring, false);
    }
    setOpaque(true);
    setBackgroundColor(_opaqueBackground);
}

void QSActivityRingView::setActivitySummary(const std::optional<QSActivitySummary>& summary, bool animated)
{
    _activitySummary = summary;
    const double percentages[] = {
        summary ? summary->activeEnergyCompletionPercentage() : QSRingPercentageValueNoRing,
        summary ? summary->exerciseTimeCompletionPercentage() : QSRingPercentageValueNoRing,
        summary ? summary->standHoursCompletionPercentage() : QSRingPercentageValueNoRing,
    };
    for (size_t ring = 0; ring < 3; ++ring) {
        _group->setPercentage(percentages[ring], ring, animated);
    }
    // The group has no link back to the view, and frames are started from drawRect, so this redraw
    // is what sets an animated change going.
    setNeedsDisplay();
}

void QSActivityRingView::_setRingInsetPercentage(double inset)
{
    _ringInset = std::clamp(inset, 0.0, 0.5);
    _updateRingSize();
}

void QSActivityRingView::_setActivityRingViewBackgroundTransparent(bool transparent)
{
    _transparent = transparent;
    setOpaque(!transparent);
    // The opaque colour stays in _opaqueBackground, so turning transparency off brings it back.
    setBackgroundColor(transparent ? TKColor::clearColor() : _opaqueBackground);
}

void QSActivityRingView::_setActivityRingViewBackgroundColor(TKColorRef color)
{
    if (!color) {
        color = TKColor::clearColor();
    }
    if (!_transparent) {
        _opaqueBackground = color;
    }
    setBackgroundColor(std::move(color));
}

void QSActivityRingView::setFrame(const TKRect& frame)
{
    QSRingsView::setFrame(frame);
    _updateRingSize();
}

void QSActivityRingView::setBounds(const TKRect& bounds)
{
    QSRingsView::setBounds(bounds);
    _updateRingSize();
}

void QSActivityRingView::_updateRingSize()
{
    if (!_group) {
        return; // the base class sets the frame before the group is made
    }
    const double side = std::min(bounds().size.width, bounds().size.height);
    // With a smaller side of 100 and an inset of 0.08 the diameter is 84, the ring width 8.82 and
    // the gap about 1.01. An inset of 0.5 gives 0, and then no ring is drawn.
    const double diameter = std::max(0.0, side * (1 - 2 * _ringInset));
    _group->setRingDiameter(diameter);
    _group->setRingThickness(diameter * QSRingThicknessRatio);
    _group->setRingInterspacing(diameter * QSRingSpacingRatio);
    setNeedsDisplay();
}
