/*
 * Drives dashboard chart items through creation, loading, period changes and invalidation, and
 * checks what they answer at each stage. A test saves samples through the fixture, creates an item
 * from a data unit, its category and the shared manager, and then picks a period with
 * updateDateRangeWithDateCache, which decides the chart provider, the dates and the renderer's
 * insets. Loading and drawing finish on the main run loop, so tests pump it for up to five seconds
 * before reading results. Notices are counted by a delegate that the test itself keeps alive.
 */
#include "KZDashboardChartItem.h"

#include "KZDashboardTestSupport.h"
#include "KZFormatting.h"
#include "KZPortraitChartDataProvider.h"
#include "QSDataUnitChartingRules.h"
#include "QSDataUnitController.h"
#include "TKFont.h"

namespace {

// Data unit identifiers handed to the fixture's dataUnit(). They have to match the sample types
// saved below, or the waits for loaded values would find none of the saved numbers.
constexpr int64_t kSteps = 7;
constexpr int64_t kHeartRate = 6;

using KZDashboardChartItemTest = KZDashboardTest;

TEST_F(KZDashboardChartItemTest, CurrentValueIsEmptyBeforeTheFirstLoadThenTheProviderValue)
{
    // The sample ends at 10:00 on 10 March, five hours before the fixture's controlled time of
    // 15:00, so it already lies in the past when the item queries.
    save({quantity(QSQuantityTypeIdentifierStepCount, "count", 1234, at(10, 9), at(10, 10))});
    auto item = KZDashboardChartItem::create(dataUnit(kSteps), false, category(dataUnit(kSteps)), manager);
    // The source interface takes its delegate as a weak pointer, so this local variable is what
    // keeps the counter alive during the test.
    auto delegate = std::make_shared<KZCountingSourceDelegate>();
    item->setPrimaryValueSourceDelegate(delegate);
    ASSERT_TRUE(item->currentValueDataProvider());
    EXPECT_FALSE(item->activitySummaryRenderer());
    EXPECT_TRUE(item->chartRenderer());
    // Before the first load: an empty text, not nothing.
    EXPECT_EQ(
        item->mostRecentValueWithValueFont(TKFont::systemFontOfSize(19), TKFont::systemFontOfSize(15)).string(), "");
    // Waits for the notice as well as the loaded flag, which proves that the item passed the
    // update on to its delegate.
    ASSERT_TRUE(BSRunLoop::main().runUntil(
        [&] { return delegate->primary > 0 && item->currentValueDataProvider()->hasLoadedData(); }, 5));
    // Looks for a substring because the text also carries a unit. The comma shows that 1234 went
    // through number formatting with grouping.
    EXPECT_NE(item->mostRecentValueWithValueFont(TKFont::systemFontOfSize(19), TKFont::systemFontOfSize(15))
                  .string()
                  .find("1,234"),
        std::string::npos);
    EXPECT_TRUE(item->lastUpdated().has_value());
}

TEST_F(KZDashboardChartItemTest, SecondaryValueIsEmptyBeforeTheFirstLoadThenTheMinimumAndMaximum)
{
    // One sample is the minimum and the maximum at once, so finding 70 is enough however the range
    // is written.
    save({quantity(QSQuantityTypeIdentifierHeartRate, "count/min", 70, at(10, 9), at(10, 9))});
    auto item = KZDashboardChartItem::create(dataUnit(kHeartRate), false, category(dataUnit(kHeartRate)), manager);
    item->updateDateRangeWithDateCache(manager->dateCache(), KZTimeScopeWeek);
    ASSERT_TRUE(item->secondaryValueDataProvider());
    ASSERT_FALSE(item->secondaryValueDataProvider()->hasLoadedData());
    // The first frame shows the loading state, not "No Data".
    ASSERT_TRUE(item->secondaryValue().has_value());
    EXPECT_EQ(item->secondaryValue()->string(), "");
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return item->secondaryValueDataProvider()->hasLoadedData(); }, 5));
    // A missing value turns into an empty text here, so the checks below fail with a readable
    // message instead of reading an empty optional.
    const std::string loaded = item->secondaryValue().value_or(TKAttributedString()).string();
    EXPECT_NE(loaded.find("70"), std::string::npos) << loaded;
    EXPECT_EQ(loaded.find(KZNoDataString()), std::string::npos) << loaded;
}

