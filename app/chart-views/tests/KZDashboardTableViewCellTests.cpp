/*
 * Checks the geometry, texts and update rules of the dashboard cell against a fake source whose
 * answers each test sets. SetUp builds a heart rate source, and makeCell connects it to a cell in
 * all three roles, sizes the cell by its own sizeThatFits and lays it out, so tests can compare
 * frames straight away. Changing a field of the fake does not reach the cell by itself: a new
 * layout pass or a notice through the delegate has to follow. Layout numbers are relative to the
 * card, which is narrower than the cell.
 */
#include "KZChartViews.h"
#include "KZDashboardChartItem.h"
#include "KZDashboardTableViewCell_Merrow.h"
#include "KZDashboardTestSupport.h"
#include "KZFormatting.h"
#include "QSAdditions.h"
#include "QSDataUnitController.h"
#include "TKImageView.h"
#include "TKLabel.h"

#include <cmath>

namespace {

constexpr int64_t kHeartRate = 6;

class KZDashboardTableViewCellTest : public KZDashboardTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, so the zone, clock and store are ready before the unit and
        // category are looked up.
        KZDashboardTest::SetUp();
        source = std::make_shared<KZFakeDashboardSource>(dataUnit(kHeartRate), category(dataUnit(kHeartRate)));
    }
    // Builds a laid-out cell in a fixed order: the sources come before sizeThatFits because the
    // height depends on whether the source hides its chart, 48 if so and 187 otherwise. The cell
    // sits at y 100 so that frames given in outer coordinates can be told from local ones.
    std::shared_ptr<KZDashboardTableViewCell_Merrow> makeCell(
        KZDashboardCellMarginMode margin = KZDashboardCellMarginModeDefault, double width = 375)
    {
        auto cell = KZDashboardTableViewCell_Merrow::create(TKTableViewCellStyleDefault, "ChartTableViewCell",
            manager->dateCache(), manager->unitController(), KZTimeScopeWeek);
        cell->setMarginMode(margin);
        cell->setPrimaryValueSource(source, source, source);
        cell->setFrame(TKRect{0, 100, width, cell->sizeThatFits(TKSize{width, 0}).height});
        cell->layoutIfNeeded();
        return cell;
    }
    // Distance from the top of the label's superview to its text baseline: a label whose bottom is
    // at 30 with an offset of 8 gives 22. Labels with different fonts can then be compared by
    // line.
    static double baseline(const TKLabel& label)
    {
        return label.frame().origin.y + label.frame().size.height - label._baselineOffsetFromBottom();
    }
    static double right(const TKView& view) { return view.frame().origin.x + view.frame().size.width; }

    std::shared_ptr<KZFakeDashboardSource> source;
};

TEST_F(KZDashboardTableViewCellTest, HeightPerChartSourceAndDisplayMode)
{
    struct Case {
        bool hasSource;
        KZDashboardCellDisplayMode mode;
        bool hideChart;
        double height;
    };
    // The tall height needs all three at once: a source, chart mode and a chart that is not
    // hidden. Each other row falls back to 48.
    for (const Case c :
        std::vector<Case>{{false, KZDashboardCellDisplayModeChart, false, 48},
            {true, KZDashboardCellDisplayModeChart, false, 187}, {true, KZDashboardCellDisplayModeValueOnly, false, 48},
            {true, KZDashboardCellDisplayModeChart, true, 48}, {true, KZDashboardCellDisplayModeValueOnly, true, 48}}) {
        source->hideChart = c.hideChart;
        EXPECT_EQ(KZDashboardTableViewCell_Merrow::preferredCellHeightForChartSource(
                      c.hasSource ? source : nullptr, KZTimeScopeWeek, c.mode),
            c.height);
    }
    // The table left this flag set to true, and the cell below needs a visible chart.
    source->hideChart = false;
    auto cell = makeCell();
    // The proposed height of 10 is ignored, while the proposed width comes back unchanged.
    EXPECT_EQ(cell->sizeThatFits(TKSize{320, 10}).height, 187);
    cell->setDisplayMode(KZDashboardCellDisplayModeValueOnly);
    EXPECT_EQ(cell->sizeThatFits(TKSize{320, 10}).width, 320);
    EXPECT_EQ(cell->sizeThatFits(TKSize{320, 10}).height, 48);
}

