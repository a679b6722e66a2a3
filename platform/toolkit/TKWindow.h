#pragma once

#include "BSDate.h"
#include "TKView.h"

#include <memory>
#include <string>

class TKViewController;

// The one window of a phone application: as large as the screen, holding the root view
// controller's view and, above it, the views of presented controllers. Headless, it renders
// into an image (`renderImage`, `writeScreenshot`).
class TKWindow : public TKView {
public:
    explicit TKWindow(const TKRect& frame);
    TKWindow();

    [[nodiscard]] std::shared_ptr<TKViewController> rootViewController() const { return _rootViewController; }
    void setRootViewController(const std::shared_ptr<TKViewController>& controller);

    // Makes this the application's key window and shows it: the root controller's view is
    // installed and appears.
    void makeKeyAndVisible();
    void makeKeyWindow();
    [[nodiscard]] bool isKeyWindow() const;
    [[nodiscard]] bool isVisible() const { return _visible; }

    // The window as the screen shows it now (presentation values), at the screen's scale.
    [[nodiscard]] TKImageRef renderImage(double scale = 0);
    bool writeScreenshot(const std::filesystem::path& path, double scale = 0);

    // Lays out every view that needs it (the window's update pass; run before rendering and
    // after each main-queue turn).
    void _updateIfNeeded();
    void _scheduleUpdate();
    // Counts the changes that call for an update pass (layout or drawing): a screen shows the
    // window anew only when it moved on.
    [[nodiscard]] uint64_t _changeCount() const { return _changes; }
    // The controller whose view is frontmost: the last presented one, else the root.
    [[nodiscard]] std::shared_ptr<TKViewController> _topViewController() const;
    // Interface orientation changed: resize to the screen and tell the controllers.
    void _screenBoundsDidChange(double duration);

    std::shared_ptr<TKResponder> nextResponder() const override;
    void setFrame(const TKRect& frame) override;

    // The time the status bar shows: the time of day in a window on the desktop, the fixed
    // "9:41" otherwise (headless pictures stay comparable). `_statusBarTimeText` of a moment.
    static void _setStatusBarShowsTimeOfDay(bool shows);
    [[nodiscard]] static bool _statusBarShowsTimeOfDay();
    [[nodiscard]] static std::string _statusBarTimeText(const BSDate& now);

private:
    void _drawStatusBar(TKGraphicsContext& context);

    std::shared_ptr<TKViewController> _rootViewController;
    bool _visible = false;
    bool _updateScheduled = false;
    uint64_t _changes = 0;
};

using TKWindowRef = std::shared_ptr<TKWindow>;
