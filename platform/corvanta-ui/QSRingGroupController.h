#pragma once

#include "TKColor.h"
#include "TKImage.h"

#include <cstddef>
#include <memory>
#include <vector>

// The percentage of a ring that shows no progress at all, only its dim track (and no glyph).
// Any other percentage is a fraction of the goal: 0 a dot at the ring's start, 1 one full
// turn, above 1 the ring runs on over itself.
inline constexpr double QSRingPercentageValueNoRing = -1.0;

// One set of concentric rings (move, exercise, stand): their size, and per ring the
// percentage and the two gradient colours. Ring 0 is the outermost. Animated changes run on
// BSClock's monotonic time; QSRingsView draws them.
class QSRingGroupController final {
public:
    explicit QSRingGroupController(size_t numberOfRings);

    [[nodiscard]] size_t numberOfRings() const { return _rings.size(); }

    // Outer diameter of ring 0, the width of every ring and the gap between two rings, in points.
    [[nodiscard]] double ringDiameter() const { return _ringDiameter; }
    void setRingDiameter(double diameter) { _ringDiameter = diameter; }
    [[nodiscard]] double ringThickness() const { return _ringThickness; }
    void setRingThickness(double thickness) { _ringThickness = thickness; }
    [[nodiscard]] double ringInterspacing() const { return _ringInterspacing; }
    void setRingInterspacing(double spacing) { _ringInterspacing = spacing; }

    // Out-of-range ring indexes are ignored (nothing for a getter).
    void setPercentage(double percentage, size_t ringIndex, bool animated);
    [[nodiscard]] double percentageOfRingAtIndex(size_t ringIndex) const;
    // The gradient runs from the bottom colour at the ring's start to the top colour at its end.
    void setTopColor(TKColorRef color, size_t ringIndex);
    void setBottomColor(TKColorRef color, size_t ringIndex);
    [[nodiscard]] TKColorRef topColorOfRingAtIndex(size_t ringIndex) const;
    [[nodiscard]] TKColorRef bottomColorOfRingAtIndex(size_t ringIndex) const;
    // A glyph drawn in black at the ring's start (a template image), or none.
    void _setGlyphImage(TKImageRef image, size_t ringIndex);
    [[nodiscard]] TKImageRef _glyphImageOfRingAtIndex(size_t ringIndex) const;

    // How long an animated change takes.
    [[nodiscard]] double animationDuration() const { return _animationDuration; }
    void setAnimationDuration(double seconds) { _animationDuration = seconds; }
    // The percentage on screen at monotonic time `now`: the model value unless a change is
    // still moving.
    [[nodiscard]] double _presentationPercentageOfRingAtIndex(size_t ringIndex, double now) const;
    [[nodiscard]] bool _isAnimatingAtTime(double now) const;

    // Centre-line radius of a ring.
    [[nodiscard]] double _radiusOfRingAtIndex(size_t ringIndex) const;

private:
    struct Ring {
        double percentage = QSRingPercentageValueNoRing;
        double fromPercentage = QSRingPercentageValueNoRing;
        double animationStart = 0;
        bool animating = false;
        TKColorRef topColor;
        TKColorRef bottomColor;
        TKImageRef glyph;
    };

    std::vector<Ring> _rings;
    double _ringDiameter = 100;
    double _ringThickness = 10;
    double _ringInterspacing = 2;
    double _animationDuration = 0.8;
};

using QSRingGroupControllerRef = std::shared_ptr<QSRingGroupController>;
