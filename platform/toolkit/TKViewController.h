#pragma once

#include "TKCoder.h"
#include "TKInterfaceOrientation.h"
#include "TKResponder.h"
#include "TKView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TKNavigationController;
class TKNavigationItem;
class TKTabBarController;
class TKTabBarItem;
class TKViewControllerPreviewing;
class TKViewControllerPreviewingDelegate;
class TKViewControllerTransitionCoordinator;

enum TKModalPresentationStyle : int64_t {
    TKModalPresentationFullScreen = 0,
    TKModalPresentationPageSheet = 1,
    TKModalPresentationFormSheet = 2,
    TKModalPresentationCurrentContext = 3,
    TKModalPresentationCustom = 4,
    TKModalPresentationOverFullScreen = 5,
    TKModalPresentationOverCurrentContext = 6,
    TKModalPresentationPopover = 7,
};

enum TKModalTransitionStyle : int64_t {
    TKModalTransitionStyleCoverVertical = 0,
    TKModalTransitionStyleFlipHorizontal = 1,
    TKModalTransitionStyleCrossDissolve = 2,
    TKModalTransitionStylePartialCurl = 3,
};

// Manages one screen: its view (made on first use), its place among parent and child
// controllers, modal presentation, appearance callbacks, rotation and state restoration.
//
// Appearance: will-appear runs when the view is about to be shown, did-appear after the
// transition (for an animated one, when its animation ends; otherwise on the next main-queue
// turn), and likewise for disappearing.
class TKViewController : public TKResponder, public std::enable_shared_from_this<TKViewController> {
public:
    TKViewController();
    ~TKViewController() override;
    TKViewController(const TKViewController&) = delete;
    TKViewController& operator=(const TKViewController&) = delete;

    // The view, loaded (loadView, then viewDidLoad) on first use.
    [[nodiscard]] std::shared_ptr<TKView> view();
    [[nodiscard]] std::shared_ptr<TKView> viewIfLoaded() const { return _view; }
    [[nodiscard]] bool isViewLoaded() const { return _view != nullptr; }
    void setView(const std::shared_ptr<TKView>& view);
    void loadViewIfNeeded() { (void)view(); }
    virtual void loadView();
    virtual void viewDidLoad() { }

