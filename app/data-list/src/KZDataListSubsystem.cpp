#include "KZDataListSubsystem.h"

#include "KZDataListScreens.h"
#include "KZDataListViewController.h"

void KZRegisterDataListSubsystem()
{
    KZDataListScreenMakers makers;
    makers.dataListViewController = [](const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager,
                                        const KZDataListViewControllerDataProviderRef& dataProvider) -> std::shared_ptr<TKViewController> {
        return std::make_shared<KZDataListViewController>(dataUnit, controllerManager, dataProvider);
    };
    KZSetDataListScreenMakers(std::move(makers));
}
