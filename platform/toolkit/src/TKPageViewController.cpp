/*
 * Shows one page at a time in a paging scroll view three pages long, with the current page in the
 * middle slot and the data source's neighbours on either side. A drag places the neighbours,
 * lifting the finger announces the page it is heading for, and once the scroll view rests, _settle
 * makes the page it stopped on current, moves it to the middle and asks for new neighbours.
 * setViewControllers makes the same change from code, with or without a slide. The insets depend
 * on which neighbours exist, so _updateReach has to run after _before or _after changes.
 */
#include "TKPageViewController.h"

#include "TKScreen.h"

#include <cmath>
#include <stdexcept>

// Passes the scroll view's drag events on to the controller. The controller owns its handler
// through _handler, so the reference back is weak; a strong one would keep both alive for good.
// Once the controller is gone the callbacks do nothing.
class TKPageViewController::ScrollHandler final : public TKScrollViewDelegate {
public:
    explicit ScrollHandler(std::weak_ptr<TKPageViewController> owner)
        : _owner(std::move(owner))
    {
    }
    void scrollViewWillBeginDragging(TKScrollView&) override
    {
        // Neighbours enter the view tree only now, so the view of a page nobody drags towards need
        // not be loaded.
        if (auto o = _owner.lock()) {
            if (o->_before) o->_place(o->_before, SlotBefore);
            if (o->_after) o->_place(o->_after, SlotAfter);
        }
    }
    void scrollViewWillEndDragging(TKScrollView&, TKPoint, TKPoint* target) override
    {
        if (auto o = _owner.lock()) o->_willEndDragging(*target);
    }
    void scrollViewDidEndDragging(TKScrollView&, bool decelerate) override
    {
        // While the scroll view still coasts, its position is not final;
        // scrollViewDidEndDecelerating settles the page instead.
        if (decelerate) return;
        if (auto o = _owner.lock()) o->_settle();
    }
    void scrollViewDidEndDecelerating(TKScrollView&) override
    {
        if (auto o = _owner.lock()) o->_settle();
    }

private:
    std::weak_ptr<TKPageViewController> _owner;
};

TKPageViewController::TKPageViewController(
    TKPageViewControllerTransitionStyle style, TKPageViewControllerNavigationOrientation orientation)
    : _style(style)
    , _orientation(orientation)
{
}

TKPageViewController::~TKPageViewController() = default;

void TKPageViewController::loadView()
{
    auto v = std::make_shared<TKView>(TKScreen::mainScreen()->bounds());
    v->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleHeight);
    setView(v);
    _scroll = TKView::make<TKScrollView>(v->bounds());
    _scroll->setPagingEnabled(true);
    _scroll->setShowsHorizontalScrollIndicator(false);
    _scroll->setShowsVerticalScrollIndicator(false);
    _scroll->setScrollsToTop(false);
    // shared_from_this requires that a shared_ptr already owns the controller when its view loads.
    _handler = std::make_shared<ScrollHandler>(std::static_pointer_cast<TKPageViewController>(shared_from_this()));
    _scroll->setDelegate(_handler);
    v->addSubview(_scroll);
    // Controllers set before the view existed were only adopted as children, since _place does
    // nothing without _scroll. Their page gets its frame and superview here.
    if (!_viewControllers.empty()) _place(_viewControllers.front(), SlotCurrent);
    _prepareNeighbours();
}

std::vector<std::shared_ptr<TKViewController>> TKPageViewController::_visibleChildren() const
{
    // Neighbours placed for a drag are children too, but only the current page is reported.
    return _viewControllers;
}

TKRect TKPageViewController::_slotFrame(int slot) const
{
    // Before loadView has run there is no page size, and every slot collapses to an empty frame at
    // the origin.
    TKSize size = _scroll ? _scroll->bounds().size : TKSizeZero;
    if (_orientation == TKPageViewControllerNavigationOrientationHorizontal) return {{slot * size.width, 0}, size};
    return {{0, slot * size.height}, size};
}

TKPoint TKPageViewController::_slotOffset(int slot) const { return _slotFrame(slot).origin; }

// Puts a page into a slot, adopting the controller first if it has another parent or none. Calling
// it again for a placed page just renews the frame, which is how _settle and layout move pages
// around.
void TKPageViewController::_place(const std::shared_ptr<TKViewController>& controller, int slot)
{
    if (!controller || !_scroll) return;
    auto self = shared_from_this();
    if (controller->parentViewController() != self) {
        addChildViewController(controller);
        controller->didMoveToParentViewController(self);
    }
    auto v = controller->view();
    // The frame comes from the slot alone, so a resize of the scroll view must not stretch or
    // shift the page as well.
    v->setAutoresizingMask(TKViewAutoresizingNone);
    v->setFrame(_slotFrame(slot));
    if (v->superview() != _scroll) _scroll->addSubview(v);
}

