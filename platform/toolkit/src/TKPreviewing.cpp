/*
 * Simulates firm presses that preview or open a view controller. Views are registered as sources
 * with a delegate; TKDriverPressFirmly() finds the source under a point, asks its delegate for a
 * preview, and either commits it or shows it as a peek. The peek stays until
 * TKDriverReleaseFirmPress() or the next firm press that gets past the first checks. The state is
 * in globals without a lock, so these calls belong on one thread.
 */
#include "TKPreviewing.h"

#include "TKDriverError.h"
#include "TKViewController.h"
#include "TKWindow.h"

#include <algorithm>
#include <vector>

namespace {

TKForceTouchCapability gCapability = TKForceTouchCapabilityAvailable;
// Weak, so this list does not keep a registration alive: whoever registers must hold on to the
// returned context.
std::vector<std::weak_ptr<TKViewControllerPreviewing>> gRegistrations;

// Holds the controller as well as the overlay, so the controller lives as long as its view is
// shown.
struct Peek {
    std::shared_ptr<TKViewController> controller;
    std::shared_ptr<TKView> overlay;
};
Peek gPeek;

void prune()
{
    std::erase_if(gRegistrations, [](const std::weak_ptr<TKViewControllerPreviewing>& w) {
        auto c = w.lock();
        return !c || !c->owner() || !c->sourceView();
    });
}

} // namespace

TKForceTouchCapability TKScreenForceTouchCapability() { return gCapability; }
void TKSetScreenForceTouchCapability(TKForceTouchCapability capability) { gCapability = capability; }

std::shared_ptr<TKViewControllerPreviewing> TKViewController::registerForPreviewingWithDelegate(
    const std::shared_ptr<TKViewControllerPreviewingDelegate>& delegate, const std::shared_ptr<TKView>& sourceView)
{
    if (!delegate || !sourceView) return nullptr;
    prune();
    auto context = std::make_shared<TKViewControllerPreviewing>(weak_from_this(), delegate, sourceView);
    context->setSourceRect(sourceView->bounds());
    gRegistrations.push_back(context);
    return context;
}

void TKViewController::unregisterForPreviewingWithContext(const std::shared_ptr<TKViewControllerPreviewing>& context)
{
    std::erase_if(gRegistrations, [&](const std::weak_ptr<TKViewControllerPreviewing>& w) {
        auto c = w.lock();
        // Expired entries go in the same pass.
        return !c || c == context;
    });
}

void TKDriverReleaseFirmPress()
{
    if (gPeek.overlay) gPeek.overlay->removeFromSuperview();
    gPeek = {};
}

std::shared_ptr<TKViewController> TKDriverPeekedViewController() { return gPeek.controller; }

bool TKDriverPressFirmly(const std::shared_ptr<TKWindow>& window, TKPoint point, bool commit, BSErrorRef* error)
{
    auto fail = [&](const char* why) {
        if (error) *error = TKMakeDriverError(TKDriverErrorCodeNothingToPress, why);
        return false;
    };
    if (!window) return fail("there is no window");
    if (gCapability != TKForceTouchCapabilityAvailable) return fail("this screen does not tell firm presses");
    // An earlier peek goes before the hit test, or its overlay would lie over the views being
    // searched.
    TKDriverReleaseFirmPress();
    window->_updateIfNeeded();
    prune();
    // The view under the finger, then up its superviews: the first registered source wins.
    for (auto view = window->hitTest(point); view; view = view->superview()) {
        // Newest first: of two registrations for one view the later wins, unless its delegate is
        // gone.
        for (auto it = gRegistrations.rbegin(); it != gRegistrations.rend(); ++it) {
            auto context = it->lock();
            if (!context || context->sourceView() != view) continue;
            auto delegate = context->delegate();
            if (!delegate) continue;
            TKPoint local = view->convertPointFromView(point, window.get());
            // Back to the whole view before asking, so a rect set during an earlier press does not
            // linger.
            context->setSourceRect(view->bounds());
            auto preview = delegate->viewControllerForLocation(*context, local);
            // A delegate that declines ends the search; outer sources are not asked.
            if (!preview) return fail("nothing there has a preview");
            if (commit) {
                delegate->commitViewController(*context, preview);
                return true;
            }
            // Peek: the preview's view over a dimmed window, inset from its edges.
            auto overlay = TKView::make<TKView>(window->bounds());
            overlay->setBackgroundColor(TKColor::colorWithWhite(0, 0.4));
            auto content = preview->view();
            TKRect inset = TKRectInset(window->bounds(), 12, 60);
            TKSize preferred = preview->preferredContentSize();
            // A preferred size needs both sides positive and is centred: 300 by 400 in a 375 by
            // 667 window starts at (37.5, 133.5). Otherwise the inset frame is 351 by 547.
            if (preferred.width > 0 && preferred.height > 0) {
                inset = {{(window->bounds().size.width - preferred.width) / 2,
                             (window->bounds().size.height - preferred.height) / 2},
                    preferred};
            }
            content->setFrame(inset);
            content->layer().setCornerRadius(12);
            content->setClipsToBounds(true);
            overlay->addSubview(content);
            window->addSubview(overlay);
            gPeek = {preview, overlay};
            return true;
        }
    }
    return fail("no previewing source view is under that point");
}