TEST_F(KZDashboardChartItemTest, TheSamePeriodTwiceChangesNothing)
{
    save({quantity(QSQuantityTypeIdentifierStepCount, "count", 1234, at(10, 9), at(10, 10))});
    auto item = KZDashboardChartItem::create(dataUnit(kSteps), false, category(dataUnit(kSteps)), manager);
    // Creating an item sets no period: the chart provider and the start date appear with the first
    // date range update.
    EXPECT_FALSE(item->chartDataProvider());
    EXPECT_FALSE(item->startDate());
    item->updateDateRangeWithDateCache(manager->dateCache(), KZTimeScopeWeek);
    // Keeps the week provider alive past the change of scope. A new provider therefore cannot
    // reuse its address, and the pointer comparisons below stay meaningful.
    const auto week = item->chartDataProvider();
    ASSERT_TRUE(week);
    ASSERT_TRUE(item->startDate());
    EXPECT_EQ(item->chartRenderer()->minXValue(), item->startDate());
    EXPECT_EQ(item->chartRenderer()->maxXValue(), item->endDate());
    EXPECT_EQ(item->chartRenderer()->chartInsets(), (TKEdgeInsets{0, 13, 0, 39}));
    // Drawing needs points, so the wait covers both the loaded flag and the points themselves.
    ASSERT_TRUE(
        BSRunLoop::main().runUntil([&] { return week->hasLoadedData() && week->chartPoints().has_value(); }, 5));
    bool drawn = false;
    // The result arrives through a callback, so the test has to pump the run loop until it has run
    // before it looks for the image.
    item->chartRenderer()->renderChartWithSize(
        TKSize{300, 100}, TKEdgeInsets{}, 2, true, [&](TKImageRef, TKImageRef, TKImageRef, bool) { drawn = true; });
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return drawn; }, 5));
    ASSERT_TRUE(item->chartRenderer()->chartImage());

    // The clock stands still and the scope is the same, so the period is too. The surviving image
    // proves that the item returned early: a rebuild would have dropped it, as the day scope does
    // below.
    item->updateDateRangeWithDateCache(manager->dateCache(), KZTimeScopeWeek);
    EXPECT_EQ(item->chartDataProvider(), week);
    EXPECT_TRUE(item->chartRenderer()->chartImage());

    item->updateDateRangeWithDateCache(manager->dateCache(), KZTimeScopeDay);
    EXPECT_NE(item->chartDataProvider(), week);
    EXPECT_FALSE(item->chartRenderer()->chartImage());
    EXPECT_EQ(item->timeScope(), KZTimeScopeDay);
}

TEST_F(KZDashboardChartItemTest, InsetsPerScopeAndTheHourScopeWithoutPeriod)
{
    struct Case {
        int64_t scope;
        TKEdgeInsets insets;
    };
    // The last two rows cover the fallback: the hour scope and an unknown value, -1, both get
    // default insets instead of an error.
    for (const Case c : std::vector<Case>{{KZTimeScopeYear, {0, 14, 0, 41}}, {KZTimeScopeMonth, {0, 24, 0, 36}},
             {KZTimeScopeWeek, {0, 13, 0, 39}}, {KZTimeScopeDay, {0, 26, 0, 38}}, {KZTimeScopeHour, {}}, {-1, {}}}) {
        EXPECT_EQ(KZDashboardChartItem::_chartInsetsForTimeScope(c.scope), c.insets) << c.scope;
    }
    auto item = KZDashboardChartItem::create(dataUnit(kHeartRate), false, category(dataUnit(kHeartRate)), manager);
    // The hour scope is remembered like the others but yields no start or end date, so callers
    // must be ready for empty dates.
    item->updateDateRangeWithDateCache(manager->dateCache(), KZTimeScopeHour);
    EXPECT_EQ(item->timeScope(), KZTimeScopeHour);
    EXPECT_FALSE(item->startDate());
    EXPECT_FALSE(item->endDate());
    EXPECT_EQ(item->chartRenderer()->chartInsets(), TKEdgeInsets{});
}

