/*
 * Holds the target value, colours and timing of each ring and computes what to show at a given
 * moment. setPercentage stores the target at once and notes where and when the change began.
 * Nothing ticks here: the value in between is worked out when a caller asks with a time. The
 * animating flag stays set after a change has run out, since elapsed time decides whether it is
 * over.
 */
#include "QSRingGroupController.h"

#include "BSClock.h"
#include "TKView.h"

#include <algorithm>

QSRingGroupController::QSRingGroupController(size_t numberOfRings)
    : _rings(numberOfRings)
{
    for (auto& ring : _rings) {
        ring.topColor = TKColor::whiteColor();
        ring.bottomColor = TKColor::lightGrayColor();
    }
}

void QSRingGroupController::setPercentage(double percentage, size_t ringIndex, bool animated)
{
    if (ringIndex >= _rings.size()) {
        return;
    }
    Ring& ring = _rings[ringIndex];
    // The same moment serves to read the old change and to start the new one, and the read must
    // come before the fields below are overwritten.
    const double now = BSClock::monotonic();
    // A change starts from what is on screen, so that a change during a change does not jump.
    const double shown = _presentationPercentageOfRingAtIndex(ringIndex, now);
    // QSRingPercentageValueNoRing is a marker, not an amount, so a change to it happens at once,
    // and a change from it starts at 0, the dot at the ring's start.
    ring.animating = animated && percentage != QSRingPercentageValueNoRing && shown != percentage
        && TKView::areAnimationsEnabled();
    ring.fromPercentage = shown == QSRingPercentageValueNoRing ? 0 : shown;
    ring.animationStart = now;
    ring.percentage = percentage;
}

double QSRingGroupController::percentageOfRingAtIndex(size_t ringIndex) const
{
    return ringIndex < _rings.size() ? _rings[ringIndex].percentage : QSRingPercentageValueNoRing;
}

void QSRingGroupController::setTopColor(TKColorRef color, size_t ringIndex)
{
    // A null colour is ignored and the current one stays, since QSDrawActivityRing draws nothing
    // for a ring that lacks a colour.
    if (ringIndex < _rings.size() && color) {
        _rings[ringIndex].topColor = std::move(color);
    }
}

void QSRingGroupController::setBottomColor(TKColorRef color, size_t ringIndex)
{
    if (ringIndex < _rings.size() && color) {
        _rings[ringIndex].bottomColor = std::move(color);
    }
}

TKColorRef QSRingGroupController::topColorOfRingAtIndex(size_t ringIndex) const
{
    return ringIndex < _rings.size() ? _rings[ringIndex].topColor : nullptr;
}

TKColorRef QSRingGroupController::bottomColorOfRingAtIndex(size_t ringIndex) const
{
    return ringIndex < _rings.size() ? _rings[ringIndex].bottomColor : nullptr;
}

void QSRingGroupController::_setGlyphImage(TKImageRef image, size_t ringIndex)
{
    if (ringIndex < _rings.size()) {
        _rings[ringIndex].glyph = image ? image->imageWithRenderingMode(TKImageRenderingModeAlwaysTemplate) : nullptr;
    }
}

TKImageRef QSRingGroupController::_glyphImageOfRingAtIndex(size_t ringIndex) const
{
    return ringIndex < _rings.size() ? _rings[ringIndex].glyph : nullptr;
}

double QSRingGroupController::_presentationPercentageOfRingAtIndex(size_t ringIndex, double now) const
{
    if (ringIndex >= _rings.size()) {
        return QSRingPercentageValueNoRing;
    }
    const Ring& ring = _rings[ringIndex];
    if (!ring.animating || _animationDuration <= 0 || !TKView::areAnimationsEnabled()) {
        return ring.percentage;
    }
    // An infinite `now`, as a paused QSRingsView passes, clamps to 1 and yields the final value.
    const double progress = std::clamp((now - ring.animationStart) / _animationDuration, 0.0, 1.0);
    if (progress >= 1) {
        return ring.percentage;
    }
    // Ease out: quick at first, settling at the end as a ring that winds up.
    const double eased = 1 - (1 - progress) * (1 - progress) * (1 - progress);
    // Going from 0 to 0.8 in 0.8 seconds, after 0.4 seconds progress is 0.5, eased is 0.875 and
    // the result is 0.7.
    return ring.fromPercentage + (ring.percentage - ring.fromPercentage) * eased;
}

bool QSRingGroupController::_isAnimatingAtTime(double now) const
{
    if (!TKView::areAnimationsEnabled()) {
        return false;
    }
    return std::any_of(_rings.begin(), _rings.end(),
        [&](const Ring& ring) { return ring.animating && now < ring.animationStart + _animationDuration; });
}

double QSRingGroupController::_radiusOfRingAtIndex(size_t ringIndex) const
{
    // With the default sizes 100, 10 and 2 the radii are 45, 33 and 21. A ring that no longer fits
    // gets 0 and is not drawn.
    const double step = _ringThickness + _ringInterspacing;
    return std::max(0.0, _ringDiameter / 2 - _ringThickness / 2 - step * static_cast<double>(ringIndex));
}
