/*
 * Keeps a stack of view controllers together with one navigation bar, and offers calls to push,
 * pop or replace them. The bar holds its own list of items, so a change to the stack has to reach
 * the bar as well. A delegate can be told before and after another screen is shown.
 */
#pragma once

#include "TKDelegateReference.h"
#include "TKNavigationBar.h"
#include "TKViewController.h"

#include <memory>
#include <vector>

// Declared early because the delegate's methods take the controller by reference before its class
// is defined.
class TKNavigationController;

// Told when a navigation controller shows another screen.
class TKNavigationControllerDelegate {
public:
    virtual ~TKNavigationControllerDelegate() = default;
    // Both callbacks have empty bodies, so a delegate overrides just the ones it needs.
    virtual void willShowViewController(TKNavigationController&, const std::shared_ptr<TKViewController>&, bool) { }
    virtual void didShowViewController(TKNavigationController&, const std::shared_ptr<TKViewController>&, bool) { }
};

// A stack of screens under a navigation bar. Pushing slides the new screen in from the right;
// the back button pops.
class TKNavigationController : public TKViewController {
public:
    TKNavigationController();
    explicit TKNavigationController(const std::shared_ptr<TKViewController>& rootViewController);

    // Refers to the live stack, not a copy: take a copy before looping if the loop may push or
    // pop.
    [[nodiscard]] const std::vector<std::shared_ptr<TKViewController>>& viewControllers() const { return _stack; }
    void setViewControllers(const std::vector<std::shared_ptr<TKViewController>>& controllers, bool animated = false);
    [[nodiscard]] std::shared_ptr<TKViewController> topViewController() const;
    // The top controller, or what it presents.
    [[nodiscard]] std::shared_ptr<TKViewController> visibleViewController() const;

    virtual void pushViewController(const std::shared_ptr<TKViewController>& controller, bool animated);
    virtual std::shared_ptr<TKViewController> popViewControllerAnimated(bool animated);
    virtual std::vector<std::shared_ptr<TKViewController>> popToRootViewControllerAnimated(bool animated);
    virtual std::vector<std::shared_ptr<TKViewController>> popToViewController(
        const std::shared_ptr<TKViewController>& controller, bool animated);

    // The const covers the pointer alone: callers cannot swap the bar, but they can change the bar
    // itself.
    [[nodiscard]] const std::shared_ptr<TKNavigationBar>& navigationBar() const { return _navigationBar; }
    [[nodiscard]] bool isNavigationBarHidden() const { return _barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    [[nodiscard]] std::shared_ptr<TKNavigationControllerDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<TKNavigationControllerDelegate>& delegate) { _delegate.set(delegate); }
    // For a subclass that is its own delegate (callable from its constructor).
    void setUnownedDelegate(TKNavigationControllerDelegate* unownedSelf) { _delegate.setUnowned(unownedSelf); }

    void loadView() override;
    void setTitle(const std::string& title) override;
    // An integer, not the mask enum, because OR-ing two mask values yields uint64_t.
    [[nodiscard]] uint64_t supportedInterfaceOrientations() const override;
    [[nodiscard]] bool shouldAutorotate() const override;
    [[nodiscard]] TKStatusBarStyle preferredStatusBarStyle() const override;
    void encodeRestorableStateWithCoder(TKCoder& coder) override;

    // Toolkit internal: a controller's title or items changed.
    void _itemsChanged();
    void _adoptChildren();
    void _viewDidLayout() override;
    [[nodiscard]] TKRect _contentFrame() const;

private:
    // The removed list comes by value, so the call owns those controllers even once they have left
    // the stack. The other two are references: one bound to a stack element would dangle if the
    // stack shrank.
    void _transition(const std::shared_ptr<TKViewController>& from, const std::shared_ptr<TKViewController>& to,
        bool animated, bool forward, std::vector<std::shared_ptr<TKViewController>> removed);
    void _syncBar();

    // Shared ownership keeps a controller alive while it is stacked, even if its creator lets go.
    std::vector<std::shared_ptr<TKViewController>> _stack;
    std::shared_ptr<TKNavigationBar> _navigationBar;
    bool _barHidden = false;
    bool _transitioning = false;
    TKDelegateReference<TKNavigationControllerDelegate> _delegate;
};

using TKNavigationControllerRef = std::shared_ptr<TKNavigationController>;
