/*
 * Keeps a stack of view controllers and shows the last one's view beneath a navigation bar. Each
 * method that changes the stack edits `_stack` first; with the view loaded it then calls
 * `_syncBar` to give the bar the new items and, if the top has changed, `_transition` to swap the
 * views. Before the view is loaded only the stack and the parent links change, and `loadView`
 * builds the rest from them. Controllers taken off a loaded stack stay children until the
 * transition's `finish` has run.
 */
#include "TKNavigationController.h"

#include "DQQueue.h"
#include "TKNavigationItem.h"
#include "TKScreen.h"
#include "TKTabBarController.h"

#include <algorithm>

namespace {
constexpr double kPushDuration = 0.35;
}

TKNavigationController::TKNavigationController()
{
    _navigationBar = std::make_shared<TKNavigationBar>();
    _navigationBar->_setExtendsUnderStatusBar(true);
}

TKNavigationController::TKNavigationController(const std::shared_ptr<TKViewController>& root)
    : TKNavigationController()
{
    // Only stored here: a constructor has no shared reference to give a child as its parent, so
    // `_adoptChildren` does that later.
    if (root) _stack.push_back(root);
}

std::shared_ptr<TKViewController> TKNavigationController::topViewController() const
{
    return _stack.empty() ? nullptr : _stack.back();
}

std::shared_ptr<TKViewController> TKNavigationController::visibleViewController() const
{
    auto top = topViewController();
    if (auto presented = presentedViewController()) return presented;
    return top;
}

void TKNavigationController::loadView()
{
    auto v = std::make_shared<TKView>(TKScreen::mainScreen()->bounds());
    v->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleHeight);
    v->setBackgroundColor(TKColor::whiteColor());
    setView(v);
    _adoptChildren();
    // The bar goes in before the top view, which is placed relative to it and must lie beneath it.
    v->addSubview(_navigationBar);
    // Weak because this controller owns the bar and the bar owns the action.
    std::weak_ptr<TKNavigationController> weak = std::static_pointer_cast<TKNavigationController>(shared_from_this());
    _navigationBar->_setBackAction([weak] {
        if (auto nav = weak.lock()) nav->popViewControllerAnimated(true);
    });
    if (auto top = topViewController()) {
        auto topView = top->view();
        v->insertSubviewBelow(topView, _navigationBar);
    }
    _syncBar();
}

void TKNavigationController::_adoptChildren()
{
    // Controllers handed to the initialiser, before a shared reference to this one existed.
    if (weak_from_this().expired()) return;
    for (auto& vc : _stack) {
        // Skips those already adopted, so this can run after each change to the stack.
        if (vc->parentViewController().get() != this) {
            addChildViewController(vc);
            vc->didMoveToParentViewController(shared_from_this());
        }
    }
}

void TKNavigationController::setTitle(const std::string& title) { TKViewController::setTitle(title); }

TKRect TKNavigationController::_contentFrame() const
{
    auto v = viewIfLoaded();
    // Uses `viewIfLoaded` throughout, so asking for the frame does not load the view; the answer
    // is then a zero rect.
    if (!v) return TKRectZero;
    TKRect b = v->bounds();
    double top = _barHidden ? 0 : TKNavigationBar::kStatusBarHeight + TKNavigationBar::kContentHeight;
    return {{0, top}, {b.size.width, std::max(0.0, b.size.height - top)}};
}

void TKNavigationController::_viewDidLayout()
{
    auto v = viewIfLoaded();
    if (!v) return;
    TKRect b = v->bounds();
    _navigationBar->setHidden(_barHidden);
    _navigationBar->setFrame(
        {{0, 0}, {b.size.width, TKNavigationBar::kStatusBarHeight + TKNavigationBar::kContentHeight}});
    // While a transition runs, the animation owns the top view's position, and setting its frame
    // here would break the slide. `finish` asks for another layout afterwards.
    if (_transitioning) return;
    if (auto top = topViewController(); top && top->isViewLoaded()) top->view()->setFrame(_contentFrame());
}

