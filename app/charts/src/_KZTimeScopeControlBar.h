/*
 * Declares the segmented form of the time scope control, in which a segment's index is the scope's
 * position in the list.
 */
#pragma once

#include "KZTimeScopeControl.h"

class TKSegmentedControl;

// One segment per scope, titled with the scope's name.
class _KZTimeScopeControlBar final : public KZTimeScopeControl {
public:
    _KZTimeScopeControlBar(const TKRect& frame, std::vector<int64_t> timeScopes);

    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    void layoutSubviews() override;
    [[nodiscard]] KZTimeScope selectedTimeScope() const override;
    void setSelectedTimeScope(KZTimeScope timeScope) override;

    [[nodiscard]] const std::shared_ptr<TKSegmentedControl>& segments() const { return _segments; }

protected:
    void _didMakeControl() override;

private:
    void _segmentValueChanged(const std::shared_ptr<TKControl>& sender);

    // Built in the constructor and added as a subview later. It is the only holder of the
    // selection, so no index is stored beside it.
    std::shared_ptr<TKSegmentedControl> _segments;
};
