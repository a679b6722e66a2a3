/*
 * Shows a single chart or activity ring cell for one data unit, sized to be used as a preview.
 * Setting the data unit rebuilds the chart item, resets the display mode and updates the preferred
 * content size, and a loaded table is told to reload its one row. The same height method serves
 * the content size and the table row, so the two match. The time scope is read from the shared
 * controller whenever a height or a cell is needed.
 */
#include "KZDataUnitDetailPreviewingViewController.h"

#include "KZBrowserCells.h"
#include "KZControllerManager.h"
#include "KZDashboardChartItem.h"
#include "KZSelectedTimeScopeController.h"
#include "QSDataCategory.h"
#include "TKColor.h"
#include "TKScreen.h"

// Starts without a data unit or chart item; setDataUnit supplies them later.
KZDataUnitDetailPreviewingViewController::KZDataUnitDetailPreviewingViewController(
    std::shared_ptr<KZControllerManager> controllerManager)
    : QSTableViewController(TKTableViewStylePlain)
    , _controllerManager(std::move(controllerManager))
{
}

KZDataUnitDetailPreviewingViewController::KZDataUnitDetailPreviewingViewController(
    QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager)
    : QSTableViewController(TKTableViewStylePlain)
    , _controllerManager(std::move(controllerManager))
    , _dataUnit(std::move(dataUnit))
{
    _reloadChartItem();
}

// Setting the same data unit again does nothing, so the chart item and the loaded row are kept.
void KZDataUnitDetailPreviewingViewController::setDataUnit(const QSDataUnitRef& dataUnit)
{
    if (dataUnit == _dataUnit) return;
    _dataUnit = dataUnit;
    _reloadChartItem();
}

void KZDataUnitDetailPreviewingViewController::_reloadChartItem()
{
    // A null data unit stops here, so an existing chart item and content size stay as they were.
    if (!_dataUnit) return;
    auto category = _controllerManager->dataCategoryController()->categoryWithID(_dataUnit->categoryIdentifier());
    _chartItem = KZDashboardChartItem::create(
        _dataUnit, false, category, _controllerManager, _controllerManager->healthStore());
    _displayMode = 0;
    // The height depends on the chart item and the display mode, so both are set before this line.
    setPreferredContentSize({TKScreen::mainScreen()->bounds().size.width, _heightForTableViewCell()});
    // Before the view has loaded the row is asked for when the table first shows.
    if (isViewLoaded()) {
        auto table = tableView();
        table->performBatchUpdates(
            [&] { table->reloadRowsAtIndexPaths({TKIndexPath::forRow(0, 0)}, TKTableViewRowAnimationNone); });
    }
}

double KZDataUnitDetailPreviewingViewController::_heightForTableViewCell() const
{
    if (_dataUnit && _dataUnit->isActivitySummary()) return KZActivityRingCellPreferredHeight();
    return KZDashboardChartCellPreferredHeight(
        _chartItem, _controllerManager->selectedTimeScopeController()->selectedTimeScope(), _displayMode);
}

void KZDataUnitDetailPreviewingViewController::viewDidLoad()
{
    QSTableViewController::viewDidLoad();
    auto table = tableView();
    table->setRowHeight(TKTableViewAutomaticDimension);
    table->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleHeight);
    // The content size is made to fit the one row, so there is nothing to bounce towards.
    table->setBounces(false);
    table->setBackgroundColor(TKColor::clearColor());
    table->setSeparatorStyle(TKTableViewCellSeparatorStyleNone);
    view()->setBackgroundColor(TKColor::clearColor());
}

int64_t KZDataUnitDetailPreviewingViewController::numberOfRowsInSection(TKTableView&, int64_t) { return 1; }

std::optional<TKFloat> KZDataUnitDetailPreviewingViewController::heightForRowAtIndexPath(
    TKTableView&, const TKIndexPath&)
{
    return _heightForTableViewCell();
}

TKTableViewCellRef KZDataUnitDetailPreviewingViewController::cellForRowAtIndexPath(TKTableView&, const TKIndexPath&)
{
    const int64_t timeScope = _controllerManager->selectedTimeScopeController()->selectedTimeScope();
    TKTableViewCellRef cell;
    // The ring cell is given its time scope afterwards, while the chart cell takes it when made
    // and then needs the display mode. Without a data unit the chart cell is used.
    if (_dataUnit && _dataUnit->isActivitySummary()) {
        cell = KZMakeActivityRingCell("ChartTableViewCell", _controllerManager);
        KZSetCellTimeScope(cell, timeScope);
    } else {
        cell = KZMakeDashboardChartCell("ChartTableViewCell", _controllerManager, timeScope);
        KZSetCellDisplayMode(cell, _displayMode);
    }
    // There is no chart item until a data unit has been set, and the cell then stays without
    // sources.
    if (_chartItem) KZSetCellSources(cell, _chartItem);
    cell->setBackgroundColor(TKColor::clearColor());
    return cell;
}