void TKNavigationController::_syncBar()
{
    std::vector<TKNavigationItemRef> items;
    for (auto& vc : _stack) items.push_back(vc->navigationItem());
    _navigationBar->setItems(items);
}

void TKNavigationController::_itemsChanged() { _syncBar(); }

void TKNavigationController::setNavigationBarHidden(bool hidden, bool animated)
{
    if (hidden == _barHidden) return;
    _barHidden = hidden;
    if (auto v = viewIfLoaded()) {
        if (animated && TKView::areAnimationsEnabled()) {
            auto bar = _navigationBar;
            TKView::animateWithDuration(0.2, [&] {
                v->setNeedsLayout();
                // The layout has to happen inside the block for the new frames to be animated;
                // left for later, they would jump.
                v->layoutIfNeeded();
            });
        } else {
            v->setNeedsLayout();
        }
    }
}

void TKNavigationController::setViewControllers(
    const std::vector<std::shared_ptr<TKViewController>>& controllers, bool animated)
{
    auto old = topViewController();
    std::vector<std::shared_ptr<TKViewController>> removed;
    // Going from A, B, C to A, C removes B but keeps C on top, so B is detached at once without a
    // transition. Going to A, B removes C and changes the top, so C is detached in `finish`.
    for (auto& vc : _stack)
        if (std::find(controllers.begin(), controllers.end(), vc) == controllers.end()) removed.push_back(vc);
    _stack = controllers;
    _adoptChildren();
    if (!isViewLoaded()) {
        for (auto& vc : removed) vc->removeFromParentViewController();
        return;
    }
    _syncBar();
    auto top = topViewController();
    if (top != old)
        _transition(old, top, animated, true, removed);
    else
        for (auto& vc : removed) vc->removeFromParentViewController();
}

void TKNavigationController::pushViewController(const std::shared_ptr<TKViewController>& controller, bool animated)
{
    // A controller can be on the stack only once; pushing null or one already there does nothing.
    if (!controller || std::find(_stack.begin(), _stack.end(), controller) != _stack.end()) return;
    auto old = topViewController();
    _stack.push_back(controller);
    _adoptChildren();
    if (!isViewLoaded()) return;
    _syncBar();
    _transition(old, controller, animated, true, {});
}

std::shared_ptr<TKViewController> TKNavigationController::popViewControllerAnimated(bool animated)
{
    // The root cannot be popped: with fewer than two controllers this returns null.
    if (_stack.size() < 2) return nullptr;
    auto popped = _stack.back();
    _stack.pop_back();
    if (!isViewLoaded()) {
        popped->removeFromParentViewController();
        return popped;
    }
    _syncBar();
    _transition(popped, topViewController(), animated, false, {popped});
    return popped;
}

std::vector<std::shared_ptr<TKViewController>> TKNavigationController::popToRootViewControllerAnimated(bool animated)
{
    if (_stack.size() < 2) return {};
    // The reference into `_stack` stays good during the call, since the erase there starts after
    // the first element.
    return popToViewController(_stack.front(), animated);
}

std::vector<std::shared_ptr<TKViewController>> TKNavigationController::popToViewController(
    const std::shared_ptr<TKViewController>& controller, bool animated)
{
    auto it = std::find(_stack.begin(), _stack.end(), controller);
    // Nothing to pop if the controller is not on the stack or is already on top. With A, B, C, D
    // and B given, C and D are returned in that order and D is the one that slides out.
    if (it == _stack.end() || it + 1 == _stack.end()) return {};
    std::vector<std::shared_ptr<TKViewController>> popped(it + 1, _stack.end());
    auto old = topViewController();
    _stack.erase(it + 1, _stack.end());
    if (!isViewLoaded()) {
        for (auto& vc : popped) vc->removeFromParentViewController();
        return popped;
    }
    _syncBar();
    _transition(old, controller, animated, false, popped);
    return popped;
}

