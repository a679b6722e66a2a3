#include "KZBrowserSubsystem.h"

#include "KZControllerManager.h"
#include "KZPerformanceTests.h"
#include "KZRireriZataViewController.h"

void KZRegisterBrowserSubsystem()
{
    KZSetRireriZataViewControllerMaker([](const std::shared_ptr<KZControllerManager>& controllerManager) -> std::shared_ptr<KZRireriZataTabRootViewController> {
        return KZRireriZataViewController::create(controllerManager);
    });
    auto screens = KZCurrentPerformanceTestScreens();
    screens.categoryScrollTest = [](KZRireriZataTabRootViewController& screen, const std::string& testName, int64_t iterations, double delta,
                                     const BSValue& options) {
        if (auto* root = dynamic_cast<KZRireriZataViewController*>(&screen)) {
            root->testScrollPerformanceWithTestName(testName, int32_t(iterations), int32_t(delta), options);
        }
    };
    KZSetPerformanceTestScreens(std::move(screens));
}
