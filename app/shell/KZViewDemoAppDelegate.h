#pragma once

#include "TKApplicationDelegate.h"

#include <memory>

class KZControllerManager;

// The delegate of the view-demo mode (launch argument "-KZViewDemo"): a list of demonstration
// screens in a navigation controller, no tabs, no health-data screens and no first-run flow.
class KZViewDemoAppDelegate final : public TKApplicationDelegate {
public:
    bool didFinishLaunchingWithOptions(TKApplication& application, const BSValue& launchOptions) override;
    void applicationWillTerminate(TKApplication& application) override;

    [[nodiscard]] const std::shared_ptr<KZControllerManager>& controllerManager() const { return _controllerManager; }
    void setControllerManager(std::shared_ptr<KZControllerManager> controllerManager)
    {
        _controllerManager = std::move(controllerManager);
    }

private:
    std::shared_ptr<KZControllerManager> _controllerManager;
};
