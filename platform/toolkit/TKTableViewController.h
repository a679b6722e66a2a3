#pragma once

#include "TKTableView.h"
#include "TKViewController.h"

#include <memory>

// A screen whose view is a table, with the controller as the table's data source and
// delegate. The first time it appears the table loads its data; each time, the selection is
// cleared when `clearsSelectionOnViewWillAppear` (the default).
class TKTableViewController : public TKViewController, public TKTableViewDataSource, public TKTableViewDelegate {
public:
    explicit TKTableViewController(TKTableViewStyle style = TKTableViewStylePlain);

    [[nodiscard]] std::shared_ptr<TKTableView> tableView();
    void setTableView(const std::shared_ptr<TKTableView>& tableView);
    [[nodiscard]] TKTableViewStyle tableViewStyle() const { return _style; }
    [[nodiscard]] bool clearsSelectionOnViewWillAppear() const { return _clearsSelection; }
    void setClearsSelectionOnViewWillAppear(bool clears) { _clearsSelection = clears; }
    [[nodiscard]] bool isEditing() const { return _editing; }
    virtual void setEditing(bool editing, bool animated = false);

    int64_t numberOfRowsInSection(TKTableView&, int64_t) override { return 0; }
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    TKTableViewStyle _style;
    bool _clearsSelection = true;
    bool _editing = false;
    bool _loadedOnce = false;
};

using TKTableViewControllerRef = std::shared_ptr<TKTableViewController>;
