#include "KZBrowserScreens.h"

std::shared_ptr<TKViewController> KZMakeUnitPreferenceViewController(const std::vector<QSUnit>&, const QSDataUnitRef&,
    const std::shared_ptr<QSUnitController>&, bool)
{
    return nullptr;
}

std::shared_ptr<TKViewController> KZMakeDocumentOverviewViewController(const std::vector<QSDataUnitRef>&, const std::shared_ptr<KZControllerManager>&,
    const std::string&, const QSDataCategoryRef&)
{
    return nullptr;
}
