/*
 * Fills a set of maker functions for the list and metadata screens and hands it to
 * KZSetDataListScreenMakers, so that callers can create these screens as plain TKViewController
 * pointers without including their classes.
 */
#include "KZDataListSubsystem.h"

#include "KZDataListScreens.h"
#include "KZDataListViewController.h"
#include "KZDataMetadataViewController.h"

void KZRegisterDataListSubsystem()
{
    KZDataListScreenMakers makers;
    makers.dataListViewController
        = [](const QSDataUnitRef& dataUnit, const std::shared_ptr<KZControllerManager>& controllerManager,
              const KZDataListViewControllerDataProviderRef& dataProvider) -> std::shared_ptr<TKViewController> {
        return std::make_shared<KZDataListViewController>(dataUnit, controllerManager, dataProvider);
    };
    makers.dataMetadataViewController
        = [](const QSSampleRef& sample,
              const std::shared_ptr<KZControllerManager>& controllerManager) -> std::shared_ptr<TKViewController> {
        // A null sample gives no screen, so callers must check the result.
        if (!sample) return nullptr;
        return std::make_shared<KZDataMetadataViewController>(sample, controllerManager);
    };
    KZSetDataListScreenMakers(std::move(makers));
}