TEST_F(KZDashboardTableViewCellTest, CardInsetPerMarginMode)
{
    struct Case {
        uint64_t mode;
        double x;
    };
    // Insets apply on both sides of the 375 wide cell, so the card widths are 359, 335 and 367.
    for (const Case c : std::vector<Case>{{0, 8}, {1, 20}, {2, 4}}) {
        auto cell = makeCell(static_cast<KZDashboardCellMarginMode>(c.mode));
        const TKRect card = cell->backgroundImageView()->frame();
        EXPECT_EQ(card.origin.x, c.x) << c.mode;
        EXPECT_EQ(card.size.width, 375 - 2 * c.x) << c.mode;
        EXPECT_EQ(card.origin.y, 4) << c.mode;
        // The card starts 4 below the cell's top and reaches its bottom: 4 + 183 = 187. The chart
        // fills it from 44 down, leaving 139.
        EXPECT_EQ(card.size.height, 183) << c.mode;
        EXPECT_EQ(cell->chartView()->frame().origin.y, 44) << c.mode;
        EXPECT_EQ(cell->chartView()->frame().size.height, 183 - 44) << c.mode;
        const TKRect preview = cell->forceTouchFrame();
        EXPECT_EQ(preview.origin.x, c.x);
        // The preview frame is in the coordinates of the cell's superview: the cell's 100 plus the
        // card's 4.
        EXPECT_EQ(preview.origin.y, 104);
        EXPECT_EQ(preview.size.width, card.size.width);
        // The card keeps its gradient drawn at its own size, pixel for pixel what the category's
        // screen-wide gradient drawn into the card shows.
        const auto kept = cell->backgroundImageView()->image();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->size(), card.size) << c.mode;
        // Draws either image in a view of the card's size, so both pass through the same scaling
        // and can be compared pixel by pixel.
        const auto drawn = [&](const TKImageRef& image) {
            auto view = std::make_shared<TKImageView>(TKRect{{0, 0}, card.size});
            view->setImage(image);
            return view->snapshotImage(2);
        };
        const auto shown = drawn(kept);
        const auto expected = drawn(source->dataCategory()->roundedCornerGradientWithHeight(187));
        // Counts mismatches instead of testing each pixel, so a failure gives one number. The
        // loops run to twice the card's size because the snapshots have scale 2: 718 by 366 pixels
        // for a 359 wide card.
        int differing = 0;
        for (int y = 0; y < static_cast<int>(card.size.height * 2); ++y) {
            for (int x = 0; x < static_cast<int>(card.size.width * 2); ++x)
                differing += shown->pixelAt(x, y) == expected->pixelAt(x, y) ? 0 : 1;
        }
        EXPECT_EQ(differing, 0) << c.mode;
    }
    // Any other mode leaves the card where it was.
    auto cell = makeCell(KZDashboardCellMarginModeDetail);
    // With an unknown mode the card keeps its earlier frame, inset 4 and width 367, even though
    // the cell itself shrinks to 300.
    cell->setMarginMode(static_cast<KZDashboardCellMarginMode>(7));
    cell->setFrame(TKRect{0, 0, 300, 187});
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->backgroundImageView()->frame().origin.x, 4);
    EXPECT_EQ(cell->backgroundImageView()->frame().size.width, 367);
}

TEST_F(KZDashboardTableViewCellTest, LeftToRightLayout)
{
    auto cell = makeCell(KZDashboardCellMarginModeDefault);
    // Default margins give 375 - 16 = 359, so the right-hand texts end near 348.
    const double W = cell->backgroundImageView()->bounds().size.width;
    ASSERT_TRUE(cell->categoryIcon()->image());
    EXPECT_EQ(cell->categoryIcon()->frame(), (TKRect{12, 8, 25, 28}));
    // Icon left 12, width 25 and a gap of 4 add up to 41, and the average label below starts on
    // the same line.
    EXPECT_EQ(cell->titleLabel()->frame().origin.x, 41);
    EXPECT_EQ(cell->titleLabel()->text(), dataUnit(kHeartRate)->displayName());
    // Edges and baselines that depend on measured text get a tolerance, while the icon frame is
    // compared exactly.
    EXPECT_NEAR(right(*cell->currentValueLabel()), W - 11, 1);
    EXPECT_NEAR(baseline(*cell->currentValueLabel()), 22, 1);
    EXPECT_NEAR(baseline(*cell->titleLabel()), 22, 1);
    EXPECT_NEAR(right(*cell->lastUpdatedLabel()), W - 11, 1);
    EXPECT_NEAR(baseline(*cell->lastUpdatedLabel()), 36, 1.5);
    EXPECT_EQ(cell->averageLabel()->frame().origin.x, 41);
    EXPECT_NEAR(baseline(*cell->averageLabel()), 36, 1.5);
    EXPECT_FALSE(cell->averageUnitIcon()->isHidden());
    // No catalogue unit has a unit icon: it takes no room, 1.5 after the average.
    EXPECT_NEAR(cell->averageUnitIcon()->frame().origin.x, right(*cell->averageLabel()) + 1.5, 0.5);
    EXPECT_EQ(cell->averageUnitIcon()->frame().size.width, 0);
    EXPECT_FALSE(cell->chartView()->isHidden());
    // The first scale fits: the title font is the unscaled one.
    EXPECT_EQ(cell->titleLabel()->font()->pointSize(), qs_titleLabelFontScaledBy(1)->pointSize());
}

