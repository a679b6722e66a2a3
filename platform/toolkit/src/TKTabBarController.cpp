/*
 * Shows one child controller at a time above a tab bar and keeps the bar's items, the selected
 * index and the visible child in agreement. Taps arrive through the handler installed in loadView
 * and pass the delegate before reaching setSelectedIndex, the same path code uses. _showSelected
 * then swaps the views and runs the appearance transitions, for which it needs the controller that
 * was selected before the change. The index may be set before the view is loaded; loadView then
 * shows the chosen tab.
 */
#include "TKTabBarController.h"

#include "DQQueue.h"
#include "TKNavigationController.h"
#include "TKScreen.h"
#include "TKTabBarItem.h"

TKTabBarController::TKTabBarController() { _tabBar = std::make_shared<TKTabBar>(); }

void TKTabBarController::loadView()
{
    auto v = std::make_shared<TKView>(TKScreen::mainScreen()->bounds());
    v->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleHeight);
    v->setBackgroundColor(TKColor::whiteColor());
    // The view must be set before _showSelected runs, since that returns early without one, and
    // the bar must be inside it because tab views are inserted below the bar.
    setView(v);
    v->addSubview(_tabBar);
    // The controller owns the bar and the bar owns the handler, so a strong capture would keep
    // both alive for good.
    std::weak_ptr<TKTabBarController> weak = std::static_pointer_cast<TKTabBarController>(shared_from_this());
    _tabBar->_setTapHandler([weak](size_t index) {
        if (auto tab = weak.lock()) tab->_userTappedTabAtIndex(index);
    });
    _itemsChanged();
    _showSelected(nullptr);
}

void TKTabBarController::setViewControllers(const std::vector<std::shared_ptr<TKViewController>>& controllers, bool)
{
    // Read before _tabs changes, because the selected controller is looked up by index in that
    // list.
    auto previous = selectedViewController();
    bool visible = _isVisible();
    // Walks a copy, so callbacks that alter _tabs cannot upset the loop. Removing the tab on
    // screen wraps the view's removal in a complete disappearance transition.
    for (auto& old : std::vector<std::shared_ptr<TKViewController>>(_tabs)) {
        if (std::find(controllers.begin(), controllers.end(), old) != controllers.end()) continue;
        if (old == previous && visible) old->_beginAppearanceTransition(false, false);
        if (auto v = old->viewIfLoaded()) v->removeFromSuperview();
        if (old == previous && visible) old->_endAppearanceTransition();
        old->willMoveToParentViewController(nullptr);
        old->removeFromParentViewController();
    }
    _tabs = controllers;
    auto self = shared_from_this();
    for (auto& vc : _tabs) {
        if (vc->parentViewController() != self) {
            addChildViewController(vc);
            vc->didMoveToParentViewController(self);
        }
        if (auto nav = std::dynamic_pointer_cast<TKNavigationController>(vc)) nav->_adoptChildren();
    }
    // The index is kept by position, not by controller: with tabs A, B, C and index 1, a new list
    // A, C selects C. An index past the end falls back to 0.
    if (_tabs.empty())
        _selectedIndex = TKTabBarNotFound;
    else if (_selectedIndex == TKTabBarNotFound || _selectedIndex >= _tabs.size())
        _selectedIndex = 0;
    _itemsChanged();
    if (isViewLoaded())
        _showSelected(std::find(_tabs.begin(), _tabs.end(), previous) != _tabs.end() ? previous : nullptr);
}

std::shared_ptr<TKViewController> TKTabBarController::selectedViewController() const
{
    return _selectedIndex < _tabs.size() ? _tabs[_selectedIndex] : nullptr;
}

void TKTabBarController::setSelectedIndex(uint64_t index)
{
    // Choosing the current tab again does nothing here; _userTappedTabAtIndex handles that case.
    if (index >= _tabs.size() || index == _selectedIndex) return;
    auto previous = selectedViewController();
    _selectedIndex = index;
    _tabBar->setSelectedItem(_tabs[index]->tabBarItem());
    if (isViewLoaded()) _showSelected(previous);
}

void TKTabBarController::setSelectedViewController(const std::shared_ptr<TKViewController>& controller)
{
    auto it = std::find(_tabs.begin(), _tabs.end(), controller);
    if (it != _tabs.end()) setSelectedIndex(static_cast<uint64_t>(it - _tabs.begin()));
}

