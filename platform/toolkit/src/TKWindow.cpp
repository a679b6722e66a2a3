/*
 * Keeps a root controller's view filling the window and drives its appearance callbacks when the
 * window is first shown or the root is replaced. Requests for layout are gathered into one main
 * queue update, which renderImage runs at once before it draws. On a new screen size the root and
 * the controllers presented over it are told first, then the frame and layout change, and the
 * blocks they registered run last. Queued work holds weak references, so it does nothing for an
 * object that is gone.
 */
#include "TKWindow.h"

#include "BSDateFormatter.h"
#include "BSLocale.h"
#include "DQQueue.h"
#include "TKApplication.h"
#include "TKAttributedString.h"
#include "TKScreen.h"
#include "TKViewController.h"

#include <atomic>

TKWindow::TKWindow(const TKRect& frame)
    : TKView(frame)
{
}
TKWindow::TKWindow()
    : TKView(TKScreen::mainScreen()->bounds())
{
}

void TKWindow::setRootViewController(const std::shared_ptr<TKViewController>& controller)
{
    if (controller == _rootViewController) return;
    auto old = _rootViewController;
    if (old) {
        // The will callback comes while the old view is still in the window, the did callback once
        // it has left. A window not yet shown sends neither.
        if (_visible) old->_beginAppearanceTransition(false, false);
        if (auto v = old->viewIfLoaded()) v->removeFromSuperview();
        if (_visible) old->_endAppearanceTransition();
    }
    _rootViewController = controller;
    if (!controller) return;
    auto view = controller->view();
    view->setFrame(bounds());
    view->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleHeight);
    // Index 0 puts the root beneath presented views, which are added to the window itself.
    insertSubviewAtIndex(view, 0);
    if (_visible) {
        controller->_beginAppearanceTransition(true, false);
        std::weak_ptr<TKViewController> weak = controller;
        DQQueue::main()->async([weak] {
            if (auto c = weak.lock()) c->_endAppearanceTransition();
        });
    }
}

void TKWindow::makeKeyAndVisible()
{
    makeKeyWindow();
    // A repeated call makes the window key again, but does not send the root a second appearance.
    if (_visible) return;
    _visible = true;
    setHidden(false);
    if (_rootViewController) {
        _rootViewController->_beginAppearanceTransition(true, false);
        std::weak_ptr<TKViewController> weak = _rootViewController;
        DQQueue::main()->async([weak] {
            if (auto c = weak.lock()) c->_endAppearanceTransition();
        });
    }
    _scheduleUpdate();
}

void TKWindow::makeKeyWindow()
{
    TKApplication::sharedApplication()->_setKeyWindow(std::static_pointer_cast<TKWindow>(shared_from_this()));
}

bool TKWindow::isKeyWindow() const { return TKApplication::sharedApplication()->keyWindow().get() == this; }

void TKWindow::_scheduleUpdate()
{
    // Counts requests, including those folded into a waiting update: three calls in a row add 3
    // but queue one block.
    ++_changes;
    // During construction no shared_ptr owns the window yet, so there is nothing to take a weak
    // reference from.
    if (_updateScheduled || weak_from_this().expired()) return;
    _updateScheduled = true;
    std::weak_ptr<TKView> weak = shared_from_this();
    DQQueue::main()->async([weak] {
        if (auto w = std::static_pointer_cast<TKWindow>(weak.lock())) w->_updateIfNeeded();
    });
}

void TKWindow::_updateIfNeeded()
{
    // Cleared before layout, so a change made during layout can queue another update.
    _updateScheduled = false;
    layoutIfNeeded();
}

TKImageRef TKWindow::renderImage(double scale)
{
    // Finishes waiting layout, so the picture shows the present state. A scale of zero or less
    // means the screen's own.
    _updateIfNeeded();
    TKGraphicsContext context(bounds().size, true, scale > 0 ? scale : TKScreen::mainScreen()->scale());
    context.setFillColor(TKColor::blackColor());
    context.fillRect(bounds());
    _render(context, false);
    _drawStatusBar(context);
    return context.makeImage();
}

