/*
 * Plugs the browser into hooks that other code owns: the maker of the tab's root screen, the maker
 * of the overview's description cell and the category scroll test. Each hook is a lambda, so the
 * code that calls it needs no knowledge of the browser's classes.
 */
#include "KZBrowserSubsystem.h"

#include "KZControllerManager.h"
#include "KZDataUnitDescriptionView.h"
#include "KZDocumentOverviewViewController.h"
#include "KZPerformanceTests.h"
#include "KZRireriZataViewController.h"

void KZRegisterBrowserSubsystem()
{
    KZSetRireriZataViewControllerMaker([](const std::shared_ptr<KZControllerManager>& controllerManager)
                                           -> std::shared_ptr<KZRireriZataTabRootViewController> {
        return KZRireriZataViewController::create(controllerManager);
    });
    // The records overview describes its type with the same cell as the detail screen.
    KZSetDocumentOverviewDescriptionCellMaker(
        [](const QSDataUnitRef& dataUnit, const std::string& reuseIdentifier) -> std::shared_ptr<TKTableViewCell> {
            return std::make_shared<KZDataUnitDescriptionTableViewCell>(dataUnit, reuseIdentifier);
        },
        KZDataUnitDescriptionTableViewCell::minimumHeight());
    // The current set is copied, changed in one member and put back, so tests registered earlier
    // by others survive.
    auto screens = KZCurrentPerformanceTestScreens();
    screens.categoryScrollTest = [](KZRireriZataTabRootViewController& screen, const std::string& testName,
                                     int64_t iterations, double delta, const BSValue& options) {
        if (auto* root = dynamic_cast<KZRireriZataViewController*>(&screen)) {
            // Both numbers narrow to 32 bits; a delta of 10.7 arrives as 10.
            root->testScrollPerformanceWithTestName(testName, int32_t(iterations), int32_t(delta), options);
        }
    };
    KZSetPerformanceTestScreens(std::move(screens));
}
