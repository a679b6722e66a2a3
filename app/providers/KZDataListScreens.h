#pragma once

#include "KZDataListViewControllerDataProvider.h"
#include "QSDataUnit.h"
#include "QSSample.h"

#include <functional>
#include <memory>

class KZControllerManager;
class TKViewController;

// The screens a list opens (the list screen itself for a nested list, the sample details)
// belong to the data browser, which is built on the providers. It registers their makers at
// start-up; until it does, the makers answer null and a tapped row opens nothing.
struct KZDataListScreenMakers {
    std::function<std::shared_ptr<TKViewController>(const QSDataUnitRef& dataUnit,
        const std::shared_ptr<KZControllerManager>& controllerManager,
        const KZDataListViewControllerDataProviderRef& dataProvider)>
        dataListViewController;
    std::function<std::shared_ptr<TKViewController>(
        const QSSampleRef& sample, const std::shared_ptr<KZControllerManager>& controllerManager)>
        dataMetadataViewController;
};

void KZSetDataListScreenMakers(KZDataListScreenMakers makers);

// KZDataListViewController initWithDataUnit:controllerManager:dataProvider:, or null.
[[nodiscard]] std::shared_ptr<TKViewController> KZMakeDataListViewController(const QSDataUnitRef& dataUnit,
    const std::shared_ptr<KZControllerManager>& controllerManager,
    const KZDataListViewControllerDataProviderRef& dataProvider);
// KZDataMetadataViewController initWithSample:controllerManager:, or null.
[[nodiscard]] std::shared_ptr<TKViewController> KZMakeDataMetadataViewController(
    const QSSampleRef& sample, const std::shared_ptr<KZControllerManager>& controllerManager);
