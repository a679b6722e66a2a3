/*
 * Draws the ring groups as they stand at one moment and keeps redrawing while a change plays.
 * drawRect takes the time, then either draws the rings directly or shows a cached image of them,
 * and unless paused it ends by starting or stopping the display link. The link only asks for
 * another redraw, so the cycle ends with the first drawing that finds no change running. Groups do
 * not notify the view: whoever changes one must call setNeedsDisplay.
 */
#include "QSRingsView.h"

#include "BSClock.h"
#include "QSRingDrawing.h"
#include "TKDisplayLink.h"

#include <algorithm>
#include <cmath>
#include <limits>

QSRingsView::QSRingsView(std::vector<QSRingGroupControllerRef> ringGroups, size_t numberOfRingsPerGroup)
    : _ringGroups(std::move(ringGroups))
    , _numberOfRingsPerGroup(numberOfRingsPerGroup)
{
    setOpaque(false);
}

QSRingsView::~QSRingsView() { _stopFrames(); }

void QSRingsView::setPaused(bool paused)
{
    if (_paused == paused) {
        return;
    }
    _paused = paused;
    if (paused) {
        _stopFrames();
    }
    // Needed both ways: pausing jumps to the final values, and resuming needs a drawing to start
    // the frames again, as only drawRect does that.
    setNeedsDisplay();
}

TKPoint QSRingsView::centerOfRingGroupAtIndex(size_t index) const
{
    const TKRect area = bounds();
    // Three groups in a width of 300 get 100 each, with centres at 50, 150 and 250 from the left
    // edge.
    const double share
        = _ringGroups.empty() ? area.size.width : area.size.width / static_cast<double>(_ringGroups.size());
    return {area.origin.x + share * (static_cast<double>(index) + 0.5), area.origin.y + area.size.height / 2};
}

void QSRingsView::_drawRings(TKGraphicsContext& context, double now) const
{
    for (size_t groupIndex = 0; groupIndex < _ringGroups.size(); ++groupIndex) {
        const auto& group = _ringGroups[groupIndex];
        if (!group) {
            continue;
        }
        const TKPoint center = centerOfRingGroupAtIndex(groupIndex);
        const size_t rings = std::min(_numberOfRingsPerGroup, group->numberOfRings());
        for (size_t ring = 0; ring < rings; ++ring) {
            QSDrawActivityRing(context, center, group->_radiusOfRingAtIndex(ring), group->ringThickness(),
                group->_presentationPercentageOfRingAtIndex(ring, now), group->bottomColorOfRingAtIndex(ring),
                group->topColorOfRingAtIndex(ring), group->_glyphImageOfRingAtIndex(ring));
        }
    }
}

// The group's diameter and gap are covered by the radii. Colours and glyphs are compared by
// address, so an equal colour in a new object also leads to a new drawing.
QSRingsView::StillDrawing QSRingsView::_stillDrawing(double scale, double now) const
{
    const TKRect b = bounds();
    StillDrawing key;
    key.numbers = {b.origin.x, b.origin.y, b.size.width, b.size.height, scale};
    for (const auto& group : _ringGroups) {
        key.objects.push_back(group.get());
        if (!group) {
            continue;
        }
        const size_t rings = std::min(_numberOfRingsPerGroup, group->numberOfRings());
        key.numbers.push_back(group->ringThickness());
        for (size_t ring = 0; ring < rings; ++ring) {
            key.numbers.push_back(group->_radiusOfRingAtIndex(ring));
            key.numbers.push_back(group->_presentationPercentageOfRingAtIndex(ring, now));
            key.objects.push_back(group->bottomColorOfRingAtIndex(ring).get());
            key.objects.push_back(group->topColorOfRingAtIndex(ring).get());
            key.objects.push_back(group->_glyphImageOfRingAtIndex(ring).get());
        }
    }
    return key;
}

void QSRingsView::drawRect(const TKRect&)
{
    TKGraphicsContext* context = TKGraphicsGetCurrentContext();
    if (!context) {
        return;
    }
    // A paused view shows where every change ends.
    const double now = _paused ? std::numeric_limits<double>::infinity() : BSClock::monotonic();
    const bool animating = !_paused && std::any_of(_ringGroups.begin(), _ringGroups.end(), [&](const auto& group) {
        return group && group->_isAnimatingAtTime(now);
    });
    // The still image lies pixel for pixel on the target only under a whole-pixel translation.
    const TKAffineTransform ctm = context->getCTM();
    const double scale = context->scale();
    // At scale 2 a shift of 10.5 points is 21 pixels and passes, while 10.25 points is 20.5 pixels
    // and does not. A scaled or rotated context fails the first four tests.
    const bool onPixels = ctm.a == 1 && ctm.b == 0 && ctm.c == 0 && ctm.d == 1
        && std::nearbyint(ctm.tx * scale) == ctm.tx * scale && std::nearbyint(ctm.ty * scale) == ctm.ty * scale;
    if (animating || !onPixels) {
        _stillImage = nullptr;
        _drawRings(*context, now);
    } else {
        StillDrawing key = _stillDrawing(scale, now);
        if (!_stillImage || !(key == _stillKey)) {
            const TKRect b = bounds();
            _stillImage = TKGraphicsImageWithSize(b.size, false, scale, [&](TKGraphicsContext& still) {
                // The image starts at 0, 0 while the rings are placed in bounds coordinates, so
                // the origin is taken out here and put back by drawing into bounds().
                still.translateCTM(-b.origin.x, -b.origin.y);
                _drawRings(still, now);
            });
            _stillKey = std::move(key);
        }
        context->drawImage(_stillImage, bounds());
    }
    if (!_paused) {
        _startFramesIfAnimating(now);
    }
}

void QSRingsView::_startFramesIfAnimating(double now)
{
    const bool animating = std::any_of(_ringGroups.begin(), _ringGroups.end(),
        [&](const auto& group) { return group && group->_isAnimatingAtTime(now); });
    if (!animating) {
        _stopFrames();
        return;
    }
    if (_displayLink) {
        return;
    }
    // The link's callback holds the view weakly, so running frames do not keep it alive. The view
    // must be owned by a shared_ptr, or the lock fails and no redraw is asked for.
    std::weak_ptr<TKView> weakSelf = weak_from_this();
    _displayLink = TKDisplayLink::displayLinkWithTarget([weakSelf](TKDisplayLink&) {
        if (auto self = weakSelf.lock()) {
            self->setNeedsDisplay();
        }
    });
    _displayLink->addToRunLoop();
}

void QSRingsView::_stopFrames()
{
    if (_displayLink) {
        _displayLink->invalidate();
        _displayLink = nullptr;
    }
}