TEST_F(KZDashboardTableViewCellTest, RightToLeftLayoutMirrors)
{
    // Set before the cell exists, because makeCell already runs the layout that picks the
    // direction.
    BSLocale::setCurrentLocaleOverride(std::string("he_IL"));
    auto cell = makeCell(KZDashboardCellMarginModeDefault);
    const double W = cell->backgroundImageView()->bounds().size.width;
    // Mirrors the left inset of 12: 359 - 25 - 12 = 322, the same place that iconLeft gives below.
    EXPECT_EQ(cell->categoryIcon()->frame().origin.x, W - 25 - 12);
    EXPECT_EQ(cell->currentValueLabel()->frame().origin.x, 11);
    EXPECT_EQ(cell->lastUpdatedLabel()->frame().origin.x, 11);
    const double iconLeft = W - 37;
    EXPECT_NEAR(right(*cell->titleLabel()), iconLeft - 4, 1);
    // The gap between value and title is 8 - g.
    EXPECT_NEAR(cell->titleLabel()->frame().origin.x - right(*cell->currentValueLabel()), 4, 1);
    EXPECT_NEAR(right(*cell->averageLabel()), right(*cell->titleLabel()), 1);
    EXPECT_NEAR(cell->averageUnitIcon()->frame().origin.x, cell->averageLabel()->frame().origin.x - 1.5, 0.5);
}

TEST_F(KZDashboardTableViewCellTest, LongValueShrinksTheFontsEightTimesThenCutsTheTitle)
{
    // Far too wide for the row at full size, which forces the cell through its font scales down to
    // the smallest.
    source->value = "123,456,789,012,345,678,901";
    source->unit = "kilocalories per minute";
    auto cell = makeCell();
    EXPECT_NEAR(cell->titleLabel()->font()->pointSize(), qs_titleLabelFontScaledBy(0.65)->pointSize(), 1e-9);
    // The fake records the font of the latest request, so this shows the scale the cell settled
    // on. Value and title must shrink together.
    EXPECT_NEAR(source->lastValueFont->pointSize(), qs_titleLabelFontScaledBy(0.65)->pointSize(), 1e-9);
    // The value keeps its width; the title gets what is left, here nothing.
    EXPECT_EQ(cell->titleLabel()->frame().size.width, 0);
    source->value = "123,456";
    // The new value is not announced, so the layout has to be requested by hand. The pass asks the
    // source again, and the title regains its width.
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    const TKRect title = cell->titleLabel()->frame();
    EXPECT_GT(title.size.width, 0);
    EXPECT_NEAR(title.origin.x + title.size.width, cell->currentValueLabel()->frame().origin.x - 8, 1);
}

