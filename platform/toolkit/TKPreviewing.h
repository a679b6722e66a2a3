#pragma once

#include "BSError.h"
#include "TKGeometry.h"
#include "TKInterfaceOrientation.h"

#include <memory>
#include <string>

class TKView;
class TKViewController;
class TKViewControllerPreviewing;
class TKWindow;

// Answers for firm presses on a registered source view: the screen to peek at, and what to
// do when the press goes on to pop it.
class TKViewControllerPreviewingDelegate {
public:
    virtual ~TKViewControllerPreviewingDelegate() = default;
    // `location` is in the source view's coordinates; null: no preview there. The delegate may
    // set the context's source rectangle (the part that stays sharp).
    virtual std::shared_ptr<TKViewController> viewControllerForLocation(
        TKViewControllerPreviewing& context, TKPoint location)
        = 0;
    virtual void commitViewController(
        TKViewControllerPreviewing& context, const std::shared_ptr<TKViewController>& viewController)
        = 0;
};

// One registration (TKViewController::registerForPreviewingWithDelegate).
class TKViewControllerPreviewing final {
public:
    TKViewControllerPreviewing(std::weak_ptr<TKViewController> owner,
        std::weak_ptr<TKViewControllerPreviewingDelegate> delegate, std::weak_ptr<TKView> sourceView)
        : _owner(std::move(owner))
        , _delegate(std::move(delegate))
        , _sourceView(std::move(sourceView))
    {
    }

    [[nodiscard]] std::shared_ptr<TKViewControllerPreviewingDelegate> delegate() const { return _delegate.lock(); }
    [[nodiscard]] std::shared_ptr<TKView> sourceView() const { return _sourceView.lock(); }
    [[nodiscard]] TKRect sourceRect() const { return _sourceRect; }
    void setSourceRect(const TKRect& rect) { _sourceRect = rect; }
    [[nodiscard]] std::shared_ptr<TKViewController> owner() const { return _owner.lock(); }

private:
    std::weak_ptr<TKViewController> _owner;
    std::weak_ptr<TKViewControllerPreviewingDelegate> _delegate;
    std::weak_ptr<TKView> _sourceView;
    TKRect _sourceRect{};
};

// Whether this screen tells firm presses (default available); traits report it.
TKForceTouchCapability TKScreenForceTouchCapability();
void TKSetScreenForceTouchCapability(TKForceTouchCapability capability);

// The driver's firm press at `point` (window coordinates): the frontmost registration whose
// source view holds the point is asked for a preview, which is shown over the window (peek).
// With `commit` the press goes on: the preview goes away and the delegate commits it (pop).
// Answers false with `error` set (TKDriverErrorCodeNothingToPress) when nothing there previews.
[[nodiscard]] bool TKDriverPressFirmly(
    const std::shared_ptr<TKWindow>& window, TKPoint point, bool commit, BSErrorRef* error = nullptr);
// Lifts a firm press that only peeked: the preview goes away.
void TKDriverReleaseFirmPress();
// The screen being peeked at, while a firm press is held.
std::shared_ptr<TKViewController> TKDriverPeekedViewController();
