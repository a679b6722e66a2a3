/*
 * Hosts the Today tab as a container whose content is a child navigation controller filling its
 * view, and creates that screen through an optional registered factory. The one-argument
 * constructor installs a stack with a placeholder root, while the tagged one leaves the stack
 * unset. viewDidLoad attaches whatever stack is there, so it has to be in place before the view
 * loads.
 */
#include "KZTodayViewController.h"

#include "KZShellBundle.h"
#include "QSNavigationController.h"
#include "TKApplication.h"
#include "TKNavigationItem.h"
#include "TKTabBarItem.h"
#include "TKView.h"

#include <mutex>

namespace {

// The month screen at the root of Today's stack.
class KZTodayMonthPlaceholderViewController final : public QSViewController {
public:
    KZTodayMonthPlaceholderViewController() { setTitle(KZLocalizedString("TODAY")); }
};

} // namespace

KZTodayViewController::KZTodayViewController(std::shared_ptr<KZControllerManager> controllerManager)
    : KZTodayViewController(std::move(controllerManager), WithoutPlaceholderStack())
{
    _todayNavigationController
        = std::make_shared<QSNavigationController>(std::make_shared<KZTodayMonthPlaceholderViewController>());
}

// Leaves _todayNavigationController null. The methods that use the stack accept this: no child is
// attached, no profile button is returned and a tap pops nothing.
KZTodayViewController::KZTodayViewController(
    std::shared_ptr<KZControllerManager> controllerManager, WithoutPlaceholderStack)
    : _controllerManager(std::move(controllerManager))
{
    setTitle(KZLocalizedString("TODAY"));
    auto item = tabBarItem();
    item->setImage(KZImageNamed("today"));
    item->setSelectedImage(KZImageNamed("today_selected"));
}

void KZTodayViewController::viewDidLoad()
{
    QSViewController::viewDidLoad();
    if (!_todayNavigationController) return;
    // Containment order matters: the child is added first, its view is inserted next, and it is
    // told of the move last. shared_from_this requires this controller to be owned by a
    // shared_ptr.
    addChildViewController(_todayNavigationController);
    auto child = _todayNavigationController->view();
    child->setFrame(view()->bounds());
    // Keeps the child filling the container when its size changes, as the frame is set only once.
    child->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleHeight);
    view()->addSubview(child);
    _todayNavigationController->didMoveToParentViewController(shared_from_this());
}

std::shared_ptr<QSProfileBarButtonItem> KZTodayViewController::commonProfileBarButtonItem()
{
    return _todayNavigationController ? _todayNavigationController->commonProfileBarButtonItem() : nullptr;
}

void KZTodayViewController::didTapTabBarIcon()
{
    // Counts every tap, also those that pop nothing.
    ++_tabBarTaps;
    // A stack holding just its root has nothing to pop.
    if (_todayNavigationController && _todayNavigationController->viewControllers().size() > 1) {
        _todayNavigationController->popToRootViewControllerAnimated(true);
    }
}

void KZTodayViewController::testCurrentDayScrollPerformanceWithName(const std::string& name, int64_t, int64_t)
{
    // No day pages yet: the test starts and ends at once so that the runner is not left waiting.
    TKApplication::sharedApplication()->startedTest(name);
    TKApplication::sharedApplication()->finishedTest(name);
}

void KZTodayViewController::applyChangeActivity(const BSValue&) { }

// A restoration chain that goes deeper than this screen ends here.
KZUserActivityResponderRef KZTodayViewController::applyTransitionActivity(const BSValue&) { return nullptr; }

namespace {

std::mutex todayFactoryMutex;
KZTodayViewControllerFactory& todayFactory()
{
    static KZTodayViewControllerFactory factory;
    return factory;
}

} // namespace

void KZSetTodayViewControllerFactory(KZTodayViewControllerFactory factory)
{
    std::lock_guard lock(todayFactoryMutex);
    todayFactory() = std::move(factory);
}

std::shared_ptr<KZTodayViewController> KZMakeTodayViewController(
    const std::shared_ptr<KZControllerManager>& controllerManager)
{
    KZTodayViewControllerFactory factory;
    {
        // Copied under the lock and called after it, so a factory may use this registry itself.
        std::lock_guard lock(todayFactoryMutex);
        factory = todayFactory();
    }
    // The plain screen is used both when no factory is set and when the factory returns null, so
    // the caller gets a controller either way.
    if (auto screen = factory ? factory(controllerManager) : nullptr) return screen;
    return std::make_shared<KZTodayViewController>(controllerManager);
}
