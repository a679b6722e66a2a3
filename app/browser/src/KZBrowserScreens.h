#pragma once

#include "QSDataCategory.h"
#include "QSDataUnit.h"
#include "QSUnit.h"

#include <memory>
#include <string>
#include <vector>

class KZControllerManager;
class QSUnitController;
class TKViewController;

// The screens of other subsystems that the browser opens, made in one place.

// KZUnitPreferenceViewController initWithUnits:dataUnit:unitController: (requiresChangeConfirmation set as asked).
[[nodiscard]] std::shared_ptr<TKViewController> KZMakeUnitPreferenceViewController(const std::vector<QSUnit>& units,
    const QSDataUnitRef& dataUnit, const std::shared_ptr<QSUnitController>& unitController,
    bool requiresChangeConfirmation);
// KZDocumentOverviewViewController initWithDataUnits:controllerManager:title:category:.
[[nodiscard]] std::shared_ptr<TKViewController> KZMakeDocumentOverviewViewController(
    const std::vector<QSDataUnitRef>& dataUnits, const std::shared_ptr<KZControllerManager>& controllerManager,
    const std::string& title, const QSDataCategoryRef& category);
