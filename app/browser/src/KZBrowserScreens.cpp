/*
 * Builds two screens for the browser and hands them back as plain TKViewController pointers, so
 * callers need not know the concrete classes. The overview maker gives null for an empty list of
 * data units.
 */
#include "KZBrowserScreens.h"

#include "KZDocumentOverviewViewController.h"
#include "KZUnitPreferenceViewController.h"

std::shared_ptr<TKViewController> KZMakeUnitPreferenceViewController(const std::vector<QSUnit>& units,
    const QSDataUnitRef& dataUnit, const std::shared_ptr<QSUnitController>& unitController,
    bool requiresChangeConfirmation)
{
    // The flag is set through the concrete type, before the pointer widens to TKViewController on
    // return.
    auto screen = std::make_shared<KZUnitPreferenceViewController>(units, dataUnit, unitController);
    screen->setRequiresChangeConfirmation(requiresChangeConfirmation);
    return screen;
}

std::shared_ptr<TKViewController> KZMakeDocumentOverviewViewController(const std::vector<QSDataUnitRef>& dataUnits,
    const std::shared_ptr<KZControllerManager>& controllerManager, const std::string& title,
    const QSDataCategoryRef& category)
{
    // The overview shows the documents of its first data unit.
    if (dataUnits.empty()) return nullptr;
    return KZDocumentOverviewViewController::create(dataUnits, controllerManager, title, category);
}
