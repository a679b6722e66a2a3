/*
 * Starts an application whose window shows a navigation stack rooted at the demo list, and takes
 * it down at termination. The controller manager is made first because the list hands it to the
 * screens it opens.
 */
#include "KZViewDemoAppDelegate.h"

#include "KZControllerManager.h"
#include "KZViewDemoTableViewController.h"
#include "QSDataUnitController.h"
#include "TKNavigationController.h"
#include "TKScreen.h"
#include "TKWindow.h"

bool KZViewDemoAppDelegate::didFinishLaunchingWithOptions(TKApplication&, const BSValue&)
{
    _controllerManager = std::make_shared<KZControllerManager>();
    auto list = std::make_shared<KZViewDemoTableViewController>(_controllerManager);
    auto navigation = std::make_shared<TKNavigationController>(list);
    auto window = std::make_shared<TKWindow>(TKScreen::mainScreen()->bounds());
    window->setRootViewController(navigation);
    setWindow(window);
    window->makeKeyAndVisible();
    return true;
}

void KZViewDemoAppDelegate::applicationWillTerminate(TKApplication&)
{
    // The screens and the manager go while the process's clocks and queues still exist.
    if (auto w = window()) w->setRootViewController(nullptr);
    // The data unit controller is reached through the manager, so this has to come before the
    // reset.
    if (_controllerManager) _controllerManager->dataUnitController()->setWheelchairUseCharacteristicCache(nullptr);
    _controllerManager.reset();
}
