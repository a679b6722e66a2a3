#pragma once

#include "BSDate.h"
#include "TKGeometry.h"
#include "TKScrollView.h"
#include "TKView.h"

#include <memory>
#include <optional>

class KZTimelineView;

class KZTimelineViewDelegate {
public:
    virtual ~KZTimelineViewDelegate() = default;
    virtual void timelineViewDidUpdate(KZTimelineView& timelineView) = 0;
    virtual void timelineViewDidReassessConstraints(KZTimelineView& timelineView) = 0;
};

// A horizontally scrolling strip whose scroll position moves an anchor time: the middle third of
// its content is on screen, and it re-centres whenever a scroll comes near either end.
class KZTimelineView final : public TKView, public TKScrollViewDelegate {
public:
    // The two dates are not kept. There is no other initialiser; build through `create`, which
    // adds the scroll view once the view is shared.
    KZTimelineView(const TKRect& frame, const std::optional<BSDate>& minDate, const std::optional<BSDate>& maxDate);
    [[nodiscard]] static std::shared_ptr<KZTimelineView> create(
        const TKRect& frame, const std::optional<BSDate>& minDate, const std::optional<BSDate>& maxDate);

    [[nodiscard]] std::shared_ptr<KZTimelineViewDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<KZTimelineViewDelegate>& delegate) { _delegate = delegate; }
    // Nothing sets them.
    [[nodiscard]] std::optional<BSDate> minDate() const { return _minDate; }
    [[nodiscard]] std::optional<BSDate> maxDate() const { return _maxDate; }
    // Seconds in one view width at zoom scale 1.
    [[nodiscard]] double timeframe() const { return _timeframe; }
    void setTimeframe(double timeframe);
    // Seconds since the reference date at the centre of the visible area.
    [[nodiscard]] double anchorTime() const { return _anchorTime; }
    void setAnchorTime(double anchorTime) { _anchorTime = anchorTime; }
    void setAnchorDate(const BSDate& date);
    [[nodiscard]] BSDate startDate() const;
    [[nodiscard]] BSDate endDate() const;
    [[nodiscard]] BSDate leftEdge() const { return BSDate::dateWithTimeIntervalSinceReferenceDate(_leftEdge); }
    [[nodiscard]] BSDate rightEdge() const { return BSDate::dateWithTimeIntervalSinceReferenceDate(_rightEdge); }
    [[nodiscard]] const std::shared_ptr<TKScrollView>& scrollView() const { return _scrollView; }

    void layoutSubviews() override;
    void scrollViewDidScroll(TKScrollView& scrollView) override;

    [[nodiscard]] double _currentTimeFrame() const;

private:
    void _contentOffsetDidChange();
    void _adjustAnchorTime();
    void _resetScrollViewIfNecessary();
    void _resetScrollView();
    void _alertDelegateDidChange();
    void _alertDelegateDidReassessConstraints();

    std::shared_ptr<TKScrollView> _scrollView;
    double _leftEdge = 0;
    double _rightEdge = 0;
    bool _listenForScrollViewUpdates = true;
    std::weak_ptr<KZTimelineViewDelegate> _delegate;
    std::optional<BSDate> _minDate;
    std::optional<BSDate> _maxDate;
    double _timeframe = 1000;
    double _anchorTime = 0;
};
