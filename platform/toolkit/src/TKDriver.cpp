/*
 * Operates the user interface from code as a person would: it finds views by text, label or class,
 * sends them gestures, and runs the main loop until nothing moves. Gestures at a point go through
 * _deliver, which hit-tests the window and climbs the superviews until one accepts. A gesture that
 * fails returns false and leaves its reason in _lastError. Gestures do not wait for their effects,
 * so a caller runs settle() or wait() before looking at the result. A stop request ends those
 * waits early.
 */
#include "TKDriver.h"

#include "BSClock.h"
#include "BSRunLoop.h"
#include "DQBackgroundWork.h"
#include "TKActivityViewController.h"
#include "TKAlertController.h"
#include "TKApplication.h"
#include "TKNavigationController.h"
#include "TKScrollView.h"
#include "TKTabBar.h"
#include "TKTabBarController.h"
#include "TKViewController.h"
#include "TKWindow.h"

#include <cairo.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// True for a presented controller whose style hides what lies behind it. One being dismissed no
// longer counts, so the screen below can be found again at once.
bool covers(const std::shared_ptr<TKViewController>& vc)
{
    if (!vc || !vc->presentingViewController() || vc->isBeingDismissed()) return false;
    auto style = vc->modalPresentationStyle();
    return style == TKModalPresentationFullScreen || style == TKModalPresentationPageSheet
        || style == TKModalPresentationFormSheet || style == TKModalPresentationCurrentContext;
}

// Views on screen, frontmost first; stops below a screen presented over everything.
void visitOnScreen(
    const std::shared_ptr<TKWindow>& window, const std::function<bool(const std::shared_ptr<TKView>&)>& visit)
{
    // Visits subviews before their parent and the last subview first, so a visitor that stops at
    // its first match gets the innermost view in front. Returning true ends the whole walk.
    std::function<bool(const std::shared_ptr<TKView>&)> walk = [&](const std::shared_ptr<TKView>& v) {
        // A hidden or almost transparent view takes its whole subtree out of the search.
        if (v->isHidden() || v->alpha() <= 0.01) return false;
        const auto& subs = v->subviews();
        for (auto it = subs.rbegin(); it != subs.rend(); ++it)
            if (walk(*it)) return true;
        return visit(v);
    };
    const auto& top = window->subviews();
    for (auto it = top.rbegin(); it != top.rend(); ++it) {
        if (walk(*it)) return;
        // Tested after the walk through this subtree: the covering screen's own views are visited,
        // and only those behind it are left out.
        if (covers((*it)->_viewController())) return;
    }
}

// Searches depth first from the root controller through child controllers, so an outer tab bar
// controller wins over a nested one. Controllers that are merely presented are not followed.
std::shared_ptr<TKTabBarController> findTabBarController(const std::shared_ptr<TKWindow>& window)
{
    std::function<std::shared_ptr<TKTabBarController>(const std::shared_ptr<TKViewController>&)> find
        = [&](const std::shared_ptr<TKViewController>& vc) -> std::shared_ptr<TKTabBarController> {
        if (!vc) return nullptr;
        if (auto tab = std::dynamic_pointer_cast<TKTabBarController>(vc)) return tab;
        for (auto& child : vc->childViewControllers())
            if (auto tab = find(child)) return tab;
        return nullptr;
    };
    return window ? find(window->rootViewController()) : nullptr;
}

} // namespace

TKDriver::TKDriver(std::shared_ptr<TKWindow> window)
    : _window(window)
{
}

std::shared_ptr<TKWindow> TKDriver::window() const
{
    // Held weakly: once the given window is gone, or if none was given, the driver works on the
    // current key window.
    if (auto w = _window.lock()) return w;
    return TKApplication::sharedApplication()->keyWindow();
}

bool TKDriver::_fail(std::string message)
{
    _lastError = std::move(message);
    return false;
}

TKPoint TKDriver::_centerInWindow(const std::shared_ptr<TKView>& view) const
{
    TKRect b = view->bounds();
    // A null target view stands for window coordinates, which is what hitTest takes.
    return view->convertPointToView(TKRectGetCenter(b), nullptr);
}