    [[nodiscard]] const std::string& title() const { return _title; }
    virtual void setTitle(const std::string& title);
    [[nodiscard]] std::shared_ptr<TKNavigationItem> navigationItem();
    [[nodiscard]] std::shared_ptr<TKTabBarItem> tabBarItem();
    void setTabBarItem(const std::shared_ptr<TKTabBarItem>& item);

    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);
    virtual void viewWillLayoutSubviews() { }
    virtual void viewDidLayoutSubviews() { }
    [[nodiscard]] bool isBeingPresented() const { return _beingPresented; }
    [[nodiscard]] bool isBeingDismissed() const { return _beingDismissed; }
    [[nodiscard]] bool isMovingToParentViewController() const { return _movingToParent; }
    [[nodiscard]] bool isMovingFromParentViewController() const { return _movingFromParent; }
    // Whether the view is on screen (between did-appear and will-disappear).
    [[nodiscard]] bool _isVisible() const { return _appearance == AppearanceAppeared; }

    // Containment.
    [[nodiscard]] std::shared_ptr<TKViewController> parentViewController() const { return _parent.lock(); }
    [[nodiscard]] const std::vector<std::shared_ptr<TKViewController>>& childViewControllers() const
    {
        return _children;
    }
    virtual void addChildViewController(const std::shared_ptr<TKViewController>& child);
    virtual void removeFromParentViewController();
    virtual void willMoveToParentViewController(const std::shared_ptr<TKViewController>&) { }
    virtual void didMoveToParentViewController(const std::shared_ptr<TKViewController>&) { }
    [[nodiscard]] std::shared_ptr<TKNavigationController> navigationController() const;
    [[nodiscard]] std::shared_ptr<TKTabBarController> tabBarController() const;

    // Presentation. The controller that presents is the nearest one up the parent chain that
    // defines a presentation context (the window's root otherwise). One presented controller
    // at a time: presenting while one is shown logs and does nothing.
    virtual void presentViewController(
        const std::shared_ptr<TKViewController>& controller, bool animated, std::function<void()> completion = nullptr);
    // Dismisses what this controller presents (with everything above it), or, when it
    // presents nothing, this controller itself. The completion runs once the transition ends.
    virtual void dismissViewControllerAnimated(bool animated, std::function<void()> completion = nullptr);
    [[nodiscard]] std::shared_ptr<TKViewController> presentedViewController() const;
    [[nodiscard]] std::shared_ptr<TKViewController> presentingViewController() const;
    [[nodiscard]] TKModalPresentationStyle modalPresentationStyle() const { return _presentationStyle; }
    void setModalPresentationStyle(TKModalPresentationStyle style) { _presentationStyle = style; }
    [[nodiscard]] TKModalTransitionStyle modalTransitionStyle() const { return _transitionStyle; }
    void setModalTransitionStyle(TKModalTransitionStyle style) { _transitionStyle = style; }
    [[nodiscard]] bool definesPresentationContext() const { return _definesPresentationContext; }
    void setDefinesPresentationContext(bool defines) { _definesPresentationContext = defines; }

    // Rotation and status bar.
    [[nodiscard]] virtual bool shouldAutorotate() const { return true; }
    [[nodiscard]] virtual uint64_t supportedInterfaceOrientations() const { return TKInterfaceOrientationMaskPortrait; }
    [[nodiscard]] virtual TKStatusBarStyle preferredStatusBarStyle() const { return TKStatusBarStyleDefault; }
    [[nodiscard]] virtual bool prefersStatusBarHidden() const { return false; }
    void setNeedsStatusBarAppearanceUpdate() { }
    // The view's size is about to change (rotation); containers pass it to their children.
    virtual void viewWillTransitionToSize(
        TKSize size, const std::shared_ptr<TKViewControllerTransitionCoordinator>& coordinator);
    virtual void traitCollectionDidChange(const TKTraitCollection& previous);
    [[nodiscard]] TKTraitCollection traitCollection() const;
    // Firm-press previews of `sourceView`'s content (TKPreviewing.h, defined there).
    std::shared_ptr<TKViewControllerPreviewing> registerForPreviewingWithDelegate(
        const std::shared_ptr<TKViewControllerPreviewingDelegate>& delegate, const std::shared_ptr<TKView>& sourceView);
    void unregisterForPreviewingWithContext(const std::shared_ptr<TKViewControllerPreviewing>& context);
    [[nodiscard]] TKSize preferredContentSize() const { return _preferredContentSize; }
    void setPreferredContentSize(TKSize size) { _preferredContentSize = size; }

    // State restoration.
    [[nodiscard]] const std::string& restorationIdentifier() const { return _restorationIdentifier; }
    void setRestorationIdentifier(std::string identifier) { _restorationIdentifier = std::move(identifier); }
    virtual void encodeRestorableStateWithCoder(TKCoder&) { }
    virtual void decodeRestorableStateWithCoder(const TKCoder&) { }
    virtual void applicationFinishedRestoringState() { }

    std::shared_ptr<TKResponder> nextResponder() const override;
    // The demangled class name.
    [[nodiscard]] std::string className() const;

    // Toolkit internal: appearance transitions, driven by windows, containers and presentation.
    void _beginAppearanceTransition(bool appearing, bool animated);
    void _endAppearanceTransition();
    // The children whose views are on screen when this controller's view is (containers).
    [[nodiscard]] virtual std::vector<std::shared_ptr<TKViewController>> _visibleChildren() const;
    void _setParent(const std::shared_ptr<TKViewController>& parent) { _parent = parent; }
    void _setPresenting(const std::shared_ptr<TKViewController>& presenting) { _presenting = presenting; }
    void _setPresented(const std::shared_ptr<TKViewController>& presented) { _presented = presented; }
    // The frame the presented view takes in the window.
    [[nodiscard]] virtual TKRect _frameForPresentationInWindow(const TKRect& windowBounds) const
    {
        return windowBounds;
    }

    // Called on each layout pass of the view, between will- and did-layout (containers
    // place their children's views here).
    virtual void _viewDidLayout() { }

private:
    enum Appearance { AppearanceDisappeared, AppearanceAppearing, AppearanceAppeared, AppearanceDisappearing };
    void _dismissPresented(bool animated, std::function<void()> completion);

    std::shared_ptr<TKView> _view;
    std::string _title;
    std::shared_ptr<TKNavigationItem> _navigationItem;
    std::shared_ptr<TKTabBarItem> _tabBarItem;
    std::weak_ptr<TKViewController> _parent;
    std::vector<std::shared_ptr<TKViewController>> _children;
    std::weak_ptr<TKViewController> _presenting;
    std::shared_ptr<TKViewController> _presented;
    TKModalPresentationStyle _presentationStyle = TKModalPresentationFullScreen;
    TKModalTransitionStyle _transitionStyle = TKModalTransitionStyleCoverVertical;
    bool _definesPresentationContext = false;
    bool _beingPresented = false;
    bool _beingDismissed = false;
    bool _movingToParent = false;
    bool _movingFromParent = false;
    bool _appearingAnimated = false;
    bool _transitioning = false;
    Appearance _appearance = AppearanceDisappeared;
    TKSize _preferredContentSize{};
    std::string _restorationIdentifier;

    friend class TKNavigationController;
};

using TKViewControllerRef = std::shared_ptr<TKViewController>;

// Passed with a size change; what callers add runs with (and after) the change.
class TKViewControllerTransitionCoordinator final {
public:
    struct Context {
        double transitionDuration;
        bool isAnimated;
        TKSize targetSize;
    };
    explicit TKViewControllerTransitionCoordinator(Context context)
        : _context(context)
    {
    }

    bool animateAlongsideTransition(
        std::function<void(const Context&)> animation, std::function<void(const Context&)> completion);
    [[nodiscard]] double transitionDuration() const { return _context.transitionDuration; }
    [[nodiscard]] bool isAnimated() const { return _context.isAnimated; }

    // Toolkit internal: runs the alongside blocks inside the transition's animation, then
    // the completions.
    void _run();

private:
    Context _context;
    std::vector<std::function<void(const Context&)>> _animations;
    std::vector<std::function<void(const Context&)>> _completions;
};
