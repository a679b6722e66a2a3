/*
 * Gives a controller its view on first use, keeps the tree of parents and children, and presents
 * or dismisses other controllers over it. A presentation joins two controllers through _presented,
 * which owns, and _presenting, which is weak. Each move opens with _beginAppearanceTransition and
 * is closed later by a finish closure that calls _endAppearanceTransition, run by the animation or
 * by a main queue block. Containment and presentation call shared_from_this, so a controller must
 * already be held by a shared_ptr when it takes part in them.
 */
#include "TKViewController.h"

#include "BSLog.h"
#include "DQQueue.h"
#include "TKApplication.h"
#include "TKNavigationController.h"
#include "TKNavigationItem.h"
#include "TKPreviewing.h"
#include "TKScreen.h"
#include "TKTabBarController.h"
#include "TKTabBarItem.h"
#include "TKWindow.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace {
const BSLog& toolkitLog()
{
    static const BSLog log("com.zovida.toolkit", "ViewController");
    return log;
}

// Sheets count as covering too, so their presenter gets the disappearance callbacks. With a style
// not listed here the presenter stays in its appeared state.
bool coversPresenter(TKModalPresentationStyle style)
{
    return style == TKModalPresentationFullScreen || style == TKModalPresentationPageSheet
        || style == TKModalPresentationFormSheet || style == TKModalPresentationCurrentContext;
}

constexpr double kPresentationDuration = 0.35;
} // namespace

TKViewController::TKViewController() = default;

TKViewController::~TKViewController()
{
    // Others may still hold the view, so its link back is cleared before this object goes.
    if (_view) _view->_setViewController(nullptr);
}

std::shared_ptr<TKView> TKViewController::view()
{
    if (!_view) {
        // loadView stores its result in _view and returns nothing. If it leaves _view empty, the
        // next line supplies a plain view of the screen's size.
        loadView();
        if (!_view) _view = std::make_shared<TKView>(TKScreen::mainScreen()->bounds());
        // shared_from_this throws when no shared_ptr owns the object, as during construction. The
        // link is then left out, but the view is still made.
        if (!weak_from_this().expired()) _view->_setViewController(shared_from_this());
        // Called after _view is set, so a view() call inside viewDidLoad gets that view and does
        // not load again.
        viewDidLoad();
    }
    return _view;
}

void TKViewController::setView(const std::shared_ptr<TKView>& view)
{
    // The old view lets go first, so two views do not name the same controller. Passing null makes
    // the next view() call load again, with another viewDidLoad.
    if (_view) _view->_setViewController(nullptr);
    _view = view;
    if (_view && !weak_from_this().expired()) _view->_setViewController(shared_from_this());
}

void TKViewController::loadView()
{
    // Sets _view directly; view() adds the link to the controller afterwards.
    auto v = std::make_shared<TKView>(TKScreen::mainScreen()->bounds());
    v->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleHeight);
    _view = v;
}

void TKViewController::setTitle(const std::string& title)
{
    _title = title;
    // The navigation item is created here if needed. A tab bar item is updated only when it
    // exists, because tabBarItem() builds a later one from _title anyway.
    navigationItem()->setTitle(title);
    if (_tabBarItem) _tabBarItem->setTitle(title);
    if (auto nav = std::dynamic_pointer_cast<TKNavigationController>(_parent.lock())) nav->_itemsChanged();
}

std::shared_ptr<TKNavigationItem> TKViewController::navigationItem()
{
    if (!_navigationItem) _navigationItem = std::make_shared<TKNavigationItem>(_title);
    return _navigationItem;
}

std::shared_ptr<TKTabBarItem> TKViewController::tabBarItem()
{
    if (!_tabBarItem) _tabBarItem = std::make_shared<TKTabBarItem>(_title, nullptr, nullptr);
    return _tabBarItem;
}

void TKViewController::setTabBarItem(const std::shared_ptr<TKTabBarItem>& item)
{
    _tabBarItem = item;
    if (auto tab = std::dynamic_pointer_cast<TKTabBarController>(_parent.lock())) tab->_itemsChanged();
}

void TKViewController::viewWillAppear(bool) { }
void TKViewController::viewDidAppear(bool) { }
void TKViewController::viewWillDisappear(bool) { }
void TKViewController::viewDidDisappear(bool) { }

// MARK: - Containment

void TKViewController::addChildViewController(const std::shared_ptr<TKViewController>& child)
{
    if (!child || child.get() == this) return;
    // A second add of the same child keeps its place in the list and makes no double entry.
    if (child->parentViewController().get() == this) return;
    // Leaving the former parent first keeps the child out of two _children lists. It also sends
    // the child didMoveToParentViewController with null.
    child->removeFromParentViewController();
    auto self = shared_from_this();
    // Runs before the list and _parent change, so an override still finds the child without a
    // parent.
    child->willMoveToParentViewController(self);
    _children.push_back(child);
    child->_parent = self;
}