void TKWindow::_drawStatusBar(TKGraphicsContext& context)
{
    // The status bar a phone shows over the top 20 points: the time, in the top screen's style.
    auto top = _topViewController();
    if (!top || top->prefersStatusBarHidden() || TKScreen::mainScreen()->isLandscape()) return;
    auto shown = top;
    // Goes down to the innermost visible child, taking the last one at each level, because the
    // status bar style is asked of the screen actually shown.
    while (auto child = std::dynamic_pointer_cast<TKViewController>(shown)) {
        auto children = child->_visibleChildren();
        if (children.empty()) break;
        shown = children.back();
    }
    // Either one asking for light content is enough; dark text needs both to leave it unset.
    bool light = shown->preferredStatusBarStyle() == TKStatusBarStyleLightContent
        || top->preferredStatusBarStyle() == TKStatusBarStyleLightContent;
    // The fixed text keeps rendered pictures independent of the clock unless the switch is on.
    TKAttributedString time(_statusBarShowsTimeOfDay() ? _statusBarTimeText(BSDate::now()) : std::string("9:41"),
        TKTextAttributes(
            TKFont::systemFontOfSize(12, TKFontWeightSemibold), light ? TKColor::whiteColor() : TKColor::blackColor()));
    TKSize size = time.size();
    TKGraphicsPushContext(&context);
    // Centred in the window's width and in the 20 points: text 30 by 14 in a 375 wide window
    // starts at 172.5, 3.
    time.drawAtPoint({(bounds().size.width - size.width) / 2, (20 - size.height) / 2});
    TKGraphicsPopContext();
}

namespace {
// Atomic, so the switch can be set on one thread while another draws.
std::atomic<bool> gStatusBarShowsTimeOfDay{false};
}

void TKWindow::_setStatusBarShowsTimeOfDay(bool shows) { gStatusBarShowsTimeOfDay = shows; }
bool TKWindow::_statusBarShowsTimeOfDay() { return gStatusBarShowsTimeOfDay; }

std::string TKWindow::_statusBarTimeText(const BSDate& now)
{
    // Hours and minutes as the locale counts hours, without a day period: a phone's bar.
    BSDateFormatter formatter;
    // For five past nine in the evening this gives 21:05 or 9:05.
    formatter.setDateFormat(BSDateFormatter::localeUses24HourTime(BSLocale::currentLocale()) ? "H:mm" : "h:mm");
    return formatter.stringFromDate(now);
}

bool TKWindow::writeScreenshot(const std::filesystem::path& path, double scale)
{
    auto image = renderImage(scale);
    return image && image->writePNGToFile(path);
}

std::shared_ptr<TKViewController> TKWindow::_topViewController() const
{
    auto top = _rootViewController;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

void TKWindow::_screenBoundsDidChange(double duration)
{
    TKRect target = TKScreen::mainScreen()->bounds();
    auto coordinator
        = std::make_shared<TKViewControllerTransitionCoordinator>(TKViewControllerTransitionCoordinator::Context{
            duration, duration > 0 && TKView::areAnimationsEnabled(), target.size});
    std::vector<std::shared_ptr<TKViewController>> chain;
    for (auto vc = _rootViewController; vc; vc = vc->presentedViewController()) {
        // A controller that reports itself as presented would keep this loop going forever.
        if (!chain.empty() && chain.back() == vc) break;
        chain.push_back(vc);
    }
    auto before = chain.empty() ? TKTraitCollection{} : chain.front()->traitCollection();
    // Must come before _run, which takes the blocks that these calls register.
    for (auto& vc : chain) vc->viewWillTransitionToSize(target.size, coordinator);
    // The frame jumps to its final value and is laid out there. Any animation comes from the
    // registered blocks in _run.
    TKView::performWithoutAnimation([&] { setFrame(target); });
    layoutIfNeeded();
    coordinator->_run();
    if (!chain.empty() && !(chain.front()->traitCollection() == before)) {
        std::function<void(const std::shared_ptr<TKViewController>&)> tell
            = [&](const std::shared_ptr<TKViewController>& vc) {
                  vc->traitCollectionDidChange(before);
                  for (auto& child : vc->childViewControllers()) tell(child);
              };
        for (auto& vc : chain) tell(vc);
    }
}

void TKWindow::setFrame(const TKRect& frame)
{
    // Goes first, since the loop below reads bounds() and needs the new size.
    TKView::setFrame(frame);
    // Presented views follow the window.
    for (auto& sub : subviews()) sub->setFrame(bounds());
}

std::shared_ptr<TKResponder> TKWindow::nextResponder() const { return TKApplication::sharedApplication(); }
