/*
 * Presents a landscape view controller when the device turns to landscape and dismisses it when
 * the device returns to portrait. An orientation notification is passed on through the main queue
 * to one handler, which asks the delegate whether to present and what. The presenter, the delegate
 * and the presented controller are held weakly, so each is locked before use.
 */
#include "QSUILandscapeTransition.h"

#include "DQQueue.h"
#include "TKApplication.h"
#include "TKInterfaceOrientation.h"
#include "TKViewController.h"

std::shared_ptr<QSUILandscapeTransition> QSUILandscapeTransition::create(
    const std::shared_ptr<TKViewController>& presentingViewController,
    const std::shared_ptr<QSUILandscapeTransitionDelegate>& delegate)
{
    auto transition = std::shared_ptr<QSUILandscapeTransition>(new QSUILandscapeTransition());
    transition->_presenting = presentingViewController;
    transition->_delegate = delegate;
    // The observer block holds a weak reference; a strong one would keep the transition alive
    // through its own registration, and the destructor that removes the observer would not run.
    const std::weak_ptr<QSUILandscapeTransition> weak = transition;
    transition->_token = BSNotificationCenter::defaultCenter().addObserver(
        TKDeviceOrientationDidChangeNotification, nullptr, [weak](const BSNotification& notification) {
            const int64_t orientation = notification.userInfo()["orientation"].int64Value();
            // The toolkit tells before it turns its controllers; react once the turn is done.
            DQQueue::main()->async([weak, orientation] {
                if (auto self = weak.lock()) {
                    self->_orientationDidChange(orientation);
                }
            });
        });
    return transition;
}

QSUILandscapeTransition::~QSUILandscapeTransition() { BSNotificationCenter::defaultCenter().removeObserver(_token); }

void QSUILandscapeTransition::_orientationDidChange(int64_t orientation)
{
    auto presenting = _presenting.lock();
    if (!presenting) {
        return;
    }
    const auto value = static_cast<TKInterfaceOrientation>(orientation);
    if (TKInterfaceOrientationIsLandscape(value)) {
        auto delegate = _delegate.lock();
        // The delegate is asked last, when nothing is presented yet, so a landscape screen is not
        // stacked on another presented controller.
        if (!delegate || isPresentingLandscape() || presenting->presentedViewController()
            || !delegate->shouldTransitionToLandscapeViewControllerWithTransition(*this)) {
            return;
        }
        auto landscape = delegate->landscapeViewControllerForLandscapeTransition(*this);
        if (!landscape) {
            return;
        }
        _landscapeViewController = landscape;
        presenting->presentViewController(landscape, true);
    } else if (TKInterfaceOrientationIsPortrait(value)) {
        auto landscape = _landscapeViewController.lock();
        // Dismisses only the controller this transition put up; something else presented meanwhile
        // is left alone. Orientations that are neither landscape nor portrait change nothing.
        if (landscape && presenting->presentedViewController() == landscape) {
            presenting->dismissViewControllerAnimated(true);
        }
        _landscapeViewController.reset();
    }
}
