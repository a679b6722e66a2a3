#include "KZActivityRingTableViewCell.h"

#include "BSCalendar.h"
#include "BSClock.h"
#include "BSDateComponents.h"
#include "BSTestRunLoop.h"
#include "HDDemoDataGenerator.h"
#include "KZActivitySummaryChartRenderer.h"
#include "KZCachedAxisDescriptor.h"
#include "KZChartViewsTestSupport.h"
#include "KZDashboardChartItem.h"
#include "KZFormatting.h"
#include "KZPatternLineView.h"
#include "KZPortraitActivitySummaryChartDataProvider.h"
#include "QSActivityRingView.h"
#include "QSCharacteristics.h"
#include "QSDataCategory.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "TKImageView.h"
#include "TKLabel.h"

#include <cstdlib>
#include <filesystem>

namespace {

constexpr int64_t kActivitySummary = 92;

// A controlled clock on Saturday 14 March 2026 at 20:00 UTC, toolkit animations off (every change
// shows its end at once) and one activity-ring cell of the category screen's width.
class KZActivityRingCellTest : public KZChartViewsStoreTest {
protected:
    void SetUp() override
    {
        BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("UTC"));
        BSClock::setControlled(now().timeIntervalSinceReferenceDate());
        TKView::setAnimationsEnabled(false);
        KZChartViewsStoreTest::SetUp();
    }
    void TearDown() override
    {
        cell.reset();
        item.reset();
        KZChartViewsStoreTest::TearDown();
        TKView::setAnimationsEnabled(true);
        BSClock::useSystemClock();
    }
    [[nodiscard]] static BSDate now()
    {
        BSDateComponents components;
        components.setYear(2026);
        components.setMonth(3);
        components.setDay(14);
        components.setHour(20);
        return *BSCalendar::currentCalendar().dateFromComponents(components);
    }
    void fillDemoProfile(int64_t days = 7)
    {
        HDDemoDataOptions options;
        options.profileDirectory = profile.path().string();
        options.days = days;
        options.endDate = now();
        BSErrorRef error;
        ASSERT_TRUE(HDGenerateDemoData(options, nullptr, &error)) << (error ? error->localizedDescription() : "");
    }
    void makeCell(int64_t timeScope, KZDashboardCellMarginMode marginMode = KZDashboardCellMarginModeCategory)
    {
        const auto unit = dataUnit(kActivitySummary);
        item = KZDashboardChartItem::create(unit, true,
            QSDataCategoryController::sharedInstance()->categoryWithID(unit->categoryIdentifier()), manager);
        cell = KZActivityRingTableViewCell::create(TKTableViewCellStyleDefault, "ActivityRingTableViewCell", manager);
        cell->setFrame({0, 0, 375, KZActivityRingTableViewCell::preferredCellHeight()});
        cell->setMarginMode(marginMode);
        cell->setPrimaryValueSource(item, item, item);
        cell->setTimeScope(timeScope);
        cell->layoutIfNeeded();
    }
    // Today's summary has reached the rings.
    bool waitForRings()
    {
        return BSRunLoop::main().runUntil([&] { return cell->activitySummary().has_value(); }, 30);
    }
    // The period's bars are drawn and the goal lines placed.
    bool waitForChart()
    {
        return BSRunLoop::main().runUntil(
            [&] {
                cell->layoutIfNeeded();
                return cell->chartView()->chartCanvas()->image() && !cell->moveGoalLine()->isHidden();
            },
            30);
    }
    void writePNG(const std::string& name)
    {
        cell->layoutIfNeeded();
        const auto image = cell->snapshotImage(2);
        ASSERT_TRUE(image);
        const auto path = directory / name;
        ASSERT_TRUE(image->writePNGToFile(path));
        EXPECT_GT(std::filesystem::file_size(path), 4000u) << name;
        if (const char* folder = std::getenv("KZ_CHART_PNG_DIR")) {
            image->writePNGToFile(std::filesystem::path(folder) / name);
        }
    }

    BSTestTemporaryDirectory directory;
    KZDashboardChartItemRef item;
    KZActivityRingTableViewCellRef cell;
};

TEST_F(KZActivityRingCellTest, HeightAndCardPerMarginMode)
{
    EXPECT_EQ(KZActivityRingTableViewCell::preferredCellHeight(), 261);
    makeCell(KZTimeScopeDay);
    EXPECT_EQ(cell->sizeThatFits({320, 10}), (TKSize{320, 261}));
    struct Case {
        uint64_t marginMode;
        TKRect card;
    };
    for (const Case c :
        {Case{0, {8, 4, 359, 257}}, Case{1, {20, 4, 335, 257}}, Case{2, {4, 4, 367, 257}}, Case{7, {4, 4, 367, 257}}}) {
        cell->setMarginMode(static_cast<KZDashboardCellMarginMode>(c.marginMode));
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->backgroundImageView()->frame(), c.card)
            << "margin mode " << c.marginMode << " (7 leaves the last frame)";
    }
    cell->setFrame({0, 100, 375, 261});
    cell->setMarginMode(KZDashboardCellMarginModeCategory);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->forceTouchFrame(), (TKRect{20, 104, 335, 257}));
}

