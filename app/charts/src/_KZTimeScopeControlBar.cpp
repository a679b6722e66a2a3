/*
 * Offers the time scopes as segments of a segmented control, which also holds the selection. The
 * constructor builds the segments, _didMakeControl connects them, and a change of segment is
 * passed on as this control's own value change.
 */
#include "_KZTimeScopeControlBar.h"

#include "QSUIFunctions.h"
#include "TKSegmentedControl.h"

_KZTimeScopeControlBar::_KZTimeScopeControlBar(const TKRect& frame, std::vector<int64_t> timeScopes)
    : KZTimeScopeControl(frame, std::move(timeScopes))
{
    setAutoresizesSubviews(true);
    setAutoresizingMask(TKViewAutoresizingFlexibleWidth);
    std::vector<std::string> titles;
    // Reads the list stored in the base class, because the parameter of the same name has been
    // moved from.
    for (int64_t scope : this->timeScopes()) {
        // A scope without a name still gets an empty title, which keeps segment and scope indexes
        // equal.
        titles.push_back(KZStringForTimeScope(scope).value_or(std::string()));
    }
    _segments = std::make_shared<TKSegmentedControl>(titles);
    if (!titles.empty()) _segments->setSelectedSegmentIndex(0);
}

void _KZTimeScopeControlBar::_didMakeControl()
{
    auto self = std::static_pointer_cast<_KZTimeScopeControlBar>(shared_from_this());
    _segments->addTarget(self, &_KZTimeScopeControlBar::_segmentValueChanged, TKControlEventValueChanged);
    addSubview(_segments);
}

TKSize _KZTimeScopeControlBar::sizeThatFits(TKSize size) const { return {size.width, 44}; }

void _KZTimeScopeControlBar::layoutSubviews()
{
    KZTimeScopeControl::layoutSubviews();
    const TKRect b = bounds();
    const double pixel = QSUIOnePixel();
    // The insets add up to 13 but sit one pixel low: with a pixel of 0.5 they are 7 and 6, leaving
    // 31 of a height of 44.
    const double top = 6.5 + pixel;
    const double bottom = 6.5 - pixel;
    _segments->setFrame(QSUIRectIntegralToScreenScale({{b.origin.x + 4, b.origin.y + top},
        {std::max(0.0, b.size.width - 8), std::max(0.0, b.size.height - top - bottom)}}));
}

KZTimeScope _KZTimeScopeControlBar::selectedTimeScope() const
{
    const int64_t index = _segments->selectedSegmentIndex();
    // A negative index, meaning no selection, counts as the first scope.
    return _timeScopeForIndex(index < 0 ? 0 : static_cast<size_t>(index));
}

void _KZTimeScopeControlBar::setSelectedTimeScope(KZTimeScope timeScope)
{
    _segments->setSelectedSegmentIndex(static_cast<int64_t>(_indexForTimeScope(timeScope)));
}

void _KZTimeScopeControlBar::_segmentValueChanged(const std::shared_ptr<TKControl>&)
{
    sendActionsForControlEvents(TKControlEventValueChanged);
}