void TKViewController::removeFromParentViewController()
{
    auto parent = _parent.lock();
    if (!parent) return;
    // The parent's list may hold the last owning pointer. Without self, the erase below could
    // destroy this object while the method is running.
    auto self = shared_from_this();
    auto& siblings = parent->_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    _parent.reset();
    // Both links are cut by now, so the callback finds _parent empty.
    didMoveToParentViewController(nullptr);
}

std::shared_ptr<TKNavigationController> TKViewController::navigationController() const
{
    // Starts at the parent, so a navigation controller does not find itself, and the nearest one
    // wins when they are nested.
    for (auto vc = _parent.lock(); vc; vc = vc->_parent.lock())
        if (auto nav = std::dynamic_pointer_cast<TKNavigationController>(vc)) return nav;
    return nullptr;
}

std::shared_ptr<TKTabBarController> TKViewController::tabBarController() const
{
    for (auto vc = _parent.lock(); vc; vc = vc->_parent.lock())
        if (auto tab = std::dynamic_pointer_cast<TKTabBarController>(vc)) return tab;
    return nullptr;
}

std::vector<std::shared_ptr<TKViewController>> TKViewController::_visibleChildren() const
{
    std::vector<std::shared_ptr<TKViewController>> visible;
    if (!_view) return visible;
    for (auto& child : _children) {
        auto childView = child->viewIfLoaded();
        // viewIfLoaded avoids loading a view just to ask about it. A child whose view is detached
        // from this view's subtree, or is itself hidden, is left out.
        if (childView && childView->isDescendantOfView(_view.get()) && !childView->isHidden()) visible.push_back(child);
    }
    return visible;
}

// MARK: - Appearance

void TKViewController::_beginAppearanceTransition(bool appearing, bool animated)
{
    // The state goes from disappeared to appearing, appeared, disappearing and back; a repeat in
    // the same direction returns without callbacks. A reversal is accepted: begin(false) while
    // appearing calls viewWillDisappear with no viewDidAppear in between.
    if (appearing) {
        if (_appearance == AppearanceAppeared || _appearance == AppearanceAppearing) return;
        // Set before the callback, so a nested call in the same direction from viewWillAppear
        // returns at once.
        _appearance = AppearanceAppearing;
        _appearingAnimated = animated;
        loadViewIfNeeded();
        viewWillAppear(animated);
    } else {
        if (_appearance == AppearanceDisappeared || _appearance == AppearanceDisappearing) return;
        _appearance = AppearanceDisappearing;
        // Kept so that the closing callback gets the same value as the opening one.
        _appearingAnimated = animated;
        viewWillDisappear(animated);
    }
    // Children follow their parent. The loop runs over a fresh vector, so a callback may add or
    // remove children.
    for (auto& child : _visibleChildren()) child->_beginAppearanceTransition(appearing, animated);
}

void TKViewController::_endAppearanceTransition()
{
    // Acts on the stored state, not on an argument, so a surplus call with no transition open does
    // nothing and does not reach the children.
    if (_appearance == AppearanceAppearing) {
        _appearance = AppearanceAppeared;
        viewDidAppear(_appearingAnimated);
    } else if (_appearance == AppearanceDisappearing) {
        _appearance = AppearanceDisappeared;
        viewDidDisappear(_appearingAnimated);
    } else {
        return;
    }
    // Goes to the whole list, not just the visible children, since a view may have been detached
    // after the begin call. Children with no open transition return at once. The copy allows
    // callbacks to change _children.
    for (auto& child : std::vector<std::shared_ptr<TKViewController>>(_children)) child->_endAppearanceTransition();
}

// MARK: - Presentation

std::shared_ptr<TKViewController> TKViewController::presentedViewController() const
{
    // Climbs through the parents, so a child also reports what its container has presented.
    for (auto vc = std::const_pointer_cast<TKViewController>(shared_from_this()); vc; vc = vc->_parent.lock())
        if (vc->_presented) return vc->_presented;
    return nullptr;
}

std::shared_ptr<TKViewController> TKViewController::presentingViewController() const
{
    for (auto vc = std::const_pointer_cast<TKViewController>(shared_from_this()); vc; vc = vc->_parent.lock())
        if (auto presenting = vc->_presenting.lock()) return presenting;
    return nullptr;
}

