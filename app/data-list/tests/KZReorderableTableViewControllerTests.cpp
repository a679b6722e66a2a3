/*
 * Feeds long-press events at chosen heights to a reorderable table and checks where a drag starts,
 * which row it targets, how it scrolls at the edge and how it ends. The test screen is both the
 * controller and its own delegate, so a reported move rewrites `order`, and the data source
 * methods answer from that same vector. The closing steps of a drag may arrive through the run
 * loop after the gesture has ended.
 */
#include "KZReorderableTableViewController.h"

#include "BSRunLoop.h"
#include "TKView.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

// Rows of given heights that follow the delegate's moves.
class KZTestReorderableScreen final : public KZReorderableTableViewController,
                                      public KZReorderableTableViewControllerDelegate {
public:
    explicit KZTestReorderableScreen(std::vector<TKFloat> heights)
        : KZReorderableTableViewController(TKTableViewStylePlain)
        , heights(std::move(heights))
    {
        // The parameter hides the member and has already been moved from, so the size must come
        // through `this->`.
        order.resize(this->heights.size());
        std::iota(order.begin(), order.end(), 0);
    }
    int64_t numberOfRowsInSection(TKTableView&, int64_t) override { return int64_t(order.size()); }
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath) override
    {
        auto cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "row");
        cell->textLabel()->setText("Row " + std::to_string(order[size_t(indexPath.row)]));
        return cell;
    }
    std::optional<TKFloat> heightForRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath) override
    {
        // Looked up by the row's original number, not its position, so a row keeps its height when
        // it moves.
        return heights[size_t(order[size_t(indexPath.row)])];
    }
    void willBeginReordering() override { ++begins; }
    void didEndReordering() override { ++ends; }
    void reorderingDidBeginAtIndexPath(KZReorderableTableViewController&, const TKIndexPath& indexPath) override
    {
        began.push_back(indexPath.row);
    }
    void rowDidMoveFromIndexPath(
        KZReorderableTableViewController&, const TKIndexPath& from, const TKIndexPath& to) override
    {
        // `to` counts positions with the row already taken out: moving 0 to 2 in {0, 1, 2, 3}
        // leaves {1, 2, 3}, then gives {1, 2, 0, 3}.
        const int moved = order[size_t(from.row)];
        order.erase(order.begin() + from.row);
        order.insert(order.begin() + to.row, moved);
        moves.emplace_back(from.row, to.row);
    }
    void reorderingDidFinishForTableViewController(KZReorderableTableViewController&) override { ++finished; }

    std::vector<TKFloat> heights;
    std::vector<int> order;
    std::vector<int64_t> began;
    std::vector<std::pair<int64_t, int64_t>> moves;
    int begins = 0;
    int ends = 0;
    int finished = 0;
};

class KZReorderableTableTest : public ::testing::Test {
protected:
    // Replaces the screen, so order and counters start afresh, and lays the rows out before a
    // press has to find one.
    void make(std::vector<TKFloat> heights, TKFloat viewHeight = 400)
    {
        screen = std::make_shared<KZTestReorderableScreen>(std::move(heights));
        screen->setDelegate(screen);
        screen->tableView()->setFrame({{0, 0}, {320, viewHeight}});
        screen->tableView()->reloadData();
        screen->tableView()->layoutIfNeeded();
    }
    void fire(TKGestureRecognizerState state, TKFloat y) { screen->longPressRecognizer()->_fire(state, {100, y}); }
    // Waits for both the finish call and the removal of the dragged picture. On a timeout the
    // ASSERT leaves only this function; the calling test goes on.
    void settle()
    {
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return screen->finished > 0 && !screen->draggingView(); }, 5));
    }

    std::shared_ptr<KZTestReorderableScreen> screen;
};

} // namespace

TEST_F(KZReorderableTableTest, APressOnAnEmptyTableOrBelowTheRowsLeavesNoPicture)
{
    make({});
    fire(TKGestureRecognizerStateBegan, 10);
    EXPECT_FALSE(screen->draggingView());
    EXPECT_FALSE(screen->isReordering());

    make({44, 44});
    fire(TKGestureRecognizerStateBegan, 200);
    EXPECT_FALSE(screen->draggingView());
    EXPECT_FALSE(screen->isReordering());
    EXPECT_EQ(screen->begins, 0);
}