TEST_F(KZDashboardChartItemTest, NoChartProviderGivesAHiddenChartAndEmptyAnswers)
{
    auto& cache = *manager->dataCacheController();
    // Searches the catalogue instead of naming a unit, so the test does not depend on which one
    // lacks a week chart. Activity summary units are skipped because they use a renderer of their
    // own. The reference stays null if nothing matches, and the assertion after the loop then
    // stops the test.
    QSDataUnitRef without;
    for (const auto& unit : QSDataUnitController::sharedInstance()->allDataUnits()) {
        if (!unit->isActivitySummary() && !cache.chartDataProviderForDataUnit(unit, KZTimeScopeWeek, manager)) {
            without = unit;
            break;
        }
    }
    ASSERT_TRUE(without);
    auto item = KZDashboardChartItem::create(without, false, category(without), manager);
    item->updateDateRangeWithDateCache(manager->dateCache(), KZTimeScopeWeek);
    EXPECT_TRUE(item->shouldHideChartForTimeScope(KZTimeScopeWeek));
    // The item still has a renderer although its chart is hidden. It serves as that renderer's
    // data source, so without a provider each query must give zero, false or null rather than
    // fail.
    const auto& renderer = *item->chartRenderer();
    EXPECT_FALSE(item->dataForChartRendererIsFinishedLoading(renderer));
    EXPECT_EQ(item->numberOfSeriesInChartRenderer(renderer), 0U);
    EXPECT_EQ(item->seriesAtIndex(renderer, 0), nullptr);
    EXPECT_EQ(item->numberOfDataPointsForSeriesAtIndex(renderer, 0), 0U);
    EXPECT_EQ(item->dataPointAtIndex(renderer, 0, 0), nullptr);
    EXPECT_EQ(item->unitController(), nullptr);
    // These starting values differ from the bounds 0 and 10 passed in, so any write to the outputs
    // would show. With no provider they must come back as 1, 2 and 3.
    double min = 1;
    double max = 2;
    int64_t precision = 3;
    item->adjustChartBoundsWithMin(0, 10, &min, &max, &precision);
    EXPECT_EQ(min, 1);
    EXPECT_EQ(max, 2);
    EXPECT_EQ(precision, 3);
    // The counterpart: a unit that has a provider does show its chart, so hiding is not simply the
    // default answer.
    auto heartRate = KZDashboardChartItem::create(dataUnit(kHeartRate), false, category(dataUnit(kHeartRate)), manager);
    EXPECT_FALSE(heartRate->shouldHideChartForTimeScope(KZTimeScopeWeek));
}

TEST_F(KZDashboardChartItemTest, ActivitySummaryItem)
{
    const auto& units = QSDataUnitController::sharedInstance()->allDataUnits();
    const auto activity
        = std::find_if(units.begin(), units.end(), [](const QSDataUnitRef& unit) { return unit->isActivitySummary(); });
    // Must stay ahead of the dereference below, since the search returns the end iterator when no
    // unit matches.
    ASSERT_NE(activity, units.end());
    auto item = KZDashboardChartItem::create(*activity, true, category(*activity), manager);
    EXPECT_FALSE(item->chartRenderer());
    EXPECT_FALSE(item->currentValueDataProvider());
    ASSERT_TRUE(item->activitySummaryRenderer());
    ASSERT_TRUE(item->activitySummaryProvider());
    // Compares pointers: asking the cache again gives the very provider the item holds, so it is
    // shared rather than made per item.
    EXPECT_EQ(item->activitySummaryProvider(),
        manager->dataCacheController()->activitySummaryDataProviderWithControllerManager(manager));
    EXPECT_EQ(item->mostRecentValueWithValueFont(nullptr, nullptr).string(), "");
    EXPECT_FALSE(item->primaryValueContextualText());
    EXPECT_FALSE(item->lastUpdated());
    EXPECT_FALSE(item->secondaryValue());
    item->invalidateChart(); // nothing to invalidate
    // The activity renderer takes its period and insets from the same update as an ordinary chart;
    // 24 and 36 are the month row of the insets test.
    item->updateDateRangeWithDateCache(manager->dateCache(), KZTimeScopeMonth);
    EXPECT_EQ(item->activitySummaryRenderer()->minXValue(), item->startDate());
    EXPECT_EQ(item->activitySummaryRenderer()->chartInsets(), (TKEdgeInsets{0, 24, 0, 36}));
    EXPECT_EQ(item->activitySummaryTimeScopeForRenderer(*item->activitySummaryRenderer()), KZTimeScopeMonth);
    EXPECT_FALSE(item->chartDataProvider());
    EXPECT_FALSE(item->secondaryValueDataProvider());
    auto delegate = std::make_shared<KZCountingSourceDelegate>();
    item->setChartSourceDelegate(delegate);
    // Calls the provider callback directly, with no loading involved, so one update must give
    // exactly one chart notice.
    item->activitySummaryDataProviderDidUpdateActivitySummaries(*item->activitySummaryProvider());
    EXPECT_EQ(delegate->chart, 1);
}

