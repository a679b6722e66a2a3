/*
 * Checks how a tracker hands out, shows and takes back reusable cells. A cell comes from the queue
 * of its identifier or else from the registered factory, is shown at an index path, and returns to
 * its queue when it is no longer kept. The tests follow this cycle by comparing cell pointers,
 * queue sizes and counts of cells made and prepared.
 */
#include "TKVisibleCellTracker.h"

#include "TKCollectionView.h"
#include "TKTableViewCell.h"
#include "TKToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Counts the calls of prepareForReuse, which tells a reused cell from a newly made one.
class CountingCell : public TKCollectionViewCell {
public:
    using TKCollectionViewCell::TKCollectionViewCell;
    void prepareForReuse() override
    {
        TKCollectionViewCell::prepareForReuse();
        ++prepared;
    }
    int prepared = 0;
};

using Tracker = TKVisibleCellTracker<CountingCell>;

} // namespace

class TKVisibleCellTrackerTest : public TKToolkitTest { };

TEST_F(TKVisibleCellTrackerTest, DequeueTakesAQueuedCellBeforeMakingOneOfTheRegisteredClass)
{
    Tracker tracker;
    int made = 0;
    EXPECT_EQ(tracker.dequeue("item"), nullptr) << "nothing registered, nothing queued";
    tracker.registerFactory(
        [&](const std::string& id) {
            ++made;
            return std::make_shared<CountingCell>(id);
        },
        "item");
    EXPECT_TRUE(tracker.hasFactory("item"));
    EXPECT_FALSE(tracker.hasFactory("other"));

    auto first = tracker.dequeue("item");
    ASSERT_TRUE(first);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(first->reuseIdentifier(), "item");
    EXPECT_EQ(first->prepared, 0) << "a new cell is not prepared for reuse";

    auto superview = TKView::make<TKView>(TKRectMake(0, 0, 100, 100));
    superview->addSubview(first);
    tracker.enqueue(first);
    EXPECT_EQ(first->superview(), nullptr) << "a queued cell is off screen";
    EXPECT_EQ(tracker.queueSize("item"), 1u);
    // The queued cell wins over the factory: the same pointer comes back, prepared once, and the
    // number made stays at 1.
    EXPECT_EQ(tracker.dequeue("item"), first);
    EXPECT_EQ(first->prepared, 1);
    EXPECT_EQ(tracker.queueSize("item"), 0u);
    EXPECT_EQ(made, 1);

    // Queues are per identifier: a cell of another identifier is not handed out for "item".
    auto other = std::make_shared<CountingCell>("other");
    tracker.enqueue(other);
    EXPECT_EQ(tracker.queueSize("other"), 1u);
    // The queue for "item" is empty again, so the factory runs a second time although a cell of
    // another identifier is waiting.
    EXPECT_NE(tracker.dequeue("item"), other);
    EXPECT_EQ(made, 2);
    // No factory is registered for "other"; a queued cell is enough.
    EXPECT_EQ(tracker.dequeue("other"), other);
}

TEST_F(TKVisibleCellTrackerTest, CellsThatScrollAwayGoToTheirQueueInIndexPathOrder)
{
    Tracker tracker;
    auto superview = TKView::make<TKView>(TKRectMake(0, 0, 100, 100));
    std::vector<std::shared_ptr<CountingCell>> cells;
    for (int64_t row = 0; row < 4; ++row) {
        auto cell = std::make_shared<CountingCell>("item");
        superview->addSubview(cell);
        tracker.show(TKIndexPath::forRow(row, 0), cell);
        cells.push_back(cell);
    }
    EXPECT_EQ(tracker.cellAt(TKIndexPath::forRow(2, 0)), cells[2]);
    // A path without a cell gives null, not an error.
    EXPECT_EQ(tracker.cellAt(TKIndexPath::forRow(5, 0)), nullptr);
    EXPECT_EQ(tracker.indexPathForCell(*cells[3]), TKIndexPath::forRow(3, 0));
    EXPECT_EQ(tracker.visibleCells().size(), 4u);

    // Rows 1 and 2 stay on screen; 0 and 3 leave, and each is queued before it is reported.
    std::vector<TKIndexPath> ended;
    tracker.enqueueCellsNotKept([](const TKIndexPath& path) { return path.row == 1 || path.row == 2; },
        [&](const std::shared_ptr<CountingCell>& cell, const TKIndexPath& path) {
            // By the time of the callback the cell has left both its superview and the visible
            // set, so the path has to come in as an argument.
            EXPECT_EQ(cell->superview(), nullptr);
            EXPECT_FALSE(tracker.indexPathForCell(*cell));
            ended.push_back(path);
        });
    // The order is that of the index paths, row 0 before row 3.
    EXPECT_EQ(ended, (std::vector<TKIndexPath>{TKIndexPath::forRow(0, 0), TKIndexPath::forRow(3, 0)}));
    EXPECT_EQ(
        tracker.visibleIndexPaths(), (std::vector<TKIndexPath>{TKIndexPath::forRow(1, 0), TKIndexPath::forRow(2, 0)}));
    EXPECT_EQ(cells[1]->superview(), superview);
    EXPECT_EQ(tracker.queueSize("item"), 2u);

    // The kept cells move to new index paths without passing through the queue.
    tracker.setVisible({{TKIndexPath::forRow(0, 1), cells[1]}, {TKIndexPath::forRow(1, 1), cells[2]}});
    EXPECT_EQ(tracker.indexPathForCell(*cells[2]), TKIndexPath::forRow(1, 1));
    EXPECT_EQ(tracker.queueSize("item"), 2u);

    // The two cells still visible join the two queued earlier, 2 + 2 = 4, so the move above left
    // no cell counted twice or lost.
    tracker.enqueueAll();
    EXPECT_TRUE(tracker.visible().empty());
    EXPECT_EQ(tracker.queueSize("item"), 4u);
    EXPECT_EQ(cells[2]->superview(), nullptr);
}