TEST_F(KZReorderableTableTest, ADragMovesTheRowAndTellsTheDelegateOnceEachStep)
{
    make({44, 44, 44, 44});
    fire(TKGestureRecognizerStateBegan, 20);
    EXPECT_TRUE(screen->isReordering());
    ASSERT_TRUE(screen->draggingView());
    EXPECT_EQ(screen->began, std::vector<int64_t>{0});
    // 110 lies in the third row, which spans 88 to 132, so row 0 goes to index 2.
    fire(TKGestureRecognizerStateChanged, 110);
    EXPECT_EQ(screen->currentIndexPath(), TKIndexPath::forRow(2, 0));
    EXPECT_EQ(screen->order, (std::vector<int>{1, 2, 0, 3}));
    fire(TKGestureRecognizerStateEnded, 110);
    EXPECT_FALSE(screen->isReordering());
    settle();
    EXPECT_EQ(screen->begins, 1);
    EXPECT_EQ(screen->ends, 1);
    EXPECT_EQ(screen->finished, 1);
    EXPECT_FALSE(screen->currentIndexPath());
}

TEST_F(KZReorderableTableTest, TheTargetRowDependsOnTheDraggedRowsHeight)
{
    struct Case {
        std::vector<TKFloat> heights;
        TKFloat draggedHeight;
        TKFloat y;
        int64_t row;
    };
    // A dragged row of 20 over rows of 100 changes target between 19 and 21, though both heights
    // lie inside row 0. One of 100 over rows of 44 lands at 100 in row 2, which spans 88 to 132. A
    // height past the end, 500, gives the last row.
    for (const auto& c : std::vector<Case>{{{44, 44, 44}, 44, 50, 1}, {{100, 100, 100}, 20, 19, 0},
             {{100, 100, 100}, 20, 21, 1}, {{44, 44, 44, 44}, 100, 100, 2}, {{44, 44}, 44, 500, 1}}) {
        make(c.heights);
        EXPECT_EQ(screen->_targetIndexPathWithHeight(c.draggedHeight, c.y), TKIndexPath::forRow(c.row, 0))
            << c.draggedHeight << " at " << c.y;
    }
}

TEST_F(KZReorderableTableTest, AFingerAtTheBottomEdgeScrollsAtTheLimitAndStopsAtTheEnd)
{
    make(std::vector<TKFloat>(30, 44), 400);
    fire(TKGestureRecognizerStateBegan, 20);
    fire(TKGestureRecognizerStateChanged, 400);
    EXPECT_DOUBLE_EQ(screen->scrollSpeed(), 15);
    EXPECT_TRUE(screen->scrollTimer());
    fire(TKGestureRecognizerStateChanged, 400 - 40);
    EXPECT_DOUBLE_EQ(screen->scrollSpeed(), 10) << "0.1 of the height above the bottom";
    fire(TKGestureRecognizerStateChanged, 400);
    // Ticks are fired by hand, so no real time passes. The rows are 30 × 44 = 1320 high, which
    // puts the last offset at 1320 - 400 = 920; further ticks must not pass it.
    for (int i = 0; i < 200; ++i) screen->_scrollTimerFired();
    const auto table = screen->tableView();
    EXPECT_DOUBLE_EQ(table->contentOffset().y, table->contentSize().height - 400);
    fire(TKGestureRecognizerStateCancelled, 400);
    EXPECT_FALSE(screen->scrollTimer());
    EXPECT_FALSE(screen->isReordering()) << "a cancelled gesture ends the drag";
}

TEST_F(KZReorderableTableTest, ContentShorterThanTheViewNeverScrolls)
{
    make({44, 44, 44}, 400);
    fire(TKGestureRecognizerStateBegan, 20);
    // The rows fill only 132 of the 400 points, so even a finger 5 points from the bottom has
    // nothing to scroll to.
    fire(TKGestureRecognizerStateChanged, 395);
    for (int i = 0; i < 10; ++i) screen->_scrollTimerFired();
    EXPECT_DOUBLE_EQ(screen->tableView()->contentOffset().y, 0);
    fire(TKGestureRecognizerStateEnded, 395);
}
