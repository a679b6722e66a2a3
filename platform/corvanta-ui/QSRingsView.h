#pragma once

#include "QSRingGroupController.h"
#include "TKImage.h"
#include "TKView.h"

#include <memory>
#include <vector>

class TKDisplayLink;
class TKGraphicsContext;

// Draws ring groups side by side, each centred in its share of the width and in the height.
// While not paused, animated changes of a group play: the view redraws itself every frame
// until they end. A paused view draws the groups' final values and only when asked to
// (setNeedsDisplay), for views that show many rings at once.
class QSRingsView : public TKView {
public:
    QSRingsView(std::vector<QSRingGroupControllerRef> ringGroups, size_t numberOfRingsPerGroup);
    ~QSRingsView() override;

    [[nodiscard]] const std::vector<QSRingGroupControllerRef>& ringGroups() const { return _ringGroups; }
    [[nodiscard]] size_t numberOfRingsPerGroup() const { return _numberOfRingsPerGroup; }
    [[nodiscard]] bool isPaused() const { return _paused; }
    void setPaused(bool paused);

    // Where group `index` is centred, in the view's coordinates.
    [[nodiscard]] TKPoint centerOfRingGroupAtIndex(size_t index) const;

    void drawRect(const TKRect& rect) override;

protected:
    [[nodiscard]] bool _drawsContent() const override { return true; }

private:
    // What a still drawing depends on: size, scale and every ring's geometry, value, colours
    // and glyph.
    struct StillDrawing {
        std::vector<double> numbers;
        std::vector<const void*> objects;
        bool operator==(const StillDrawing&) const = default;
    };
    void _drawRings(TKGraphicsContext& context, double now) const;
    [[nodiscard]] StillDrawing _stillDrawing(double scale, double now) const;
    void _startFramesIfAnimating(double now);
    void _stopFrames();

    std::vector<QSRingGroupControllerRef> _ringGroups;
    size_t _numberOfRingsPerGroup;
    bool _paused = false;
    std::shared_ptr<TKDisplayLink> _displayLink;
    // Rings that do not move are drawn once and shown as an image until something changes (a
    // table redraws every visible cell each frame).
    StillDrawing _stillKey;
    TKImageRef _stillImage;
};

using QSRingsViewRef = std::shared_ptr<QSRingsView>;