// The day scope: rings beside the three values and goals, today's date; the week: three rows of
// bars with a goal line each. Both drawn from a week of the demo profile.
TEST_F(KZActivityRingCellTest, DayAndWeekScopesOfTheDemoProfile)
{
    fillDemoProfile();
    makeCell(KZTimeScopeDay);
    ASSERT_TRUE(cell->activityRingView());
    ASSERT_TRUE(waitForRings());
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->activityRingView()->alpha(), 1);
    EXPECT_EQ(cell->chartView()->alpha(), 0);
    EXPECT_TRUE(cell->activityRingView()->activitySummary().has_value());
    EXPECT_FALSE(cell->moveSeparator()->isHidden());
    EXPECT_FALSE(cell->exerciseSeparator()->isHidden());
    EXPECT_TRUE(cell->moveGoalLine()->isHidden()) << "no goal lines at the day scope";
    EXPECT_EQ(cell->titleLabel()->text(), "Activity");
    EXPECT_NE(cell->dateLabel()->text(), "No Data");
    EXPECT_NE(cell->moveGoalLabel()->text().find('/'), std::string::npos) << cell->moveGoalLabel()->text();
    EXPECT_NE(cell->exerciseGoalLabel()->text().find("/30"), std::string::npos) << cell->exerciseGoalLabel()->text();
    EXPECT_NE(cell->standGoalLabel()->text().find("/12"), std::string::npos) << cell->standGoalLabel()->text();
    // The day rows: the goal text 18 below its title, at the same x, rows stacked down the left.
    EXPECT_EQ(cell->moveGoalLabel()->frame().origin.x, 12);
    EXPECT_GT(cell->exerciseTitleLabel()->frame().origin.y, cell->moveGoalLabel()->frame().origin.y);
    EXPECT_EQ(cell->activityRingView()->frame(), (TKRect{162.5, 77, 132, 132}));
    writePNG("activity-ring-cell-day.png");

    cell->setTimeScope(KZTimeScopeWeek);
    EXPECT_TRUE(cell->previousTimeScopeIsDay());
    ASSERT_TRUE(waitForChart());
    EXPECT_EQ(cell->activityRingView()->alpha(), 0);
    EXPECT_EQ(cell->chartView()->alpha(), 1);
    EXPECT_TRUE(cell->moveSeparator()->isHidden());
    EXPECT_TRUE(cell->noDataLabel()->isHidden());
    EXPECT_TRUE(cell->chartView()->xAxisDescriptor());
    EXPECT_EQ(cell->chartView()->xAxisDescriptor()->minValue(), item->startDate());
    // The week rows: the goal text right-aligned at the title's top.
    const TKRect card = cell->backgroundImageView()->bounds();
    EXPECT_NEAR(TKRectGetMaxX(cell->moveGoalLabel()->frame()), card.size.width - 12, 0.01);
    EXPECT_EQ(cell->moveGoalLabel()->frame().origin.y, cell->moveTitleLabel()->frame().origin.y);
    for (const auto& [line, label] : {std::pair{cell->moveGoalLine(), cell->moveGoalLineLabel()},
             std::pair{cell->exerciseGoalLine(), cell->exerciseGoalLineLabel()},
             std::pair{cell->standGoalLine(), cell->standGoalLineLabel()}}) {
        EXPECT_FALSE(line->isHidden());
        EXPECT_FALSE(label->isHidden());
        EXPECT_NEAR(TKRectGetMaxX(label->frame()), TKRectGetMaxX(line->frame()), 0.01)
            << "the goal number ends with its line";
    }
    EXPECT_EQ(cell->exerciseGoalLineLabel()->text(), "30");
    EXPECT_EQ(cell->standGoalLineLabel()->text(), "12");
    writePNG("activity-ring-cell-week.png");

    cell->setTimeScope(KZTimeScopeMonth);
    EXPECT_FALSE(cell->previousTimeScopeIsDay());
}

TEST_F(KZActivityRingCellTest, NoSummaryForTodayReadsNoData)
{
    makeCell(KZTimeScopeDay);
    ASSERT_TRUE(BSRunLoop::main().runUntil(
        [&] { return !item->activitySummaryProvider()->activitySummariesAreLoading(); }, 10));
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_FALSE(cell->activitySummary().has_value());
    EXPECT_FALSE(cell->activityRingView()->activitySummary().has_value());
    EXPECT_EQ(cell->dateLabel()->text(), "No Data");
}

