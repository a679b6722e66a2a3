#pragma once

#include "TKGeometry.h"
#include "TKImage.h"
#include "TKInterfaceOrientation.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TKView;
class TKViewController;
class TKWindow;

enum TKDriverSwipeDirection : int {
    TKDriverSwipeRight = 1,
    TKDriverSwipeLeft = 2,
    TKDriverSwipeUp = 4,
    TKDriverSwipeDown = 8
};

// What drawing after an input took (`TKDriver::drawUntilStill`), in seconds from the input.
struct TKDriverFrameTimes {
    double firstFrame = 0; // the first frame drawn
    double stillFrame = 0; // the first frame of the picture that stayed: the one with the screen's data
    int frames = 0;
};

// Works the user interface as a person would: taps, long presses, drags, swipes, rotation and
// typing, delivered through hit testing to the views on screen. Tests and the headless mode
// use it. Every operation answers whether something took it; `lastError()` says why not.
class TKDriver final {
public:
    // Drives the application's key window (or `window`).
    explicit TKDriver(std::shared_ptr<TKWindow> window = nullptr);

    [[nodiscard]] std::shared_ptr<TKWindow> window() const;

    // Finding views. Only views on screen count (in the window, not hidden, not transparent);
    // the frontmost (presented screens first, later subviews first) comes first.
    [[nodiscard]] std::vector<std::shared_ptr<TKView>> viewsOfClass(const std::string& className) const;
    [[nodiscard]] std::shared_ptr<TKView> viewWithAccessibilityLabel(const std::string& label) const;
    // A view whose shown text (label, button title, tab title, segment) or accessibility label
    // equals `text`.
    [[nodiscard]] std::shared_ptr<TKView> viewWithText(const std::string& text) const;
    [[nodiscard]] bool isShowingText(const std::string& text) const;

    bool tapView(const std::shared_ptr<TKView>& view);
    // A point in window coordinates.
    bool tapPoint(TKPoint point);
    // The view showing `text`, a tab titled so, or an alert action or share target so named.
    bool tapText(const std::string& text);
    bool tapTab(size_t index);
    bool tapTabTitled(const std::string& title);
    // An action of the presented alert, or a target (or Cancel) of the presented share sheet.
    bool tapAlertAction(const std::string& title);
    bool tapBackButton();
    bool longPress(const std::shared_ptr<TKView>& view);
    bool longPressPoint(TKPoint point);
    // A drag that starts at `start` (window coordinates) and moves the finger by (dx, dy).
    bool drag(TKPoint start, double dx, double dy);
    // Scrolls the frontmost scroll view (or the one holding `view`) so that its content moves
    // up by `dy` points (a finger moving up).
    bool scroll(double dy, const std::shared_ptr<TKView>& within = nullptr);
    bool swipe(TKDriverSwipeDirection direction, const std::shared_ptr<TKView>& on = nullptr);
    // A swipe that starts at a window point.
    bool swipePoint(TKPoint point, TKDriverSwipeDirection direction);
    bool rotate(TKInterfaceOrientation orientation);
    // Sends text to the first responder (a text field).
    bool typeText(const std::string& text);

    // Runs the main run loop until no block is pending and no animation runs (at most
    // `timeout` seconds of real time). With a controlled clock, animations are moved on by
    // advancing it.
    bool settle(double timeout = 10);
    // Lets `seconds` pass: advances a controlled clock, else runs the loop for that long. A stop
    // (`requestStop`) ends it at once.
    void wait(double seconds);

    // A stop asked for by the process (SIGTERM, SIGINT): waits and settling end at once and a
    // script runs no further step. Any thread may ask; it holds for the rest of the process.
    static void requestStop();
    [[nodiscard]] static bool isStopRequested();

    // Draws frames as a display would after an input that came at `input`, until the picture is
    // still: after each frame the work under way runs to its end (main-queue blocks, and blocks
    // on other queues such as a store's queries that the frame's drawing may have started), and
    // another frame follows, until one equals the frame before it with no work left. Delayed
    // blocks not yet due are not waited for. Nullopt when the picture is not still within
    // `timeout` seconds.
    std::optional<TKDriverFrameTimes> drawUntilStill(std::chrono::steady_clock::time_point input, double timeout = 30);

    [[nodiscard]] TKImageRef screenshot() const;
    bool screenshot(const std::filesystem::path& path) const;

    [[nodiscard]] std::shared_ptr<TKViewController> topViewController() const;
    [[nodiscard]] const std::string& lastError() const { return _lastError; }

private:
    bool _fail(std::string message);
    bool _deliver(TKPoint point, const std::function<bool(TKView&, TKPoint)>& handle);
    [[nodiscard]] TKPoint _centerInWindow(const std::shared_ptr<TKView>& view) const;

    std::weak_ptr<TKWindow> _window;
    std::string _lastError;
};
