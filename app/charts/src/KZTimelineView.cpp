/*
 * Shows a time span that can be scrolled without end, using a scroll view only three views wide.
 * The anchor is the time at the centre of the view, and the content covers one and a half
 * timeframes on either side of it. Scrolling converts the offset into a new anchor, and near
 * either end the content is recentred around that anchor. A flag keeps the view's own offset
 * changes from being read as scrolling, and the delegate is told after each change.
 */
#include "KZTimelineView.h"

KZTimelineView::KZTimelineView(const TKRect& frame, const std::optional<BSDate>&, const std::optional<BSDate>&)
    : TKView(frame)
    , _scrollView(std::make_shared<TKScrollView>(bounds()))
{
    _listenForScrollViewUpdates = true;
    _timeframe = 1000;
    _scrollView->setShowsHorizontalScrollIndicator(false);
    _scrollView->setShowsVerticalScrollIndicator(false);
    _scrollView->setBounces(true);
    // The scroll view lives inside this view, so it never outlives its delegate.
    _scrollView->setUnownedDelegate(this);
    // Comes last because it resets the scroll view, which needs the timeframe set above.
    setAnchorDate(BSDate::now());
}

std::shared_ptr<KZTimelineView> KZTimelineView::create(
    const TKRect& frame, const std::optional<BSDate>& minDate, const std::optional<BSDate>& maxDate)
{
    auto view = std::make_shared<KZTimelineView>(frame, minDate, maxDate);
    view->addSubview(view->_scrollView);
    return view;
}

// Zooming in shortens the visible span: a timeframe of 1000 seconds at zoom scale 2 shows 500.
double KZTimelineView::_currentTimeFrame() const { return _timeframe / _scrollView->zoomScale(); }

BSDate KZTimelineView::startDate() const
{
    return BSDate::dateWithTimeIntervalSinceReferenceDate(_anchorTime - _currentTimeFrame() / 2);
}

BSDate KZTimelineView::endDate() const
{
    return BSDate::dateWithTimeIntervalSinceReferenceDate(_anchorTime + _currentTimeFrame() / 2);
}

void KZTimelineView::setAnchorDate(const BSDate& date)
{
    _anchorTime = date.timeIntervalSinceReferenceDate();
    _resetScrollView();
}

void KZTimelineView::setTimeframe(double timeframe)
{
    _timeframe = timeframe;
    _resetScrollView();
}

void KZTimelineView::layoutSubviews()
{
    TKView::layoutSubviews();
    // Setting the frame may move the offset and call back into scrollViewDidScroll. With the flag
    // down the anchor survives the resize, and the reset below recentres it for the new width.
    _listenForScrollViewUpdates = false;
    _scrollView->setFrame(bounds());
    _listenForScrollViewUpdates = true;
    _resetScrollView();
}

void KZTimelineView::scrollViewDidScroll(TKScrollView&)
{
    if (_listenForScrollViewUpdates) {
        _contentOffsetDidChange();
    }
}

void KZTimelineView::_contentOffsetDidChange()
{
    // The anchor is updated first, since a reset rebuilds both edges around it and would otherwise
    // jump back to the old time.
    _adjustAnchorTime();
    _resetScrollViewIfNecessary();
    _alertDelegateDidChange();
}

void KZTimelineView::_adjustAnchorTime()
{
    const double contentWidth = _scrollView->contentSize().width;
    // Before layout the content can have no width. The anchor then stays as it is and nothing is
    // divided by zero.
    if (contentWidth > 0) {
        // Takes the centre of the visible part as a fraction of the content. With a width of 100,
        // content of 300 and offset 150 the centre is at 200, or 2/3; edges of -1500 and 1500 then
        // give an anchor of 500.
        const double position = (_scrollView->contentOffset().x + _scrollView->bounds().size.width / 2) / contentWidth;
        _anchorTime = _leftEdge + position * (_rightEdge - _leftEdge);
    }
}

void KZTimelineView::_resetScrollViewIfNecessary()
{
    const double offset = _scrollView->contentOffset().x;
    const double contentWidth = _scrollView->contentSize().width;
    const double width = _scrollView->bounds().size.width;
    // Recentres within 10 points of either end, so a view 100 wide does so below offset 10 or
    // above 190.
    if (offset < 10 || contentWidth - width - offset < 10) {
        _resetScrollView();
    }
}

void KZTimelineView::_resetScrollView()
{
    // Three timeframes are spread over three view widths, so at zoom scale 1 one width shows one
    // timeframe. An offset of one width puts the anchor in the centre.
    _leftEdge = _anchorTime - 1.5 * _timeframe;
    _rightEdge = _anchorTime + 1.5 * _timeframe;
    const auto size = _scrollView->bounds().size;
    _scrollView->setContentSize({3 * size.width, size.height});
    // Moving the content back is not a scroll of the person's: the anchor stays as it is.
    const bool listening = _listenForScrollViewUpdates;
    _listenForScrollViewUpdates = false;
    _scrollView->setContentOffset({size.width, 0});
    _listenForScrollViewUpdates = listening;
    _alertDelegateDidReassessConstraints();
    _alertDelegateDidChange();
}

void KZTimelineView::_alertDelegateDidChange()
{
    if (const auto delegate = _delegate.lock()) {
        delegate->timelineViewDidUpdate(*this);
    }
}

void KZTimelineView::_alertDelegateDidReassessConstraints()
{
    if (const auto delegate = _delegate.lock()) {
        delegate->timelineViewDidReassessConstraints(*this);
    }
}
