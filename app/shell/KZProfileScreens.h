#pragma once

#include <functional>
#include <memory>

class KZControllerManager;
class QSHealthStore;
class TKViewController;

// The person's screens (the first-run flow, the profile screen, the Medical ID tab and the
// diagnostics-consent prompt) come with the profile subsystem, which registers their makers
// here. Until then the application shows titled empty screens, a first-run screen whose one
// button ends the flow, and no prompt.
struct KZProfileScreens {
    // KZPallowFlowOnboardingViewController initWithControllerManager:
    std::function<std::shared_ptr<TKViewController>(const std::shared_ptr<KZControllerManager>& controllerManager)>
        pallowFlowOnboardingViewController;
    // KZProfileTableViewController initWithControllerManager:
    std::function<std::shared_ptr<TKViewController>(const std::shared_ptr<KZControllerManager>& controllerManager)>
        profileTableViewController;
    // KZMedicalIDViewController initWithHealthStore:controllerManager:
    std::function<std::shared_ptr<TKViewController>(const std::shared_ptr<QSHealthStore>& healthStore,
        const std::shared_ptr<KZControllerManager>& controllerManager)>
        medicalIDViewController;
    // KZFitnessDiagnosticsRequestViewController needsRequestedPermission
    std::function<bool()> needsRequestedPermission;
    // KZFitnessDiagnosticsRequestViewController fitnessDiagnosticsRequestViewController
    std::function<std::shared_ptr<TKViewController>()> fitnessDiagnosticsRequestViewController;
};

void KZSetProfileScreens(KZProfileScreens screens);
[[nodiscard]] KZProfileScreens KZCurrentProfileScreens();

// The registered screen, else the stand-in.
[[nodiscard]] std::shared_ptr<TKViewController> KZMakePallowFlowOnboardingViewController(
    const std::shared_ptr<KZControllerManager>& controllerManager);
[[nodiscard]] std::shared_ptr<TKViewController> KZMakeProfileTableViewController(
    const std::shared_ptr<KZControllerManager>& controllerManager);
[[nodiscard]] std::shared_ptr<TKViewController> KZMakeMedicalIDViewController(
    const std::shared_ptr<QSHealthStore>& healthStore, const std::shared_ptr<KZControllerManager>& controllerManager);
// No without a registered prompt.
[[nodiscard]] bool KZFitnessDiagnosticsNeedsRequestedPermission();
[[nodiscard]] std::shared_ptr<TKViewController> KZMakeFitnessDiagnosticsRequestViewController();