std::shared_ptr<TKViewController> TKDriver::topViewController() const
{
    auto w = window();
    return w ? w->_topViewController() : nullptr;
}

std::vector<std::shared_ptr<TKView>> TKDriver::viewsOfClass(const std::string& className) const
{
    std::vector<std::shared_ptr<TKView>> found;
    auto w = window();
    if (!w) return found;
    // Applies pending changes first, so that the search sees the current views.
    w->_updateIfNeeded();
    visitOnScreen(w, [&](const std::shared_ptr<TKView>& v) {
        std::string name = v->className();
        // Only the part after the last "::" is compared: "a::b::Chart" is found as "Chart" or by
        // its full name, but not as "b::Chart".
        auto colons = name.rfind("::");
        // "KZChart", or a class of an unnamed namespace by its own name.
        if (name == className
            || (colons != std::string::npos && name.compare(colons + 2, std::string::npos, className) == 0))
            found.push_back(v);
        // Never stops the walk, so every match is collected, frontmost first.
        return false;
    });
    return found;
}

std::shared_ptr<TKView> TKDriver::viewWithAccessibilityLabel(const std::string& label) const
{
    std::shared_ptr<TKView> found;
    auto w = window();
    if (!w) return nullptr;
    w->_updateIfNeeded();
    visitOnScreen(w, [&](const std::shared_ptr<TKView>& v) {
        if (v->accessibilityLabel() == label || v->accessibilityIdentifier() == label) found = v;
        return found != nullptr;
    });
    return found;
}

std::shared_ptr<TKView> TKDriver::viewWithText(const std::string& text) const
{
    std::shared_ptr<TKView> found;
    auto w = window();
    // An empty text would match the first view that shows none.
    if (!w || text.empty()) return nullptr;
    w->_updateIfNeeded();
    visitOnScreen(w, [&](const std::shared_ptr<TKView>& v) {
        // For a tab title the result is the whole bar, as an item is not a view. tapText has to
        // look for the item again.
        if (auto bar = std::dynamic_pointer_cast<TKTabBar>(v)) {
            for (auto& item : bar->items())
                if (item->title() == text) found = v;
        } else if (v->_visibleText() == text || v->accessibilityLabel() == text) {
            found = v;
        }
        return found != nullptr;
    });
    return found;
}

bool TKDriver::isShowingText(const std::string& text) const { return viewWithText(text) != nullptr; }

// Returns false without a reason when no view accepts, because the callers word that message
// themselves. A point that hits nothing ends the same way.
bool TKDriver::_deliver(TKPoint point, const std::function<bool(TKView&, TKPoint)>& handle)
{
    auto w = window();
    if (!w) return _fail("there is no key window");
    w->_updateIfNeeded();
    // The hit view first, then up the chain, each in its own coordinates.
    for (auto v = w->hitTest(point); v; v = v->superview())
        if (handle(*v, v->convertPointFromView(point, nullptr))) return true;
    return false;
}

bool TKDriver::tapPoint(TKPoint point)
{
    if (!window()) return _fail("there is no key window");
    if (_deliver(point, [](TKView& v, TKPoint local) { return v._handleTap(local); })) return true;
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "nothing at (%.1f, %.1f) takes a tap", point.x, point.y);
    return _fail(buffer);
}

// Taps the view's centre, so whatever lies in front there gets the tap. True means that something
// took it, not necessarily this view.
bool TKDriver::tapView(const std::shared_ptr<TKView>& view)
{
    if (!view || !view->window()) return _fail("the view is not on screen");
    return tapPoint(_centerInWindow(view));
}

bool TKDriver::tapText(const std::string& text)
{
    auto view = viewWithText(text);
    if (!view) return _fail("nothing on screen shows \"" + text + "\"");
    if (auto bar = std::dynamic_pointer_cast<TKTabBar>(view)) {
        for (size_t i = 0; i < bar->items().size(); ++i) {
            if (bar->items()[i]->title() != text) continue;
            // Aims at the item's own centre, since the centre of the bar could belong to another
            // tab.
            TKPoint center = bar->convertPointToView(TKRectGetCenter(bar->_frameForItemAtIndex(i)), nullptr);
            return tapPoint(center);
        }
    }
    // Replaces the message about coordinates with one that names the text.
    if (!tapView(view)) return _fail("\"" + text + "\" does not take a tap");
    return true;
}

