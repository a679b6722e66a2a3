#pragma once

#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSUnitController.h"

#include <memory>

// What the controller manager hands the export: a store of the current profile, the shared
// data units and a unit controller over the store.
struct KZTestControllerManager {
    std::shared_ptr<QSHealthStore> store = std::make_shared<QSHealthStore>();
    std::shared_ptr<QSDataUnitController> dataUnits = QSDataUnitController::sharedInstance();
    std::shared_ptr<QSUnitController> units = QSUnitController::create(store);

    [[nodiscard]] std::shared_ptr<QSHealthStore> healthStore() const { return store; }
    [[nodiscard]] std::shared_ptr<QSDataUnitController> dataUnitController() const { return dataUnits; }
    [[nodiscard]] std::shared_ptr<QSUnitController> unitController() const { return units; }
};
