#include "KZProfileSubsystem.h"

#include "KZFitnessDiagnosticsRequestViewController.h"
#include "KZProfileScreens.h"
#include "KZProfileTableViewController.h"

void KZRegisterProfileSubsystem()
{
    auto screens = KZCurrentProfileScreens();
    screens.profileTableViewController = [](const std::shared_ptr<KZControllerManager>& manager) {
        return std::make_shared<KZProfileTableViewController>(manager);
    };
    screens.needsRequestedPermission = [] { return KZFitnessDiagnosticsRequestViewController::needsRequestedPermission(); };
    screens.fitnessDiagnosticsRequestViewController = []() -> std::shared_ptr<TKViewController> {
        return KZFitnessDiagnosticsRequestViewController::fitnessDiagnosticsRequestViewController();
    };
    KZSetProfileScreens(std::move(screens));
}
