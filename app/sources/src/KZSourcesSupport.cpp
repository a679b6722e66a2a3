/*
 * Builds the sample list of one data unit, narrows it to one source and pushes it on the opener's
 * navigation stack. The early returns leave both the provider's predicate and the stack untouched.
 */
#include "KZSourcesSupport.h"

#include "KZControllerManager.h"
#include "KZDataListScreens.h"
#include "KZDataProviders.h"
#include "KZShellLog.h"
#include "QSQuery.h"
#include "QSUIFunctions.h"
#include "TKNavigationController.h"

void KZOpenSourceSamplesList(TKViewController& opener, const QSDataUnitRef& dataUnit, const QSSource& source,
    const std::shared_ptr<KZControllerManager>& controllerManager)
{
    if (!dataUnit || !controllerManager) return;
    auto provider = kz_listViewControllerDataProviderWithControllerManager(
        dataUnit, controllerManager, controllerManager->unitController());
    auto list = provider ? KZMakeDataListViewController(dataUnit, controllerManager, provider) : nullptr;
    auto navigation = opener.navigationController();
    if (!list || !navigation) {
        QSLogTellavore().log("No sample list to open for %@ of %@", dataUnit->displayName(), source.name());
        return;
    }
    // The source condition is combined with the provider's own default predicate, so the filter
    // the provider came with is not lost.
    provider->setDefaultQueryPredicate(QSUIPredicateMatchingPredicates(
        provider->defaultQueryPredicate(), QSQuery::predicateForObjectsFromSource(source)));
    list->setTitle(source.name());
    navigation->pushViewController(list, true);
}
