#include "KZBrowserScreens.h"

#include "KZUnitPreferenceViewController.h"

std::shared_ptr<TKViewController> KZMakeUnitPreferenceViewController(const std::vector<QSUnit>& units, const QSDataUnitRef& dataUnit,
    const std::shared_ptr<QSUnitController>& unitController, bool requiresChangeConfirmation)
{
    auto screen = std::make_shared<KZUnitPreferenceViewController>(units, dataUnit, unitController);
    screen->setRequiresChangeConfirmation(requiresChangeConfirmation);
    return screen;
}

std::shared_ptr<TKViewController> KZMakeDocumentOverviewViewController(const std::vector<QSDataUnitRef>&, const std::shared_ptr<KZControllerManager>&,
    const std::string&, const QSDataCategoryRef&)
{
    return nullptr;
}
