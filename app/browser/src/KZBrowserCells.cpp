/*
 * Makes three kinds of card cells and drives them through free functions that take a plain table
 * cell. The setters find out by dynamic cast what they were given, so a caller can treat rows
 * alike, and a cell that matches no cast is left as it is. Screens that use these functions need
 * not include the concrete cell headers.
 */
#include "KZBrowserCells.h"

#include "KZActivityRingTableViewCell.h"
#include "KZControllerManager.h"
#include "KZCurrentValueTableViewCell.h"
#include "KZDashboardChartItem.h"
#include "KZDashboardTableViewCell_Merrow.h"

namespace {

// A dynamic cast can cross from the cell's base class to an interface beside it, which a static
// cast cannot. A null or unrelated cell gives null.
template <class Protocol> std::shared_ptr<Protocol> as(const TKTableViewCellRef& cell)
{
    return std::dynamic_pointer_cast<Protocol>(cell);
}

} // namespace

// The manager is dereferenced untested, so it must not be null. KZMakeCurrentValueCell has the
// same precondition.
TKTableViewCellRef KZMakeDashboardChartCell(const std::string& reuseIdentifier,
    const std::shared_ptr<KZControllerManager>& controllerManager, int64_t timeScope)
{
    return KZDashboardTableViewCell_Merrow::create(TKTableViewCellStyleDefault, reuseIdentifier,
        controllerManager->dateCache(), controllerManager->unitController(), timeScope);
}

TKTableViewCellRef KZMakeCurrentValueCell(
    const std::string& reuseIdentifier, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    return KZCurrentValueTableViewCell::create(reuseIdentifier, controllerManager->dateCache());
}

TKTableViewCellRef KZMakeActivityRingCell(
    const std::string& reuseIdentifier, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    return KZActivityRingTableViewCell::create(TKTableViewCellStyleDefault, reuseIdentifier, controllerManager);
}

void KZSetCellSources(const TKTableViewCellRef& cell, const std::shared_ptr<KZDashboardChartItem>& item)
{
    // One item fills all three source parameters, so the sources cannot come from different data
    // types.
    if (auto chartCell = as<KZDataUnitDetailViewControllerChartCellType>(cell))
        chartCell->setPrimaryValueSource(item, item, item);
}

void KZSetCellPrimaryValueSource(const TKTableViewCellRef& cell, const std::shared_ptr<KZDashboardChartItem>& item)
{
    // Tried first because this cell takes a single source. The return keeps it from going on to
    // the call with three.
    if (auto currentValue = std::dynamic_pointer_cast<KZCurrentValueTableViewCell>(cell)) {
        currentValue->setPrimaryValueSource(item);
        return;
    }
    KZSetCellSources(cell, item);
}

void KZSetCellTimeScope(const TKTableViewCellRef& cell, int64_t timeScope)
{
    // Other cells are passed over silently, and the caller gets no sign of it.
    if (auto chartCell = as<KZDataUnitDetailViewControllerChartCellType>(cell)) chartCell->setTimeScope(timeScope);
}

void KZSetCellMarginMode(const TKTableViewCellRef& cell, uint64_t marginMode)
{
    if (auto currentValue = std::dynamic_pointer_cast<KZCurrentValueTableViewCell>(cell)) {
        currentValue->setMarginMode(marginMode);
        return;
    }
    // The number is converted without a range check, so it has to be a value the enumeration
    // knows.
    if (auto chartCell = as<KZDataUnitDetailViewControllerChartCellType>(cell))
        chartCell->setMarginMode(KZDashboardCellMarginMode(marginMode));
}

void KZSetCellDisplayMode(const TKTableViewCellRef& cell, uint64_t displayMode)
{
    if (auto chartCell = as<KZDataUnitDetailViewControllerChartCellType>(cell))
        chartCell->setDisplayMode(KZDashboardCellDisplayMode(displayMode));
}

double KZActivityRingCellPreferredHeight() { return KZActivityRingTableViewCell::preferredCellHeight(); }

// Pass the scope and mode the cell itself was given, or its height may not suit its content.
double KZDashboardChartCellPreferredHeight(
    const std::shared_ptr<KZDashboardChartItem>& chartSource, int64_t timeScope, uint64_t displayMode)
{
    return KZDashboardTableViewCell_Merrow::preferredCellHeightForChartSource(
        chartSource, timeScope, KZDashboardCellDisplayMode(displayMode));
}
