/*
 * Runs a table view as a controller's view and acts as that table's data source and delegate.
 * loadView builds the table and passes it to setTableView, which does the wiring. The first
 * viewWillAppear loads the rows; after that an appearance only clears the selection, if so
 * configured.
 */
#include "TKTableViewController.h"

#include "TKScreen.h"

#include <stdexcept>

TKTableViewController::TKTableViewController(TKTableViewStyle style)
    : _style(style)
{
}

std::shared_ptr<TKTableView> TKTableViewController::tableView()
{
    // Null when the view is some other kind of view, so callers test the result.
    return std::dynamic_pointer_cast<TKTableView>(view());
}

void TKTableViewController::setTableView(const std::shared_ptr<TKTableView>& tableView)
{
    setView(tableView);
    if (!tableView) return;
    // shared_from_this needs a shared_ptr owner, so a table cannot be set from a constructor.
    auto self = std::static_pointer_cast<TKTableViewController>(shared_from_this());
    tableView->setDataSource(self);
    tableView->setDelegate(self);
}

TKTableViewCellRef TKTableViewController::cellForRowAtIndexPath(TKTableView&, const TKIndexPath&)
{
    // A subclass that has rows makes their cells.
    throw std::logic_error("a table view controller with rows must make their cells");
}

void TKTableViewController::loadView()
{
    auto table = TKView::make<TKTableView>(TKScreen::mainScreen()->bounds(), _style);
    table->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleHeight);
    setTableView(table);
}

void TKTableViewController::setEditing(bool editing, bool animated)
{
    _editing = editing;
    if (auto table = std::dynamic_pointer_cast<TKTableView>(viewIfLoaded())) table->setEditing(editing, animated);
}

void TKTableViewController::viewWillAppear(bool animated)
{
    TKViewController::viewWillAppear(animated);
    auto table = tableView();
    if (!table) return;
    // Rows load once; later data changes need their own reloadData.
    if (!_loadedOnce) {
        _loadedOnce = true;
        table->reloadData();
    }
    if (_clearsSelection) {
        for (auto& path : table->indexPathsForSelectedRows()) table->deselectRowAtIndexPath(path, animated);
    }
}
