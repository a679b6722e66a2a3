/*
 * Checks a collection view with a flow layout: where items land, how cells are reused, and how
 * flings, taps and scrolling to an item behave. The fixture's make builds a 320 by 480 view over a
 * data source of 20 items and lays it out, so tests can ask for frames at once. A test that
 * changes the data afterwards has to reload and lay out again. Expected frames follow from the
 * sizes, gaps and insets given to the layout.
 */
#include "TKCollectionView.h"

#include "TKDriverGestures.h"
#include "TKToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Counts the cells ever constructed, as opposed to those on screen, so a test can see reuse. The
// fixture's make sets it back to 0.
int gMade = 0;

class Cell : public TKCollectionViewCell {
public:
    explicit Cell(const std::string& id)
        : TKCollectionViewCell(id)
    {
        ++gMade;
    }
};

// Data source and delegate in one. The counts are read at each question, and taps are kept in the
// order they came.
class Items : public TKCollectionViewDataSource, public TKCollectionViewDelegate {
public:
    std::vector<int64_t> counts{20};
    std::vector<TKIndexPath> selected;
    std::function<std::optional<TKSize>(const TKIndexPath&)> size;
    int64_t numberOfSectionsInCollectionView(TKCollectionView&) override { return static_cast<int64_t>(counts.size()); }
    int64_t numberOfItemsInSection(TKCollectionView&, int64_t s) override { return counts[s]; }
    TKCollectionViewCellRef cellForItemAtIndexPath(TKCollectionView& view, const TKIndexPath& p) override
    {
        auto cell = view.dequeueReusableCellWithReuseIdentifier("item", p);
        // A cell may come back from an earlier position, so its tag is set each time: section 1,
        // row 2 gives 1002.
        cell->setTag(p.section * 1000 + p.row);
        return cell;
    }
    std::optional<TKSize> sizeForItemAtIndexPath(
        TKCollectionView&, TKCollectionViewLayout&, const TKIndexPath& p) override
    {
        // Without a size function it answers nothing, which leaves the size to the layout's own
        // item size.
        return size ? size(p) : std::nullopt;
    }
    void didSelectItemAtIndexPath(TKCollectionView&, const TKIndexPath& p) override { selected.push_back(p); }
};

// Snaps to whole items of 100 points.
class SnappingLayout : public TKCollectionViewFlowLayout {
public:
    [[nodiscard]] TKPoint targetContentOffsetForProposedContentOffset(TKPoint proposed, TKPoint) const override
    {
        // Rounds to the nearest item edge, halves away from zero: 249 goes to 200 and 250 to 300.
        // The vertical part is left as proposed.
        return {std::round(proposed.x / 100) * 100, proposed.y};
    }
};

class TKCollectionViewTest : public TKToolkitTest {
protected:
    void make(std::shared_ptr<TKCollectionViewFlowLayout> layout)
    {
        gMade = 0;
        window = std::make_shared<TKWindow>(TKRectMake(0, 0, 320, 480));
        view = TKView::make<TKCollectionView>(TKRectMake(0, 0, 320, 480), layout);
        view->registerClass<Cell>("item");
        items = std::make_shared<Items>();
        view->setDataSource(items);
        view->setDelegate(items);
        window->addSubview(view);
        view->layoutIfNeeded();
    }
    // Items of 90 by 40, 10 apart in a line, lines 5 apart, 10 inside the edges.
    static std::shared_ptr<TKCollectionViewFlowLayout> spacedLayout()
    {
        auto layout = std::make_shared<TKCollectionViewFlowLayout>();
        layout->setItemSize({90, 40});
        layout->setMinimumInteritemSpacing(10);
        layout->setMinimumLineSpacing(5);
        layout->setSectionInset({10, 10, 10, 10});
        return layout;
    }
    std::shared_ptr<TKWindow> window;
    std::shared_ptr<TKCollectionView> view;
    std::shared_ptr<Items> items;
};

TEST_F(TKCollectionViewTest, FlowLayoutWrapsItemsIntoLines)
{
    make(spacedLayout());
    // 300 points across: three items of 90 with 10 between.
    EXPECT_EQ(view->layoutAttributesForItemAtIndexPath({0, 2})->frame, TKRectMake(210, 10, 90, 40));
    // Item 3 no longer fits, since 10 + 3 × 90 + 2 × 10 = 300 already reaches the right inset. It
    // starts the second line at 10 + 40 + 5 = 55.
    EXPECT_EQ(view->layoutAttributesForItemAtIndexPath({0, 3})->frame, TKRectMake(10, 55, 90, 40));
    // 20 items in threes make 7 lines. Each takes 40 + 5, less the gap after the last, plus the
    // insets: 330.
    EXPECT_EQ(view->contentSize().height, 10 + 7 * 45 - 5 + 10);
    // x = 120 is in the second column (110 to 200) and y = 60 in the second line (55 to 95): item
    // 3 + 1 = 4.
    EXPECT_EQ(view->indexPathForItemAtPoint({120, 60}), (TKIndexPath{0, 4}));
    EXPECT_EQ(view->indexPathForItemAtPoint({105, 60}), std::nullopt); // the spacing
}