bool TKDriver::tapTab(size_t index)
{
    auto tabs = findTabBarController(window());
    if (!tabs) return _fail("there is no tab bar");
    if (index >= tabs->viewControllers().size()) return _fail("there is no tab " + std::to_string(index));
    auto bar = tabs->tabBar();
    // A bar that is hidden or out of the window cannot be hit-tested; the tab is then chosen
    // directly, without the check for cover.
    if (bar->window() && !bar->isHidden()) {
        TKPoint center = bar->convertPointToView(TKRectGetCenter(bar->_frameForItemAtIndex(index)), nullptr);
        auto hit = window()->hitTest(center);
        // Any other view at that point, such as a presented screen, would have caught a real tap.
        if (hit != bar) return _fail("the tab bar is covered");
    }
    tabs->_userTappedTabAtIndex(index);
    return true;
}

bool TKDriver::tapTabTitled(const std::string& title)
{
    auto tabs = findTabBarController(window());
    if (!tabs) return _fail("there is no tab bar");
    const auto& items = tabs->tabBar()->items();
    // The position among the bar's items is taken as the index of the view controller.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->title() == title) return tapTab(i);
    return _fail("there is no tab titled \"" + title + "\"");
}

bool TKDriver::tapAlertAction(const std::string& title)
{
    // Only the topmost controller is asked, so an alert below another presented screen is not
    // reached.
    auto top = topViewController();
    if (auto alert = std::dynamic_pointer_cast<TKAlertController>(top)) {
        if (alert->_tapActionWithTitle(title)) return true;
        return _fail("the alert has no enabled action \"" + title + "\"");
    }
    if (auto share = std::dynamic_pointer_cast<TKActivityViewController>(top)) {
        if (share->_chooseActivity(title)) return true;
        return _fail("the share sheet has no target \"" + title + "\"");
    }
    return _fail("no alert or share sheet is shown");
}

bool TKDriver::tapBackButton()
{
    std::shared_ptr<TKView> back;
    auto w = window();
    if (!w) return _fail("there is no key window");
    visitOnScreen(w, [&](const std::shared_ptr<TKView>& v) {
        // Bars without a back button are passed over, and the search goes on to those behind them.
        if (auto bar = std::dynamic_pointer_cast<TKNavigationBar>(v); bar && bar->_backButton())
            back = bar->_backButton();
        return back != nullptr;
    });
    if (!back) return _fail("no back button is shown");
    return tapView(back);
}

bool TKDriver::longPressPoint(TKPoint point)
{
    if (!window()) return _fail("there is no key window");
    // _fail returns false, so the expression gives the outcome and records the reason in one step.
    return _deliver(point, [](TKView& v, TKPoint local) { return v._handleLongPress(local); })
        || _fail("nothing there takes a long press");
}

bool TKDriver::longPress(const std::shared_ptr<TKView>& view)
{
    if (!view || !view->window()) return _fail("the view is not on screen");
    return longPressPoint(_centerInWindow(view));
}

bool TKDriver::drag(TKPoint start, double dx, double dy)
{
    if (!window()) return _fail("there is no key window");
    return _deliver(start, [&](TKView& v, TKPoint local) { return v._handleScroll(local, dx, dy); })
        || _fail("nothing there can be dragged");
}

bool TKDriver::scroll(double dy, const std::shared_ptr<TKView>& within)
{
    std::shared_ptr<TKScrollView> target;
    // Takes the nearest scroll view at or above `within`. If there is none, the frontmost one on
    // screen is used, an inner one before the one around it.
    for (auto v = within; v && !target; v = v->superview()) target = std::dynamic_pointer_cast<TKScrollView>(v);
    if (!target) {
        auto w = window();
        if (!w) return _fail("there is no key window");
        visitOnScreen(w, [&](const std::shared_ptr<TKView>& v) {
            target = std::dynamic_pointer_cast<TKScrollView>(v);
            return target != nullptr;
        });
    }
    if (!target) return _fail("no scroll view is shown");
    TKPoint local = TKRectGetCenter(target->bounds());
    // Positive dy moves on through the content, as a finger moving up does: scroll(200) passes on
    // -200. The target is called directly, without a hit test, so it scrolls even when covered.
    return target->_handleScroll(local, 0, -dy) || _fail("the scroll view does not scroll");
}