// Undoes _place: takes the view out of the scroll view and ends the parent relation. Each half is
// checked by itself, because a neighbour that was fetched but not dragged to has neither.
void TKPageViewController::_unplace(const std::shared_ptr<TKViewController>& controller)
{
    if (!controller) return;
    // viewIfLoaded avoids loading a view just to remove it.
    if (auto v = controller->viewIfLoaded(); v && v->superview() == _scroll) v->removeFromSuperview();
    if (controller->parentViewController().get() == this) {
        controller->willMoveToParentViewController(nullptr);
        controller->removeFromParentViewController();
    }
}

void TKPageViewController::_updateReach()
{
    if (!_scroll) return;
    TKSize size = _scroll->bounds().size;
    bool horizontal = _orientation == TKPageViewControllerNavigationOrientationHorizontal;
    // The slots of missing neighbours lie outside the insets: a drag cannot reach them.
    TKFloat length = horizontal ? size.width : size.height;
    TKFloat lead = _before ? 0 : -length, trail = _after ? 0 : -length;
    _scroll->setContentSize(horizontal ? TKSize{3 * size.width, size.height} : TKSize{size.width, 3 * size.height});
    // With pages 320 wide and no neighbours, the content is 960 wide and both insets are -320, so
    // the lowest and the highest offset are both 320: the middle slot.
    _scroll->setContentInset(horizontal ? TKEdgeInsets{0, lead, 0, trail} : TKEdgeInsets{lead, 0, trail, 0});
}

// Drops the old neighbours and asks the data source for those of the current page. They are only
// remembered here; the next drag places them.
void TKPageViewController::_prepareNeighbours()
{
    for (auto* n : {&_before, &_after}) {
        // A neighbour that has just become the current page keeps its view and parent; only the
        // extra reference goes.
        if (*n && (_viewControllers.empty() || *n != _viewControllers.front())) _unplace(*n);
        n->reset();
    }
    auto ds = dataSource();
    if (ds && !_viewControllers.empty()) {
        _before = ds->viewControllerBeforeViewController(*this, _viewControllers.front());
        _after = ds->viewControllerAfterViewController(*this, _viewControllers.front());
    }
    _updateReach();
    // Setting the offset during a drag or while coasting would pull the page from under the
    // finger, so centring is left out until the scroll view is at rest.
    if (_scroll && !_scroll->isDecelerating() && !_scroll->isDragging())
        _scroll->setContentOffset(_slotOffset(SlotCurrent));
}

void TKPageViewController::_viewDidLayout()
{
    if (!_scroll) return;
    _scroll->setFrame(view()->bounds());
    _updateReach();
    // Only the current page is moved to the new size. Neighbours get their new frames when the
    // next drag places them.
    if (!_viewControllers.empty()) _place(_viewControllers.front(), SlotCurrent);
    if (!_scroll->isDecelerating() && !_scroll->isDragging()) _scroll->setContentOffset(_slotOffset(SlotCurrent));
}

// Works out from the predicted resting point which page the drag is heading for and tells the
// delegate. A target on the current page, or on a side without a neighbour, announces nothing.
void TKPageViewController::_willEndDragging(TKPoint target)
{
    TKSize size = _scroll->bounds().size;
    bool horizontal = _orientation == TKPageViewControllerNavigationOrientationHorizontal;
    TKFloat length = horizontal ? size.width : size.height;
    if (length <= 0) return;
    int slot = static_cast<int>(std::lround((horizontal ? target.x : target.y) / length));
    auto pending = slot == SlotBefore ? _before : slot == SlotAfter ? _after : nullptr;
    if (!pending) return;
    // Remembered so that _settle reports an end to this announcement even if the scroll view comes
    // to rest on the old page again.
    _transitionAnnounced = true;
    if (auto d = delegate()) d->willTransitionToViewControllers(*this, {pending});
}