void TKNavigationController::_transition(const std::shared_ptr<TKViewController>& from,
    const std::shared_ptr<TKViewController>& to, bool animated, bool forward,
    std::vector<std::shared_ptr<TKViewController>> removed)
{
    auto self = std::static_pointer_cast<TKNavigationController>(shared_from_this());
    auto container = view();
    // Read once and captured, so that the begin and end appearance calls stay paired even if the
    // visibility changes in between.
    bool onScreen = _isVisible() || container->window() != nullptr;
    if (auto d = delegate()) d->willShowViewController(*this, to, animated);
    TKRect content = _contentFrame();
    auto toView = to ? to->view() : nullptr;
    if (toView) {
        toView->setFrame(content);
        container->insertSubviewBelow(toView, _navigationBar);
    }
    if (onScreen) {
        if (from) from->_beginAppearanceTransition(false, animated);
        if (to) to->_beginAppearanceTransition(true, animated);
    }
    // Copies the pointers and holds `self`, so the controllers live until the end even when the
    // stack no longer has them. The old view leaves the hierarchy first, then the appearance calls
    // end, then the removed controllers lose their parent, and the delegate hears last.
    auto finish = [self, from, to, removed, onScreen, animated](bool) {
        self->_transitioning = false;
        if (from && from != to) {
            if (auto v = from->viewIfLoaded()) {
                v->removeFromSuperview();
                TKView::performWithoutAnimation([&] { v->setTransform(TKAffineTransformIdentity); });
            }
        }
        if (onScreen) {
            if (from) from->_endAppearanceTransition();
            if (to) to->_endAppearanceTransition();
        }
        for (auto& vc : removed) {
            vc->willMoveToParentViewController(nullptr);
            vc->removeFromParentViewController();
        }
        if (auto v = self->viewIfLoaded()) v->setNeedsLayout();
        if (auto d = self->delegate()) d->didShowViewController(*self, to, animated);
    };
    bool reallyAnimated = animated && onScreen && TKView::areAnimationsEnabled() && from && toView;
    if (reallyAnimated) {
        _transitioning = true;
        double w = content.size.width;
        auto fromView = from->view();
        TKPoint c = toView->center();
        // The starting place is set without animation. With a width of 300, a push brings the new
        // view in from 300 to the right while the old one moves 100 left; a pop starts the lower
        // view 100 to the left and sends the old one 300 right.
        TKView::performWithoutAnimation([&] { toView->setCenter({c.x + (forward ? w : -w / 3), c.y}); });
        // On a pop the leaving view must slide away on top; the insertion beneath the bar had put
        // the returning view above it.
        if (!forward) container->insertSubviewBelow(toView, fromView);
        TKPoint fc = fromView->center();
        TKView::animateWithDuration(
            kPushDuration, 0, TKViewAnimationOptionCurveEaseInOut,
            [&] {
                toView->setCenter(c);
                fromView->setCenter({fc.x + (forward ? -w / 3 : w), fc.y});
            },
            finish);
    } else {
        // Even without animation `finish` runs later on the main queue, so the caller returns
        // before the old view is gone and before `didShowViewController`.
        DQQueue::main()->async([finish] { finish(true); });
    }
}

uint64_t TKNavigationController::supportedInterfaceOrientations() const
{
    auto top = topViewController();
    return top ? top->supportedInterfaceOrientations() : TKViewController::supportedInterfaceOrientations();
}

bool TKNavigationController::shouldAutorotate() const
{
    auto top = topViewController();
    return top ? top->shouldAutorotate() : true;
}

TKStatusBarStyle TKNavigationController::preferredStatusBarStyle() const
{
    // Follows the bar's style, not the top controller's preference, because the bar lies behind
    // the status bar.
    return _navigationBar->barStyle() == TKBarStyleBlack ? TKStatusBarStyleLightContent : TKStatusBarStyleDefault;
}

void TKNavigationController::encodeRestorableStateWithCoder(TKCoder& coder)
{
    // Writes only how many controllers there are, not the controllers themselves.
    coder.encodeInteger(static_cast<int64_t>(_stack.size()), "TKNavigationControllerDepth");
}