bool TKDriver::swipe(TKDriverSwipeDirection direction, const std::shared_ptr<TKView>& on)
{
    auto w = window();
    if (!w) return _fail("there is no key window");
    // Without a view the swipe starts at the centre of the window.
    return swipePoint(on ? _centerInWindow(on) : TKRectGetCenter(w->bounds()), direction);
}

bool TKDriver::swipePoint(TKPoint point, TKDriverSwipeDirection direction)
{
    if (!window()) return _fail("there is no key window");
    return _deliver(point, [&](TKView& v, TKPoint local) { return v._handleSwipe(local, direction); })
        || _fail("nothing there takes a swipe");
}

bool TKDriver::rotate(TKInterfaceOrientation orientation)
{
    auto app = TKApplication::sharedApplication();
    app->rotateIfNeeded(orientation);
    settle();
    // A screen that stays upright may answer the turn by presenting one that turns (a landscape
    // chart), or one that turns only may be dismissed: the interface follows once that is on top.
    if (app->statusBarOrientation() != orientation) {
        app->rotateIfNeeded(orientation);
        settle();
    }
    if (app->statusBarOrientation() != orientation) return _fail("the screen on top does not turn to that orientation");
    return true;
}

bool TKDriver::typeText(const std::string& text)
{
    // The first responder is not looked up by window, so the text may go to a window other than
    // the driver's.
    TKResponder* responder = TKResponderFirst();
    if (!responder) return _fail("nothing takes typed text (no first responder)");
    responder->insertText(text);
    return true;
}

namespace {

// Atomic, so that any thread may ask for the stop. Nothing resets it: once set, every later
// settle() fails too.
std::atomic<bool> gStopRequested{false};

} // namespace

void TKDriver::requestStop()
{
    gStopRequested = true;
    // The flag is set before the wake-up, so a loop woken by it finds the request when it tests
    // its condition.
    BSRunLoop::main().wakeUp();
}

bool TKDriver::isStopRequested() { return gStopRequested; }

// Repeats passes of the main loop until one runs nothing while no animation is under way. The
// deadline is real time even when BSClock is controlled, and a timeout of 0 fails before the first
// pass.
bool TKDriver::settle(double timeout)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    auto& loop = BSRunLoop::main();
    while (std::chrono::steady_clock::now() < deadline) {
        if (isStopRequested()) return _fail("stopped");
        size_t ran = loop.runOnce(0);
        bool animating = TKView::_hasRunningAnimations();
        if (ran == 0 && !animating) {
            if (auto w = window()) w->_updateIfNeeded();
            // The update may itself have queued work, so the interface counts as settled only if a
            // further pass is empty too.
            if (loop.runOnce(0) == 0) return true;
            continue;
        }
        if (ran == 0 && animating) {
            // A controlled clock stands still unless moved, so animations are stepped by a
            // sixtieth of a second at once. Otherwise real time has to pass, in waits of at most
            // 0.05 seconds that keep the deadline and stop request in view.
            if (BSClock::isControlled())
                BSClock::advance(1.0 / 60);
            else
                (void)loop.runUntil([] { return !TKView::_hasRunningAnimations(); }, 0.05);
        }
    }
    return _fail("the user interface did not settle");
}

void TKDriver::wait(double seconds)
{
    auto& loop = BSRunLoop::main();
    if (BSClock::isControlled()) {
        double step = 1.0 / 60;
        for (double passed = 0; passed < seconds && !isStopRequested(); passed += step) {
            // The last step is cut to the time left: waiting 0.02 seconds advances by about 0.0167
            // and then 0.0033.
            BSClock::advance(std::min(step, seconds - passed));
            loop.runOnce(0);
        }
    } else {
        (void)loop.runUntil([] { return isStopRequested(); }, seconds);
    }
    // The outcome is not returned; a failure shows only in _lastError.
    settle();
}

