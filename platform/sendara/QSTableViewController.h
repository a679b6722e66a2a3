#pragma once

#include "QSViewController.h"
#include "TKTableView.h"

#include <memory>

// A screen whose view is one table of the given style; the screen is the table's data source
// and delegate (subclasses override the operations they need).
class QSTableViewController : public QSViewController, public TKTableViewDataSource, public TKTableViewDelegate {
public:
    explicit QSTableViewController(TKTableViewStyle style);
    QSTableViewController() = delete; // the style is chosen at construction

    [[nodiscard]] TKTableViewStyle style() const { return _style; }
    // Loads the view first.
    [[nodiscard]] std::shared_ptr<TKTableView> tableView();
    [[nodiscard]] bool clearsSelectionOnViewWillAppear() const { return _clearsSelectionOnViewWillAppear; }
    void setClearsSelectionOnViewWillAppear(bool clears) { _clearsSelectionOnViewWillAppear = clears; }

    void loadView() override;
    void viewWillAppear(bool animated) override;

    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

private:
    TKTableViewStyle _style;
    bool _clearsSelectionOnViewWillAppear = true;
    std::shared_ptr<TKTableView> _tableView;
};
