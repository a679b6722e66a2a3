/*
 * Supplies the profile screens to the rest of the application as a set of factory functions.
 * Registering creates no controller; each is made when its function is called, so this has to run
 * before anyone asks for one of these screens.
 */
#include "KZProfileSubsystem.h"

#include "KZFitnessDiagnosticsRequestViewController.h"
#include "KZMedicalIDViewController.h"
#include "KZPallowFlowOnboardingViewController.h"
#include "KZProfileScreens.h"
#include "KZProfileTableViewController.h"
#include "QSOrganDonationConnectionManager.h"

void KZRegisterProfileSubsystem()
{
    // Starting from the current set keeps the entries that are not assigned here.
    auto screens = KZCurrentProfileScreens();
    screens.pallowFlowOnboardingViewController = [](const std::shared_ptr<KZControllerManager>& manager) {
        return std::make_shared<KZPallowFlowOnboardingViewController>(manager);
    };
    screens.profileTableViewController = [](const std::shared_ptr<KZControllerManager>& manager) {
        return std::make_shared<KZProfileTableViewController>(manager);
    };
    // The store is passed on its own as well as the manager, since the availability refresh needs
    // it before the controller is made.
    screens.medicalIDViewController
        = [](const std::shared_ptr<QSHealthStore>& healthStore, const std::shared_ptr<KZControllerManager>& manager) {
              // The registry's availability and any stored registrant, read once the tab exists.
              QSOrganDonationConnectionManager::refreshOrganDonationFeatureAvailability(healthStore);
              return std::make_shared<KZMedicalIDViewController>(healthStore, manager);
          };
    screens.needsRequestedPermission
        = [] { return KZFitnessDiagnosticsRequestViewController::needsRequestedPermission(); };
    screens.fitnessDiagnosticsRequestViewController = []() -> std::shared_ptr<TKViewController> {
        return KZFitnessDiagnosticsRequestViewController::fitnessDiagnosticsRequestViewController();
    };
    // The set is installed once it is complete, so nobody sees it half filled.
    KZSetProfileScreens(std::move(screens));
}
