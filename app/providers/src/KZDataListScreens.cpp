/*
 * Builds the list and metadata screens through functions installed at run time, so this code needs
 * no knowledge of the concrete screen classes. The functions sit in one table shared by the
 * process and guarded by a mutex. A screen whose maker isn't installed comes back as null.
 */
#include "KZDataListScreens.h"

#include <mutex>

namespace {

struct KZDataListScreenTable {
    std::mutex mutex;
    KZDataListScreenMakers makers;
};

KZDataListScreenTable& screenTable()
{
    static KZDataListScreenTable table;
    return table;
}

// Returns a copy, so the lock is released before a maker runs. A maker that installed new makers
// under the lock would deadlock, as std::mutex isn't recursive.
KZDataListScreenMakers currentMakers()
{
    auto& table = screenTable();
    std::lock_guard lock(table.mutex);
    return table.makers;
}

} // namespace

// Replaces the whole set: a maker left empty in the argument clears the one installed before.
void KZSetDataListScreenMakers(KZDataListScreenMakers makers)
{
    auto& table = screenTable();
    std::lock_guard lock(table.mutex);
    table.makers = std::move(makers);
}

std::shared_ptr<TKViewController> KZMakeDataListViewController(const QSDataUnitRef& dataUnit,
    const std::shared_ptr<KZControllerManager>& controllerManager,
    const KZDataListViewControllerDataProviderRef& dataProvider)
{
    auto makers = currentMakers();
    return makers.dataListViewController ? makers.dataListViewController(dataUnit, controllerManager, dataProvider)
                                         : nullptr;
}

std::shared_ptr<TKViewController> KZMakeDataMetadataViewController(
    const QSSampleRef& sample, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    auto makers = currentMakers();
    return makers.dataMetadataViewController ? makers.dataMetadataViewController(sample, controllerManager) : nullptr;
}