// An empty period: the chart's no-data text, no goal lines; on a card too narrow for it beside
// the exercise title the text shrinks until it clears the title, and grows back on a wide one.
TEST_F(KZActivityRingCellTest, EmptyWeekHidesTheGoalLinesAndShrinksTheNoDataText)
{
    makeCell(KZTimeScopeWeek);
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return !cell->noDataLabel()->isHidden(); }, 10));
    EXPECT_TRUE(cell->moveGoalLine()->isHidden());
    EXPECT_TRUE(cell->standGoalLineLabel()->isHidden());
    EXPECT_EQ(cell->noDataLabel()->font()->pointSize(), 27) << "clear of the title on a wide card";
    cell->setFrame({0, 0, 200, KZActivityRingTableViewCell::preferredCellHeight()});
    cell->layoutIfNeeded();
    EXPECT_LT(cell->noDataLabel()->font()->pointSize(), 27);
    const TKRect text
        = cell->chartView()->convertRectToView(cell->noDataLabel()->frame(), cell->backgroundImageView().get());
    EXPECT_FALSE(TKRectIntersectsRect(text, cell->exerciseTitleLabel()->frame()));
    EXPECT_EQ(cell->noDataLabel()->text(), "No Data");
    cell->setFrame({0, 0, 375, KZActivityRingTableViewCell::preferredCellHeight()});
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->noDataLabel()->font()->pointSize(), 27);
}

// Goal g in a row of minimum m and maximum M, render height 30.5 (row height 63.5), inset 12.
TEST(KZActivityRingGoalLines, Placement)
{
    struct Case {
        double goal, minValue, maxValue;
        double lineY;
        bool labelAbove;
    };
    const double origin = 33;
    for (const Case c : {
             Case{400, 0, 800, origin + 24 + 15, false}, // half way: floor(30.5 * 0.5)
             Case{400, 500, 500, origin + 24 + 15, false}, // maximum equal to minimum: half the height
             Case{900, 0, 800, origin + 24, false}, // above the maximum: the top
             Case{-5, 0, 800, origin + 24 + 30, false}, // below the minimum: the bottom (floored)
         }) {
        auto label = TKView::make<TKLabel>();
        label->setFont(TKFont::systemFontOfSize(11));
        const auto placement = KZActivityRingTableViewCell::_calculateGoalLineOriginY(
            *label, c.goal, c.minValue, c.maxValue, {311, 30.5}, 12, 63.5, origin);
        EXPECT_EQ(placement.lineY, c.lineY) << c.goal << " in " << c.minValue << "..." << c.maxValue;
        EXPECT_EQ(placement.labelFrame.origin.y, placement.lineY);
        EXPECT_NEAR(TKRectGetMaxX(placement.labelFrame), 323, 0.01);
    }
    // The stand row's goal at its bottom: the label would run below the chart, so it sits above.
    auto label = TKView::make<TKLabel>();
    label->setFont(TKFont::systemFontOfSize(11));
    const double standOrigin = 2 * 63.5 + 33;
    const auto placement
        = KZActivityRingTableViewCell::_calculateGoalLineOriginY(*label, 0, 0, 12, {311, 30.5}, 12, 63.5, standOrigin);
    EXPECT_EQ(placement.lineY, standOrigin + 24 + 30);
    EXPECT_GT(placement.lineY + label->bounds().size.height, 3 * 63.5 + 33);
    EXPECT_EQ(TKRectGetMaxY(placement.labelFrame), placement.lineY);
    EXPECT_EQ(label->text(), "0");
}

// The stand row's title follows the wheelchair-use characteristic: set in the store, heard
// through the manager's cache; the same value again changes nothing.
TEST_F(KZActivityRingCellTest, StandTitleFollowsTheWheelchairCharacteristic)
{
    makeCell(KZTimeScopeDay);
    ASSERT_TRUE(
        BSRunLoop::main().runUntil([&] { return manager->wheelchairUseCharacteristicCache()->hasLoaded(); }, 10));
    EXPECT_EQ(cell->standTitleLabel()->text(), "Stand");
    EXPECT_FALSE(cell->isWheelchairUser());

    BSErrorRef error;
    ASSERT_TRUE(manager->healthStore()->_setWheelchairUse(QSWheelchairUseYes, &error));
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return cell->standTitleLabel()->text() == "Roll"; }, 10));
    EXPECT_TRUE(cell->isWheelchairUser());
    cell->wheelchairUseCharacteristicCache(*manager->wheelchairUseCharacteristicCache(), true);
    EXPECT_EQ(cell->standTitleLabel()->text(), "Roll");

    ASSERT_TRUE(manager->healthStore()->_setWheelchairUse(QSWheelchairUseNo, &error));
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return cell->standTitleLabel()->text() == "Stand"; }, 10));
}

// A cell made before the cache's first load still learns that the user uses a wheelchair.
TEST_F(KZActivityRingCellTest, StandTitleOfAWheelchairUserKnownBeforeStart)
{
    BSErrorRef error;
    ASSERT_TRUE(manager->healthStore()->_setWheelchairUse(QSWheelchairUseYes, &error));
    ASSERT_TRUE(BSTestDrainMainQueue());
    QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
    manager = std::make_shared<KZControllerManager>();
    makeCell(KZTimeScopeWeek);
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return cell->standTitleLabel()->text() == "Roll"; }, 10));
}

} // namespace
