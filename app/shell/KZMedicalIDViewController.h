/*
 * A view controller that also takes part in user-activity handling, built from a health store and
 * a controller manager.
 */
#pragma once

#include "KZUserActivityResponder.h"
#include "QSViewController.h"

#include <memory>

// Declaring the names is enough here, since a shared_ptr member can hold an incomplete type.
class KZControllerManager;
class QSHealthStore;

// The Medical ID tab's screen (its content comes with the profile subsystem).
class KZMedicalIDViewController : public QSViewController, public KZUserActivityResponder {
public:
    KZMedicalIDViewController(std::shared_ptr<QSHealthStore> healthStore, std::shared_ptr<KZControllerManager> controllerManager);
    void applyChangeActivity(const BSValue& activity) override;
    KZUserActivityResponderRef applyTransitionActivity(const BSValue& activity) override;

private:
    // Shared ownership: the store lives at least as long as this screen holds it.
    std::shared_ptr<QSHealthStore> _healthStore;
    std::shared_ptr<KZControllerManager> _controllerManager;
};