TEST_F(KZDashboardChartItemTest, NoticesGoToTheMatchingDelegatesOnly)
{
    auto item = KZDashboardChartItem::create(dataUnit(kHeartRate), false, category(dataUnit(kHeartRate)), manager);
    auto delegate = std::make_shared<KZCountingSourceDelegate>();
    // One counter fills all three roles but counts them apart, so a notice sent to the wrong role
    // shows up.
    item->setPrimaryValueSourceDelegate(delegate);
    item->setSecondaryValueSourceDelegate(delegate);
    item->setChartSourceDelegate(delegate);
    item->updateDateRangeWithDateCache(manager->dateCache(), KZTimeScopeWeek);
    const auto week = item->chartDataProvider();
    // Heart rate charts its min/max: the chart provider is also the secondary one.
    ASSERT_EQ(std::static_pointer_cast<KZPortraitDataProvider>(week), item->secondaryValueDataProvider());
    // One update from the shared provider has to reach two roles: chart and secondary go from 0 to
    // 1 while primary stays at 0.
    item->dataProviderDidUpdateValues(*week);
    EXPECT_EQ(delegate->chart, 1);
    EXPECT_EQ(delegate->secondary, 1);
    EXPECT_EQ(delegate->primary, 0);
    item->dataProviderDidUpdateValues(*item->currentValueDataProvider());
    EXPECT_EQ(delegate->primary, 1);

    item->updateDateRangeWithDateCache(manager->dateCache(), KZTimeScopeDay);
    ASSERT_NE(item->chartDataProvider(), week);
    // The week provider is alive only through the local pointer and no longer belongs to the item.
    // Its late update must be dropped, so both counts stay at 1.
    item->dataProviderDidUpdateValues(*week);
    EXPECT_EQ(delegate->chart, 1);
    EXPECT_EQ(delegate->secondary, 1);
}

TEST_F(KZDashboardChartItemTest, InvalidateChartRefetchesEveryProvider)
{
    save({quantity(QSQuantityTypeIdentifierHeartRate, "count/min", 70, at(10, 9), at(10, 9))});
    auto item = KZDashboardChartItem::create(dataUnit(kHeartRate), false, category(dataUnit(kHeartRate)), manager);
    item->updateDateRangeWithDateCache(manager->dateCache(), KZTimeScopeWeek);
    // Asks the item for its providers at each poll instead of capturing them, so the same check
    // still works after invalidation even if a provider has been replaced.
    const auto loaded = [&] {
        return item->currentValueDataProvider()->hasLoadedData() && item->chartDataProvider()->hasLoadedData();
    };
    ASSERT_TRUE(BSRunLoop::main().runUntil(loaded, 5));
    EXPECT_TRUE(item->secondaryValue().has_value());
    item->invalidateChart();
    ASSERT_TRUE(BSRunLoop::main().runUntil(loaded, 5));
    // Null fonts will do because only the characters are compared.
    EXPECT_NE(item->mostRecentValueWithValueFont(nullptr, nullptr).string().find("70"), std::string::npos);
}

TEST_F(KZDashboardChartItemTest, MinMaxLabelsHiddenForHorizontalStyles)
{
    auto heartRate = KZDashboardChartItem::create(dataUnit(kHeartRate), false, category(dataUnit(kHeartRate)), manager);
    EXPECT_FALSE(heartRate->shouldHideMinMaxOnBackgroundForTimeScope(KZTimeScopeWeek));
    const auto& units = QSDataUnitController::sharedInstance()->allDataUnits();
    // A unit may have no charting rules, so the null test has to come before the style is asked
    // for.
    const auto horizontal = std::find_if(units.begin(), units.end(), [](const QSDataUnitRef& unit) {
        return unit->chartingRules()
            && QSDataUnitChartStyleIsHorizontal(unit->chartingRules()->chartStyleForTimeScope(KZTimeScopeWeek));
    });
    ASSERT_NE(horizontal, units.end());
    auto item = KZDashboardChartItem::create(*horizontal, false, category(*horizontal), manager);
    EXPECT_TRUE(item->shouldHideMinMaxOnBackgroundForTimeScope(KZTimeScopeWeek));
}

} // namespace