void TKTabBarController::_userTappedTabAtIndex(uint64_t index)
{
    if (index >= _tabs.size()) return;
    auto vc = _tabs[index];
    if (auto d = delegate(); d && !d->shouldSelectViewController(*this, vc)) return;
    // Must be worked out before setSelectedIndex, after which the two indexes would match for a
    // newly chosen tab too.
    bool reselect = index == _selectedIndex;
    setSelectedIndex(index);
    if (reselect) {
        if (auto nav = std::dynamic_pointer_cast<TKNavigationController>(vc))
            nav->popToRootViewControllerAnimated(true);
    }
    if (auto d = delegate()) d->didSelectViewController(*this, vc);
}

void TKTabBarController::_itemsChanged()
{
    std::vector<TKTabBarItemRef> items;
    for (auto& vc : _tabs) {
        auto item = vc->tabBarItem();
        // A navigation tab without a title of its own shows its root screen's.
        if (auto nav = std::dynamic_pointer_cast<TKNavigationController>(vc);
            nav && item->title().empty() && !nav->viewControllers().empty())
            item->setTitle(nav->viewControllers().front()->title());
        items.push_back(item);
    }
    _tabBar->setItems(items);
    // Needed after setItems, which can clear the bar's selection but does not pick a new one.
    if (auto selected = selectedViewController()) _tabBar->setSelectedItem(selected->tabBarItem());
}

void TKTabBarController::viewWillAppear(bool animated)
{
    TKViewController::viewWillAppear(animated);
    _appearing = true;
}

void TKTabBarController::viewDidAppear(bool animated)
{
    // Cleared before the base call, so a tab chosen from there no longer counts as chosen during
    // the appearance.
    _appearing = false;
    TKViewController::viewDidAppear(animated);
}

void TKTabBarController::viewWillDisappear(bool animated)
{
    // Also covers an appearance that turns into a disappearance before viewDidAppear.
    _appearing = false;
    TKViewController::viewWillDisappear(animated);
}

void TKTabBarController::_showSelected(const std::shared_ptr<TKViewController>& previous)
{
    auto container = viewIfLoaded();
    if (!container) return;
    auto selected = selectedViewController();
    // Skips the work only if the same tab is already in the container. Passing null as previous
    // therefore forces the selected view to be placed.
    if (selected == previous && selected && selected->isViewLoaded() && selected->view()->superview() == container)
        return;
    bool onScreen = _isVisible();
    // A tab chosen while the tab bar is still coming up (state restoration at launch): the tabs'
    // transitions begin now and end with the tab bar's own, so the chosen one still appears.
    const bool appearing = _appearing;
    if (previous && previous != selected) {
        if (onScreen || appearing) previous->_beginAppearanceTransition(false, false);
        if (auto v = previous->viewIfLoaded()) v->removeFromSuperview();
    }
    if (selected) {
        auto v = selected->view();
        TKRect b = container->bounds();
        v->setFrame({{0, 0}, {b.size.width, b.size.height - TKTabBar::kHeight}});
        container->insertSubviewBelow(v, _tabBar);
        if (onScreen || appearing) selected->_beginAppearanceTransition(true, false);
    }
    if (onScreen) {
        // The transitions end in a later block on the main queue. Weak references let a controller
        // released in the meantime be skipped.
        std::weak_ptr<TKViewController> weakPrevious = previous, weakSelected = selected;
        DQQueue::main()->async([weakPrevious, weakSelected] {
            if (auto p = weakPrevious.lock()) p->_endAppearanceTransition();
            if (auto s = weakSelected.lock()) s->_endAppearanceTransition();
        });
    }
    container->setNeedsLayout();
}

void TKTabBarController::_viewDidLayout()
{
    auto container = viewIfLoaded();
    if (!container) return;
    TKRect b = container->bounds();
    _tabBar->setFrame({{0, b.size.height - TKTabBar::kHeight}, {b.size.width, TKTabBar::kHeight}});
    if (auto selected = selectedViewController(); selected && selected->isViewLoaded())
        selected->view()->setFrame({{0, 0}, {b.size.width, b.size.height - TKTabBar::kHeight}});
}

uint64_t TKTabBarController::supportedInterfaceOrientations() const
{
    auto selected = selectedViewController();
    return selected ? selected->supportedInterfaceOrientations() : TKViewController::supportedInterfaceOrientations();
}

bool TKTabBarController::shouldAutorotate() const
{
    auto selected = selectedViewController();
    return selected ? selected->shouldAutorotate() : true;
}