TEST_F(TKCollectionViewTest, RightToLeftLinesRunFromTheRightEdge)
{
    // Set before make, which lays the view out. The direction holds for all views, so the end of
    // the test puts it back.
    TKView::setUserInterfaceLayoutDirection(TKUserInterfaceLayoutDirectionRightToLeft);
    make(spacedLayout());
    // Mirrored in the 320-point width: the first item of each line is the rightmost.
    EXPECT_EQ(view->layoutAttributesForItemAtIndexPath({0, 0})->frame, TKRectMake(220, 10, 90, 40));
    // Mirroring turns x into 320 - x - 90, so the 210 of the left-to-right case becomes 20.
    EXPECT_EQ(view->layoutAttributesForItemAtIndexPath({0, 2})->frame, TKRectMake(20, 10, 90, 40));
    EXPECT_EQ(view->layoutAttributesForItemAtIndexPath({0, 3})->frame, TKRectMake(220, 55, 90, 40));
    EXPECT_EQ(view->indexPathForItemAtPoint({250, 60}), (TKIndexPath{0, 3}));
    TKView::setUserInterfaceLayoutDirection(TKUserInterfaceLayoutDirectionLeftToRight);
}

TEST_F(TKCollectionViewTest, DelegateSizesAndSectionsAndReuseWhileScrolling)
{
    auto layout = std::make_shared<TKCollectionViewFlowLayout>();
    make(layout);
    // Replaces the 20 items that make laid out, hence the reload below. 500 square items give a
    // long way to scroll, and three full-width ones end it.
    items->counts = {500, 3};
    items->size = [](const TKIndexPath& p) {
        return std::optional<TKSize>(p.section == 1 ? TKSize{320, 80} : TKSize{100, 100});
    };
    view->reloadData();
    view->layoutIfNeeded();
    EXPECT_EQ(view->layoutAttributesForItemAtIndexPath({1, 0})->frame.size, (TKSize{320, 80}));
    size_t most = 0;
    while (view->contentOffset().y < view->contentSize().height - 480) {
        // Steps of 97 against items 100 high stop at ever different places within a line. Clamping
        // makes the last step land exactly on the end.
        view->setContentOffset(view->_clampedOffset({0, view->contentOffset().y + 97}));
        view->layoutIfNeeded();
        most = std::max(most, view->visibleCells().size());
    }
    // Over 503 items no more than 24 cells are made in all, which is possible only when cells that
    // left the screen are used again.
    EXPECT_LE(gMade, 24);
    EXPECT_LE(most, 24u);
    EXPECT_NE(view->cellForItemAtIndexPath({1, 2}), nullptr);
}

TEST_F(TKCollectionViewTest, HorizontalScrollSnapsThroughTheLayout)
{
    auto layout = std::make_shared<SnappingLayout>();
    layout->setScrollDirection(TKCollectionViewScrollDirectionHorizontal);
    // As tall as the view, so each column holds one item and 20 of them make 2000 points.
    layout->setItemSize({100, 480});
    layout->setMinimumLineSpacing(0);
    make(layout);
    EXPECT_EQ(view->contentSize().width, 2000);
    ASSERT_TRUE(TKDriverFling(window, {200, 200}, -130, 0, 0.5));
    // Plays the glide in frames of 1/60 second, at most 200 of them (about 3.3 seconds), so a
    // glide that never settles fails the test instead of hanging it.
    for (int i = 0; i < 200 && view->isDecelerating(); ++i) {
        BSClock::advance(1.0 / 60);
        (void)BSRunLoop::main().runOnce(0);
    }
    EXPECT_EQ(std::fmod(view->contentOffset().x, 100), 0);
    // More than the 130 points of the drag itself; together with the whole-item check, that means
    // 200 or further.
    EXPECT_GT(view->contentOffset().x, 130);
}

TEST_F(TKCollectionViewTest, TapSelectsAndScrollToItem)
{
    auto layout = std::make_shared<TKCollectionViewFlowLayout>();
    layout->setItemSize({100, 100});
    make(layout);
    EXPECT_TRUE(view->_handleTap({150, 150}));
    // Three items of 100 fit across, so the point is in the second column of the second line: 3 +
    // 1 = 4.
    EXPECT_EQ(items->selected, (std::vector<TKIndexPath>{{0, 4}}));
    EXPECT_TRUE(view->cellForItemAtIndexPath({0, 4})->isSelected());
    view->scrollToItemAtIndexPath({0, 19}, TKCollectionViewScrollPositionBottom, false);
    // The jump is not animated, but the cell for the last item exists only after a layout at the
    // new offset.
    view->layoutIfNeeded();
    EXPECT_NE(view->cellForItemAtIndexPath({0, 19}), nullptr);
    // Only "item" was registered; asking for another identifier throws instead of returning null.
    EXPECT_THROW((void)view->dequeueReusableCellWithReuseIdentifier("other", {0, 0}), std::invalid_argument);
}

} // namespace