namespace {

// A missing surface, or one that is not an image surface, counts as different.
bool samePixels(const TKImage& a, const TKImage& b)
{
    cairo_surface_t* first = a._surface();
    cairo_surface_t* second = b._surface();
    if (!first || !second || cairo_surface_get_type(first) != CAIRO_SURFACE_TYPE_IMAGE
        || cairo_surface_get_type(second) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    // Cairo must finish pending drawing before the pixel data is read directly.
    cairo_surface_flush(first);
    cairo_surface_flush(second);
    const int width = cairo_image_surface_get_width(first), height = cairo_image_surface_get_height(first);
    const int stride = cairo_image_surface_get_stride(first);
    // Equal strides and heights let a single memcmp cover all rows.
    if (width != cairo_image_surface_get_width(second) || height != cairo_image_surface_get_height(second)
        || stride != cairo_image_surface_get_stride(second)
        || cairo_image_surface_get_format(first) != cairo_image_surface_get_format(second))
        return false;
    const unsigned char* rowsA = cairo_image_surface_get_data(first);
    const unsigned char* rowsB = cairo_image_surface_get_data(second);
    return rowsA && rowsB && std::memcmp(rowsA, rowsB, static_cast<size_t>(stride) * static_cast<size_t>(height)) == 0;
}

} // namespace

// Draws frame after frame until one equals the last and nothing is left to run. With frames at 20
// ms, 50 ms (changed) and 80 ms (the same), firstFrame is 0.02, stillFrame 0.05 and frames 3: the
// confirming frame is counted but does not move stillFrame.
std::optional<TKDriverFrameTimes> TKDriver::drawUntilStill(std::chrono::steady_clock::time_point input, double timeout)
{
    auto w = window();
    if (!w) {
        _fail("there is no key window");
        return std::nullopt;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline
        = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    auto secondsLeft = [&] { return std::chrono::duration<double>(deadline - Clock::now()).count(); };
    auto& loop = BSRunLoop::main();
    TKDriverFrameTimes times;
    TKImageRef previous;
    while (true) {
        if (!settle(std::max(0.0, secondsLeft()))) return std::nullopt;
        TKImageRef frame = w->renderImage();
        // Read after rendering, so the times include the drawing itself.
        const auto drawn = Clock::now();
        const double sinceInput = std::chrono::duration<double>(drawn - input).count();
        if (++times.frames == 1) times.firstFrame = sinceInput;
        // The first frame always counts as a change, and so does a frame that could not be
        // rendered.
        const bool changed = !previous || !frame || !samePixels(*previous, *frame);
        if (changed) times.stillFrame = sinceInput;
        previous = frame;
        // The work under way ends before the next frame: what the main queue holds, and blocks on
        // other queues with what they hand back to it.
        bool ranMain = false;
        while (true) {
            if (isStopRequested()) {
                _fail("stopped");
                return std::nullopt;
            }
            if (loop.runOnce(0) > 0) {
                ranMain = true;
                continue;
            }
            // Asked only once the main queue is empty, as its blocks may have started background
            // work.
            if (DQUnfinishedBackgroundBlockCount() == 0) break;
            if (secondsLeft() <= 0) {
                _fail("work on other queues did not end");
                return std::nullopt;
            }
            // A wait of a millisecond gives background blocks time to hand results back without
            // spinning.
            if (loop.runOnce(0.001) > 0) ranMain = true;
        }
        // An equal frame is not enough: work that ran after it was drawn may have changed the
        // picture, so another frame is needed then.
        if (!changed && !ranMain && !TKView::_hasRunningAnimations()) return times;
        // Tested last, so a picture that has become still is reported even if the time has just
        // run out.
        if (secondsLeft() <= 0) {
            _fail("the picture did not become still");
            return std::nullopt;
        }
    }
}

// Renders the window as it stands, without settling first. Null when there is no window.
TKImageRef TKDriver::screenshot() const
{
    auto w = window();
    return w ? w->renderImage() : nullptr;
}

bool TKDriver::screenshot(const std::filesystem::path& path) const
{
    auto image = screenshot();
    // False when there is no window or image, or when writing fails; _lastError is left as it was.
    return image && image->writePNGToFile(path);
}