// Commits the page the scroll view stopped on. The slot is the offset in page lengths, rounded: at
// width 320 an offset of 500 is 1.56 pages and gives 2. A slot without a neighbour falls back to
// the old page.
void TKPageViewController::_settle()
{
    if (_viewControllers.empty()) return;
    TKSize size = _scroll->bounds().size;
    bool horizontal = _orientation == TKPageViewControllerNavigationOrientationHorizontal;
    TKFloat length = horizontal ? size.width : size.height;
    TKPoint offset = _scroll->contentOffset();
    int slot = length > 0 ? static_cast<int>(std::lround((horizontal ? offset.x : offset.y) / length)) : SlotCurrent;
    auto old = _viewControllers.front();
    auto next = slot == SlotBefore && _before ? _before : slot == SlotAfter && _after ? _after : old;
    // Read and cleared before any callback runs, so one announcement is reported once.
    bool announced = _transitionAnnounced;
    _transitionAnnounced = false;
    if (next != old) {
        // Asked once, so that the begin and end calls below stay paired even if visibility changes
        // in between.
        bool visible = _isVisible();
        if (visible) {
            old->_beginAppearanceTransition(false, true);
            next->_beginAppearanceTransition(true, true);
        }
        // The new page must be current before _prepareNeighbours runs, which asks for neighbours
        // of the front controller and spares it from removal.
        _viewControllers = {next};
        _unplace(old);
        if (next == _before) _before.reset();
        if (next == _after) _after.reset();
        _place(next, SlotCurrent);
        if (visible) {
            old->_endAppearanceTransition();
            next->_endAppearanceTransition();
        }
    }
    _prepareNeighbours();
    // The last argument tells the delegate whether the page really changed; it is false when an
    // announced transition fell back to the old page.
    if (announced || next != old) {
        if (auto d = delegate()) d->didFinishAnimating(*this, true, {old}, next != old);
    }
}

// Shows the first of the given controllers and ignores the rest. The direction matters only for an
// animated change, where it picks the side the new page slides in from.
void TKPageViewController::setViewControllers(const std::vector<std::shared_ptr<TKViewController>>& controllers,
    TKPageViewControllerNavigationDirection direction, bool animated, std::function<void(bool)> completion)
{
    if (controllers.empty()) throw std::invalid_argument("a page view controller needs a view controller to show");
    auto next = controllers.front();
    // With no view or no earlier page there is nothing to slide from, so the page is set at once
    // and completion gets true even when animation was asked for.
    if (!isViewLoaded() || _viewControllers.empty() || !_scroll) {
        auto old = _viewControllers.empty() ? nullptr : _viewControllers.front();
        if (old && old != next) _unplace(old);
        _viewControllers = {next};
        auto self = shared_from_this();
        if (next->parentViewController() != self) {
            addChildViewController(next);
            next->didMoveToParentViewController(self);
        }
        if (_scroll) {
            _place(next, SlotCurrent);
            if (_isVisible()) {
                next->_beginAppearanceTransition(true, false);
                next->_endAppearanceTransition();
            }
        }
        if (isViewLoaded()) _prepareNeighbours();
        if (completion) completion(true);
        return;
    }
    auto old = _viewControllers.front();
    if (old == next) {
        // The page stays, but its neighbours are fetched again, which picks up changes in the data
        // source.
        _prepareNeighbours();
        if (completion) completion(true);
        return;
    }
    bool visible = _isVisible();
    for (auto* n : {&_before, &_after}) {
        // If the requested page is already a neighbour it stays in the view tree, ready to be
        // moved into its slot.
        if (*n && *n != next) _unplace(*n);
        n->reset();
    }
    int slot = direction == TKPageViewControllerNavigationDirectionForward ? SlotAfter : SlotBefore;
    if (visible) {
        old->_beginAppearanceTransition(false, animated);
        next->_beginAppearanceTransition(true, animated);
    }
    // Shared end of the animated and the immediate path. It moves the page from the side slot to
    // the middle, and _prepareNeighbours then restores the insets and centres the offset to match.
    auto finish = [this, old, next, visible, completion](bool finished) {
        _viewControllers = {next};
        _unplace(old);
        _place(next, SlotCurrent);
        if (visible) {
            old->_endAppearanceTransition();
            next->_endAppearanceTransition();
        }
        _prepareNeighbours();
        if (completion) completion(finished);
    };
    if (animated && TKView::areAnimationsEnabled()) {
        _place(next, slot);
        _scroll->setContentInset({}); // both sides reachable while it slides
        std::weak_ptr<TKPageViewController> weak = std::static_pointer_cast<TKPageViewController>(shared_from_this());
        TKPoint target = _slotOffset(slot);
        TKView::animateWithDuration(
            0.3, [&] { _scroll->setContentOffset(target); },
            [weak, finish](bool finished) {
                // finish holds a bare this, so the weak reference is checked first. If the
                // controller has gone, the caller's completion does not run either.
                if (weak.lock()) finish(finished);
            });
    } else {
        finish(true);
    }
}
