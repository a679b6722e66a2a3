/*
 * Checks that a table view controller acts as data source and delegate of its own table. A
 * subclass supplies rows and cells, the table is shown in a window and tapped, and selection and
 * editing are followed between the two. A second subclass leaves out the cells to show when that
 * mistake surfaces.
 */
#include "TKTableViewController.h"

#include "TKToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace {

class Numbers : public TKTableViewController {
public:
    Numbers()
        : TKTableViewController(TKTableViewStyleGrouped)
    {
    }
    std::vector<TKIndexPath> selected;
    int64_t numberOfRowsInSection(TKTableView&, int64_t) override { return 3; }
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& table, const TKIndexPath& p) override
    {
        auto cell = table.dequeueReusableCellWithIdentifier("n");
        // This class registers no cell for "n", so dequeuing returns null until a cell can be
        // reused, and a new one is made here.
        if (!cell) cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleValue1, "n");
        cell->textLabel()->setText(std::to_string(p.row));
        return cell;
    }
    void didSelectRowAtIndexPath(TKTableView&, const TKIndexPath& p) override { selected.push_back(p); }
};

TEST_F(TKToolkitTest, TableViewControllerServesItsTable)
{
    auto screen = std::make_shared<Numbers>();
    auto window = std::make_shared<TKWindow>(TKRectMake(0, 0, 320, 480));
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    settle();
    auto table = screen->tableView();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->style(), TKTableViewStyleGrouped);
    table->layoutIfNeeded();
    EXPECT_EQ(table->visibleCells().size(), 3u);
    ASSERT_TRUE(table->_handleTap(TKRectGetCenter(table->rectForRowAtIndexPath({0, 1}))));
    EXPECT_EQ(screen->selected, (std::vector<TKIndexPath>{{0, 1}}));
    // Called directly to stand for the screen coming back; the row selected by the tap must be
    // cleared by it.
    screen->viewWillAppear(false);
    EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
    screen->setEditing(true);
    EXPECT_TRUE(table->isEditing());
}

TEST_F(TKToolkitTest, TableViewControllerWithoutCellsIsAProgrammingError)
{
    struct Broken : TKTableViewController {
        int64_t numberOfRowsInSection(TKTableView&, int64_t) override { return 1; }
    };
    auto screen = std::make_shared<Broken>();
    auto table = screen->tableView();
    table->setFrame(TKRectMake(0, 0, 320, 480));
    // Reloading stays outside the expectation: the missing cell must raise when layout first asks
    // for it, and an exception from this line would fail the test.
    table->reloadData();
    EXPECT_THROW(table->layoutIfNeeded(), std::logic_error);
}

} // namespace
