/*
 * Installs two hooks: the ordered list of section makers for the sources screen, and the factory
 * for a data unit's own sources screen. Nothing is built at registration; each lambda makes its
 * object when it is called.
 */
#include "KZSourcesSubsystem.h"

#include "KZAppSourcesListTableViewSection.h"
#include "KZControllerManager.h"
#include "KZDataUnitDataSourcesTableViewController.h"
#include "KZDeviceSourcesListTableViewSection.h"
#include "KZSourcesViewController.h"
#include "QSDataCategory.h"

void KZRegisterSourcesSubsystem()
{
    KZSourcesViewController::_setSectionClasses({
        [](KZTableViewSectionDelegate* delegate, uint64_t section) -> KZTableViewSectionRef {
            return std::make_shared<KZAppSourcesListTableViewSection>(delegate, section);
        },
        [](KZTableViewSectionDelegate* delegate, uint64_t section) -> KZTableViewSectionRef {
            return std::make_shared<KZDeviceSourcesListTableViewSection>(delegate, section);
        },
    });
    KZSetDataUnitDataSourcesViewControllerFactory(
        [](const QSDataUnitRef& dataUnit,
            const std::shared_ptr<KZControllerManager>& manager) -> std::shared_ptr<TKViewController> {
            // The category is looked up at call time from the unit's own identifier, so a caller
            // passes only the unit and the manager.
            auto category = QSDataCategoryController::sharedInstance()->categoryWithID(dataUnit->categoryIdentifier());
            return std::make_shared<KZDataUnitDataSourcesTableViewController>(
                dataUnit, category, manager->dataProviderOrderController(), manager);
        });
}
