/*
 * Declares a list of sources whose app is no longer installed. A reload runs the full source list
 * through the static filter _uninstalledSourcesFromSources and keeps the result for the table
 * callbacks. The controller manager is set after construction and must be there before the screen
 * appears and loads.
 */
#pragma once

#include "QSSource.h"
#include "QSTableViewController.h"

#include <memory>
#include <vector>

class KZControllerManager;

class KZUninstalledAppSourcesViewCell : public TKTableViewCell {
public:
    using TKTableViewCell::TKTableViewCell;
    [[nodiscard]] const QSSource& source() const { return _source; }
    // Defined out of line, unlike the getter, so look there before assuming that it merely stores
    // the source.
    void setSource(const QSSource& source);

private:
    QSSource _source;
};

// The app sources that wrote data and whose app is gone; closes itself when none is left.
class KZUninstalledAppSourcesViewController : public QSTableViewController {
public:
    KZUninstalledAppSourcesViewController();
    [[nodiscard]] const std::shared_ptr<KZControllerManager>& controllerManager() const { return _controllerManager; }
    void setControllerManager(std::shared_ptr<KZControllerManager> manager) { _controllerManager = std::move(manager); }
    [[nodiscard]] const std::vector<QSSource>& uninstalledSources() const { return _uninstalledSources; }

    void viewWillAppear(bool animated) override;
    void _reloadSources();
    // Works on its argument alone, which keeps the choice of sources apart from loading them.
    [[nodiscard]] static std::vector<QSSource> _uninstalledSourcesFromSources(const std::vector<QSSource>& sources);
    int64_t numberOfSectionsInTableView(TKTableView&) override { return 1; }
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

private:
    std::shared_ptr<KZControllerManager> _controllerManager;
    // Both the row count and the cells depend on this list, so the table must be reloaded whenever
    // it changes.
    std::vector<QSSource> _uninstalledSources;
};