TEST_F(KZDashboardTableViewCellTest, ValueOnlyModeHidesTheChartAndKeepsTheTexts)
{
    // Built without makeCell because the display mode has to be set before the height is asked
    // for.
    auto cell = KZDashboardTableViewCell_Merrow::create(TKTableViewCellStyleDefault, "DashboardTableViewCell",
        manager->dateCache(), manager->unitController(), KZTimeScopeWeek);
    cell->setDisplayMode(KZDashboardCellDisplayModeValueOnly);
    cell->setPrimaryValueSource(source, source, source);
    cell->setFrame(TKRect{0, 0, 375, cell->sizeThatFits(TKSize{375, 0}).height});
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->frame().size.height, 48);
    EXPECT_TRUE(cell->chartView()->isHidden());
    EXPECT_EQ(cell->currentValueLabel()->text(), "72 BPM");
    EXPECT_EQ(cell->averageLabel()->text(), "60–80 BPM");
    EXPECT_EQ(cell->lastUpdatedLabel()->text(), "9:41 AM");
    // No chart at the scope: also hidden in display mode 0.
    source->hideChart = true;
    // This cell keeps its initial display mode, so its height of 48 comes from the source's flag
    // alone.
    auto other = makeCell();
    EXPECT_TRUE(other->chartView()->isHidden());
    EXPECT_EQ(other->frame().size.height, 48);
}

TEST_F(KZDashboardTableViewCellTest, NoIconAndNoSecondaryValue)
{
    // Every catalogue unit has an icon: an empty one has none.
    source = std::make_shared<KZFakeDashboardSource>(
        QSDataUnit::initFromDictionary(BSValue()), category(dataUnit(kHeartRate)));
    source->secondaryText = std::string();
    auto cell = makeCell();
    // Without an icon the title moves to the icon's own left edge, 12 instead of 41, so the gap
    // disappears too.
    EXPECT_EQ(cell->titleLabel()->frame().origin.x, 12);
    EXPECT_EQ(cell->categoryIcon()->frame().size, (TKSize{0, 0}));
    EXPECT_TRUE(cell->averageUnitIcon()->isHidden());
}

TEST_F(KZDashboardTableViewCellTest, AxisDescriptorPerScope)
{
    auto cell = makeCell();
    struct Case {
        int64_t scope;
        bool hasDescriptor;
    };
    for (const Case c : std::vector<Case>{{KZTimeScopeYear, true}, {KZTimeScopeMonth, true}, {KZTimeScopeWeek, true},
             {KZTimeScopeDay, true}, {KZTimeScopeHour, false}}) {
        cell->setTimeScope(c.scope);
        EXPECT_EQ(cell->chartView()->xAxisDescriptor() != nullptr, c.hasDescriptor) << c.scope;
        // The fake changes its scope only in its date range update, so this proves that the cell
        // forwards each new scope to its source.
        EXPECT_EQ(source->timeScope(), c.scope);
    }
}

TEST_F(KZDashboardTableViewCellTest, TheSameSourcesAgainRebuildOnlyForALocaleChange)
{
    auto cell = makeCell();
    // Taken after makeCell, because connecting the source may already have caused updates. The
    // checks below look at the difference.
    const int updates = source->dateRangeUpdates;
    cell->setPrimaryValueSource(source, source, source);
    EXPECT_EQ(source->dateRangeUpdates, updates);
    cell->setTimeScope(KZTimeScopeWeek);
    EXPECT_EQ(source->dateRangeUpdates, updates);
    // The flag makes the cell accept the same sources once more: one further date range update,
    // after which the cell clears the flag so that it does not rebuild again.
    source->setLocaleDidChange(true);
    cell->setPrimaryValueSource(source, source, source);
    EXPECT_EQ(source->dateRangeUpdates, updates + 1);
    EXPECT_FALSE(source->localeDidChange());
}

TEST_F(KZDashboardTableViewCellTest, NoticesOfAFormerSourceAreIgnored)
{
    auto cell = makeCell();
    // Keeps the first source alive after the cell has moved on, so that it can still send a late
    // notice.
    auto former = source;
    auto next = std::make_shared<KZFakeDashboardSource>(dataUnit(kHeartRate), category(dataUnit(kHeartRate)));
    next->value = "64";
    cell->setPrimaryValueSource(next, next, next);
    EXPECT_EQ(cell->currentValueLabel()->text(), "64 BPM");
    next->value = "65";
    // Both values change before the stale notice, so a cell that reacted would show 65 or 99
    // instead of the old 64.
    former->value = "99";
    cell->primaryValueSourceDidUpdate(*former);
    EXPECT_EQ(cell->currentValueLabel()->text(), "64 BPM");
    ASSERT_TRUE(next->primaryValueSourceDelegate());
    // Goes through the delegate that the cell registered on the new source, which also checks that
    // connection.
    next->primaryValueSourceDelegate()->primaryValueSourceDidUpdate(*next);
    EXPECT_EQ(cell->currentValueLabel()->text(), "65 BPM");
}

} // namespace
