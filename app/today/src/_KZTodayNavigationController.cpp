/*
 * Swaps the usual slide for a cross-fade when the root says that two controllers fade into each
 * other. In that case the stack changes at once without animation, and the root animates from a
 * snapshot of the old page to the new one. Every other push or pop goes straight to the base
 * class.
 */
#include "_KZTodayNavigationController.h"

#include "KZTodayTabViewController.h"
#include "TKView.h"

_KZTodayNavigationController::_KZTodayNavigationController(
    const std::shared_ptr<TKViewController>& rootViewController, KZTodayTabViewController* root)
    : QSNavigationController(rootViewController)
    , _root(root)
{
}

void _KZTodayNavigationController::pushViewController(
    const std::shared_ptr<TKViewController>& controller, bool animated)
{
    const auto from = topViewController();
    if (!animated || !isViewLoaded() || !_root->_crossFadesBetween(from, controller)) {
        QSNavigationController::pushViewController(controller, animated);
        return;
    }
    // Taken before the push, while the outgoing view is still in place. It stays null without a
    // loaded top view, and the root is called all the same.
    auto snapshot = from && from->isViewLoaded() ? from->view()->snapshotViewAfterScreenUpdates(false) : nullptr;
    if (snapshot) snapshot->setFrame(from->view()->frame());
    QSNavigationController::pushViewController(controller, false);
    _root->animateTransition(snapshot, controller, true);
}

std::shared_ptr<TKViewController> _KZTodayNavigationController::popViewControllerAnimated(bool animated)
{
    const auto& stack = viewControllers();
    if (!animated || stack.size() < 2 || !isViewLoaded()
        || !_root->_crossFadesBetween(stack.back(), stack[stack.size() - 2])) {
        return QSNavigationController::popViewControllerAnimated(animated);
    }
    // Copied before the pop changes the stack; both are still needed afterwards.
    const auto from = stack.back();
    const auto to = stack[stack.size() - 2];
    auto snapshot = from->isViewLoaded() ? from->view()->snapshotViewAfterScreenUpdates(false) : nullptr;
    if (snapshot) snapshot->setFrame(from->view()->frame());
    auto popped = QSNavigationController::popViewControllerAnimated(false);
    _root->animateTransition(snapshot, to, false);
    return popped;
}
