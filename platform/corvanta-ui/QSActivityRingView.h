#pragma once

#include "QSActivitySummary.h"
#include "QSRingsView.h"

#include <optional>

// A day's activity as three concentric rings: move (outermost), exercise and stand, each
// filled to its value over its goal, with its glyph at the start. Without a summary the rings
// show their tracks only. Opaque black unless told otherwise. It is a rings view of its one
// ring group, sized to its bounds.
class QSActivityRingView : public QSRingsView {
public:
    explicit QSActivityRingView(const TKRect& frame = TKRectZero);

    [[nodiscard]] const std::optional<QSActivitySummary>& activitySummary() const { return _activitySummary; }
    void setActivitySummary(const std::optional<QSActivitySummary>& summary, bool animated);

    // The part of the smaller side left free around the rings on each side (0 to 0.5).
    void _setRingInsetPercentage(double inset);
    [[nodiscard]] double _ringInsetPercentage() const { return _ringInset; }
    void _setActivityRingViewBackgroundTransparent(bool transparent);
    void _setActivityRingViewBackgroundColor(TKColorRef color);

    [[nodiscard]] const QSRingGroupControllerRef& _ringGroup() const { return _group; }

    void setFrame(const TKRect& frame) override;
    void setBounds(const TKRect& bounds) override;

private:
    void _updateRingSize();

    std::optional<QSActivitySummary> _activitySummary;
    QSRingGroupControllerRef _group;
    double _ringInset = 0.08;
    bool _transparent = false;
    TKColorRef _opaqueBackground = TKColor::blackColor();
};

using QSActivityRingViewRef = std::shared_ptr<QSActivityRingView>;