void TKViewController::presentViewController(
    const std::shared_ptr<TKViewController>& controller, bool animated, std::function<void()> completion)
{
    if (!controller) return;
    // The presenter is the nearest controller upwards that defines a presentation context,
    // otherwise the root of the tree. A screen in a navigation controller in a tab bar controller,
    // with no context defined, presents from the tab bar controller.
    auto presenter = shared_from_this();
    while (!presenter->_definesPresentationContext && presenter->_parent.lock()) presenter = presenter->_parent.lock();
    // A presenter holds one presented controller at a time. This refusal and the next one return
    // without running the completion.
    if (presenter->_presented) {
        toolkitLog().error("Attempt to present %{public}@ on %{public}@ which is already presenting %{public}@",
            controller->className(), presenter->className(), presenter->_presented->className());
        return;
    }
    if (controller->_presenting.lock() || controller->_parent.lock()) {
        toolkitLog().error(
            "Application tried to present %{public}@, which is already presented or a child", controller->className());
        return;
    }
    // Linked before the rotation attempt below, so a walk along _presented already reaches the new
    // controller.
    presenter->_presented = controller;
    controller->_presenting = presenter;
    controller->_beingPresented = true;
    // A screen that supports other orientations than the one on top turns the interface
    // before it is laid out.
    TKApplication::sharedApplication()->_attemptRotationToDeviceOrientation();
    bool covers = coversPresenter(controller->_presentationStyle);
    // The check keeps the presenter's view from being loaded here. Without a window no view is
    // inserted or animated, yet the callbacks and the completion still run.
    auto window = presenter->isViewLoaded() ? presenter->view()->window() : nullptr;
    auto presentedView = controller->view();
    if (window) {
        TKRect target = controller->_frameForPresentationInWindow(window->bounds());
        presentedView->setFrame(target);
        presentedView->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleHeight);
        window->addSubview(presentedView);
    }
    bool reallyAnimated = animated && TKView::areAnimationsEnabled() && window;
    controller->_beginAppearanceTransition(true, animated);
    if (covers) presenter->_beginAppearanceTransition(false, animated);
    // Holds both controllers by shared_ptr until the transition ends. The completion comes last,
    // when both have had their closing callbacks.
    auto finish = [controller, presenter, covers, completion = std::move(completion)](bool) {
        controller->_beingPresented = false;
        controller->_endAppearanceTransition();
        if (covers) presenter->_endAppearanceTransition();
        if (completion) completion();
    };
    if (reallyAnimated) {
        TKRect frame = presentedView->frame();
        if (controller->_transitionStyle == TKModalTransitionStyleCrossDissolve) {
            // Read before the view is made transparent, so the fade ends at the view's own alpha:
            // a view set to 0.8 returns to 0.8, not 1.
            double alpha = presentedView->alpha();
            TKView::performWithoutAnimation([&] { presentedView->setAlpha(0); });
            TKView::animateWithDuration(
                kPresentationDuration, [&] { presentedView->setAlpha(alpha); }, finish);
        } else {
            TKPoint center = presentedView->center();
            // Starts one view height lower, outside any animation. With height 667 and centre y
            // 333.5 it starts at 1000.5, its top edge at 667, and slides up from there.
            TKView::performWithoutAnimation([&] {
                presentedView->setCenter({center.x, center.y + frame.size.height});
            });
            TKView::animateWithDuration(
                kPresentationDuration, 0, TKViewAnimationOptionCurveEaseOut, [&] { presentedView->setCenter(center); },
                finish);
        }
    } else {
        // The ending is queued even without an animation, so viewDidAppear and the completion come
        // after this method in both cases.
        DQQueue::main()->async([finish] { finish(true); });
    }
}

void TKViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion)
{
    // At each level a presented controller is looked for before a presenter. If A presents B and B
    // presents C, a call on B removes C, and so does a call on C, by way of B.
    for (auto vc = shared_from_this(); vc; vc = vc->_parent.lock()) {
        if (vc->_presented) {
            vc->_dismissPresented(animated, std::move(completion));
            return;
        }
        if (auto presenting = vc->_presenting.lock()) {
            presenting->_dismissPresented(animated, std::move(completion));
            return;
        }
    }
    // Nothing to dismiss: the completion still runs, so callers waiting on it go on.
    if (completion) DQQueue::main()->async(std::move(completion));
}

