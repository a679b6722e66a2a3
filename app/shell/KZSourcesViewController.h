#pragma once

#include "KZTableViewController.h"
#include "KZUserActivityResponder.h"

#include <memory>

class KZControllerManager;

// The sources tab's root screen (its app and device sections come with the sources subsystem).
class KZSourcesViewController : public KZHealthTableViewController, public KZUserActivityResponder {
public:
    explicit KZSourcesViewController(std::shared_ptr<KZControllerManager> controllerManager);
    void applyChangeActivity(const BSValue& activity) override;
    KZUserActivityResponderRef applyTransitionActivity(const BSValue& activity) override;
};
