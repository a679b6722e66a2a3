#pragma once

#include "KZUserActivityResponder.h"
#include "QSTableViewController.h"

#include <memory>

class KZControllerManager;
class QSHealthStore;

// The profile screen, presented modally from the profile button (filled in by the profile
// subsystem).
class KZProfileTableViewController : public QSTableViewController, public KZUserActivityResponder {
public:
    explicit KZProfileTableViewController(std::shared_ptr<KZControllerManager> controllerManager);
    void applyChangeActivity(const BSValue& activity) override;
    KZUserActivityResponderRef applyTransitionActivity(const BSValue& activity) override;

private:
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<QSHealthStore> _healthStore;
};