void TKViewController::_dismissPresented(bool animated, std::function<void()> completion)
{
    auto presented = _presented;
    // A call during a running dismissal starts no second transition; it just queues its
    // completion.
    if (!presented || presented->_beingDismissed) {
        if (completion) DQQueue::main()->async(std::move(completion));
        return;
    }
    std::vector<std::shared_ptr<TKViewController>> chain;
    // Everything stacked above the presented controller goes with it, so the whole chain is
    // collected, lowest first.
    for (auto vc = presented; vc; vc = vc->_presented) chain.push_back(vc);
    auto self = shared_from_this();
    bool covers = coversPresenter(presented->_presentationStyle);
    presented->_beingDismissed = true;
    // Works from the top down. A controller already covered by the one above it is in the
    // disappeared state, so its call returns without a second viewWillDisappear.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->_beginAppearanceTransition(false, animated);
    if (covers) _beginAppearanceTransition(true, animated);
    // The captured chain keeps the controllers alive while the loop resets the _presented pointers
    // that own them.
    auto finish = [self, chain, covers, completion = std::move(completion)](bool) {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            auto vc = *it;
            if (auto v = vc->viewIfLoaded()) v->removeFromSuperview();
            vc->_endAppearanceTransition();
            if (auto presenting = vc->_presenting.lock()) presenting->_presented.reset();
            vc->_presenting.reset();
            vc->_beingDismissed = false;
        }
        if (covers) self->_endAppearanceTransition();
        // The screen on top again may turn the interface back (to the device's orientation).
        TKApplication::sharedApplication()->_attemptRotationToDeviceOrientation();
        if (completion) completion();
    };
    auto presentedView = presented->viewIfLoaded();
    bool reallyAnimated = animated && TKView::areAnimationsEnabled() && presentedView && presentedView->window();
    if (reallyAnimated) {
        if (presented->_transitionStyle == TKModalTransitionStyleCrossDissolve) {
            // Animates the lowest presented view alone; views stacked above it stay until finish
            // removes them.
            TKView::animateWithDuration(
                kPresentationDuration, [&] { presentedView->setAlpha(0); }, finish);
        } else {
            TKPoint c = presentedView->center();
            double h = presentedView->bounds().size.height;
            TKView::animateWithDuration(
                kPresentationDuration, 0, TKViewAnimationOptionCurveEaseIn,
                [&] {
                    presentedView->setCenter({c.x, c.y + h});
                },
                finish);
        }
    } else {
        DQQueue::main()->async([finish] { finish(true); });
    }
}

// MARK: - Rotation, traits

void TKViewController::viewWillTransitionToSize(
    TKSize size, const std::shared_ptr<TKViewControllerTransitionCoordinator>& coordinator)
{
    // Each child gets the full new size, not its share of it. The copy lets an override change
    // _children meanwhile.
    for (auto& child : std::vector<std::shared_ptr<TKViewController>>(_children))
        child->viewWillTransitionToSize(size, coordinator);
}

void TKViewController::traitCollectionDidChange(const TKTraitCollection&) { }

TKTraitCollection TKViewController::traitCollection() const
{
    // Computed from the screen at each call and not stored, so two calls may differ.
    TKTraitCollection traits;
    auto screen = TKScreen::mainScreen();
    traits.displayScale = screen->scale();
    traits.verticalSizeClass
        = screen->isLandscape() ? TKUserInterfaceSizeClassCompact : TKUserInterfaceSizeClassRegular;
    traits.contentSizeScale = TKFont::contentSizeScale();
    traits.forceTouchCapability = TKScreenForceTouchCapability();
    return traits;
}

std::shared_ptr<TKResponder> TKViewController::nextResponder() const
{
    // Passes on to the view's superview, or to the presenter when there is none. Without either,
    // the result is null and the chain ends.
    if (_view) {
        if (auto s = _view->superview()) return s;
    }
    return _presenting.lock();
}

std::string TKViewController::className() const
{
    int status = 0;
    // typeid on *this names the subclass. The demangled buffer comes from malloc, so it is copied
    // and then freed; on failure the raw name is used, and free accepts null.
    char* name = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : typeid(*this).name();
    std::free(name);
    return result;
}

bool TKViewControllerTransitionCoordinator::animateAlongsideTransition(
    std::function<void(const Context&)> animation, std::function<void(const Context&)> completion)
{
    // Empty functions are dropped, because calling one in _run would throw.
    if (animation) _animations.push_back(std::move(animation));
    if (completion) _completions.push_back(std::move(completion));
    return true;
}

void TKViewControllerTransitionCoordinator::_run()
{
    // Works on copies, so a block that registers another does not change the list being walked.
    // Blocks added after this point are not part of this run.
    auto context = _context;
    auto animations = _animations;
    auto completions = _completions;
    TKView::animateWithDuration(
        _context.isAnimated ? _context.transitionDuration : 0,
        [&] {
            for (auto& a : animations) a(context);
        },
        [context, completions](bool) {
            for (auto& c : completions) c(context);
        });
}
