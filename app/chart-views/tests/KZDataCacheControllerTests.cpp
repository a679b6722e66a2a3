/*
 * Checks what the test manager's data cache controller hands out and what it forgets. The first
 * tests ask twice for chart caches and value providers and compare the pointers, which shows what
 * is shared across scopes and what is kept per scope. Others check which data source class a data
 * unit gets and which block paths a sample touches. The invalidation test joins these: it fills
 * two caches, waits on the main run loop for the blocks, then reports added and deleted samples
 * and counts what is left. The fixture supplies `manager` and `dataUnit()`, and the two helpers
 * below build the dates and samples.
 */
#include "BSCalendar.h"
#include "BSDateComponents.h"
#include "KZChartViewsTestSupport.h"
#include "KZInteractiveChartDataSources.h"
#include "KZPortraitActivitySummaryChartDataProvider.h"
#include "KZPortraitChartDataProvider.h"
#include "KZPortraitDataProvider.h"
#include "QSBloodPressureDataSource.h"
#include "QSDailySleepSeriesDataSource.h"
#include "QSHorizontalTimePeriodDataSource.h"
#include "QSQuantitySample.h"
#include "QSQuantityTypeDataSource.h"
#include "QSSampleTypeCountDataSource.h"
#include "QSTimePeriodSeriesDataSource.h"

namespace {

using KZDataCacheControllerTest = KZChartViewsStoreTest;

// A day past the end of the month rolls over, so march(32, 2) is 1 April, 02:00. The hour is
// counted in the current calendar, the same wall clock on which day and month limits fall.
BSDate march(int64_t day, int64_t hour)
{
    BSDateComponents components;
    components.setYear(2026);
    components.setMonth(3);
    components.setDay(day);
    components.setHour(hour);
    return *BSCalendar::currentCalendar().dateFromComponents(components);
}

// The quantity type comes from data unit 6 itself, so the sample matches what that unit charts.
// The tests here look at its dates; the value 70 plays no part in what they expect.
QSSampleRef heartRateSample(const BSDate& start, const BSDate& end)
{
    return QSQuantitySample::quantitySampleWithType(
        std::dynamic_pointer_cast<const QSQuantityType>(
            QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(6)->objectType()),
        QSQuantity(QSUnit::unitFromString("count/min"), 70), start, end);
}

TEST_F(KZDataCacheControllerTest, TheManagerHoldsOneCache)
{
    ASSERT_TRUE(manager->dataCacheController());
    EXPECT_EQ(manager->dataCacheController(), manager->dataCacheController());
}

TEST_F(KZDataCacheControllerTest, OneChartCachePerDataUnitOrPerScope)
{
    // The manager keeps the controller alive, so a plain reference is enough for the length of the
    // test.
    auto& cache = *manager->dataCacheController();
    // Heart rate: one cache for every scope.
    EXPECT_EQ(cache.interactiveChartsCacheForDataUnit(dataUnit(6), 2),
        cache.interactiveChartsCacheForDataUnit(dataUnit(6), 3));
    // Sleep: one per scope, each with its own source.
    auto sleepWeek = cache.interactiveChartsCacheForDataUnit(dataUnit(58), 2);
    auto sleepDay = cache.interactiveChartsCacheForDataUnit(dataUnit(58), 3);
    EXPECT_NE(sleepWeek, sleepDay);
    EXPECT_EQ(sleepWeek, cache.interactiveChartsCacheForDataUnit(dataUnit(58), 2));
    // Five lookups made three caches: one for heart rate at scopes 2 and 3, and two for sleep. The
    // repeated lookup for sleep at scope 2 added none.
    EXPECT_EQ(cache.allInteractiveChartsCaches().size(), 3U);
    // A new cache starts out buffering its fetches. The first store report ends that, as the
    // invalidation test below shows.
    EXPECT_TRUE(sleepWeek->shouldBufferFetchOperations());
    EXPECT_EQ(sleepWeek->operationManager(), manager->outstandingFetchOperationManager());
}

TEST_F(KZDataCacheControllerTest, ProvidersAreMadeOnceAndShared)
{
    auto& cache = *manager->dataCacheController();
    auto steps = cache.currentValueDataProviderForDataUnit(dataUnit(7), manager);
    ASSERT_TRUE(steps);
    // The provider must be the same object on a second request, so that its users share one value
    // instead of each holding a copy.
    EXPECT_EQ(steps, cache.currentValueDataProviderForDataUnit(dataUnit(7), manager));
    EXPECT_NE(steps, cache.currentValueDataProviderForDataUnit(dataUnit(6), manager));
    // Without a last-updated option the alternate provider is the current-value one.
    EXPECT_EQ(cache.alternateCurrentValueDataProviderForDataUnit(dataUnit(7), manager), steps);
}

TEST_F(KZDataCacheControllerTest, DataSourcePerDataUnit)
{
    struct Case {
        int64_t dataUnit;
        int64_t timeScope;
        bool (*matches)(const QSChartDataSource*);
    };
    // The argument is a null pointer that merely carries the class T into the template and is not
    // dereferenced. The inner lambda captures nothing, which is what lets it convert to the plain
    // function pointer in Case.
    const auto is = []<class T>(T*) {
        return [](const QSChartDataSource* source) { return dynamic_cast<const T*>(source) != nullptr; };
    };
    const std::vector<Case> cases = {
        {13, 2, is(static_cast<QSBloodPressureDataSource*>(nullptr))},
        {6, 2, is(static_cast<QSQuantityTypeDataSource*>(nullptr))},
        {7, 3, is(static_cast<QSQuantityTypeDataSource*>(nullptr))},
        {72, 3, is(static_cast<QSHorizontalTimePeriodDataSource*>(nullptr))},
        {79, 2, is(static_cast<QSSampleTypeCountDataSource*>(nullptr))},
    };
    for (const auto& c : cases) {
        auto source = kz_interactiveChartsDataSourceForTimeScope(dataUnit(c.dataUnit), c.timeScope, manager);
        // A null source fails the check instead of crashing, since dynamic_cast of null gives
        // null. A subclass of the expected class would pass.
        EXPECT_TRUE(c.matches(source.get())) << c.dataUnit << " at " << c.timeScope;
    }
    // This agrees with the cache test above, where unit 58 got a cache per scope and unit 6 shared
    // one.
    EXPECT_TRUE(kz_interactiveChartsDataSourceDependsOnTimeScope(*dataUnit(58)));
    EXPECT_FALSE(kz_interactiveChartsDataSourceDependsOnTimeScope(*dataUnit(6)));
    EXPECT_EQ(kz_stepStyleForInteractiveChartAxis(*dataUnit(90)), 1);
    EXPECT_EQ(_kz_timePeriodDisplayPrefix(*dataUnit(58)), std::optional<std::string>("Asleep"));
    // A unit without a prefix answers nullopt, not an empty string.
    EXPECT_EQ(_kz_timePeriodDisplayPrefix(*dataUnit(6)), std::nullopt);
}

TEST_F(KZDataCacheControllerTest, AddedSampleTouchesEveryBlockItSpans)
{
    // Over midnight and over the end of a month: two day blocks, two month blocks, one year.
    const auto paths
        = KZDataCacheController::_chartCacheIdentifiersFromSamples({heartRateSample(march(31, 22), march(32, 2))});
    // Counts the paths of one zoom, so that a missing or extra block shows up at the zoom where it
    // happens.
    const auto count = [&](int64_t zoom) {
        return std::count_if(paths.begin(), paths.end(), [&](const auto& p) { return p.zoom == zoom; });
    };
    EXPECT_EQ(count(0), 1);
    EXPECT_EQ(count(1), 2);
    EXPECT_EQ(count(2), 2);
    EXPECT_EQ(count(3), 2);
    EXPECT_EQ(count(4), 2);
    // The counts add up to 1 + 2 + 2 + 2 + 2 = 9, so no path carries a zoom outside 0 to 4.
    EXPECT_EQ(paths.size(), 9U);
}

TEST_F(KZDataCacheControllerTest, StoreChangesInvalidateEveryCacheWhateverTheirType)
{
    auto& controller = *manager->dataCacheController();
    // Both caches must exist before the reports are sent, because the test follows what the
    // controller does to caches it already holds.
    auto heartRate = controller.interactiveChartsCacheForDataUnit(dataUnit(6), 3);
    auto steps = controller.interactiveChartsCacheForDataUnit(dataUnit(7), 3);
    // The first (empty) report turns buffering off everywhere and drops nothing.
    controller.updateControllerDidReceiveUpdate({}, {});
    EXPECT_FALSE(steps->shouldBufferFetchOperations());
    EXPECT_FALSE(heartRate->shouldBufferFetchOperations());

    // The two dates are two days apart at noon, so a sample on 10 March cannot reach the block of
    // 12 March.
    const QSGraphSeriesDataBlockPath day = QSGraphSeriesDataBlockPathContainingDate(march(10, 12), 3);
    const QSGraphSeriesDataBlockPath otherDay = QSGraphSeriesDataBlockPathContainingDate(march(12, 12), 3);
    // Requests both blocks from both caches and ignores the immediate answers, since the blocks
    // may arrive later. It can be called again after a drop: a cache left with one block gets back
    // to two.
    const auto fill = [&] {
        for (const auto& cache : {heartRate, steps}) {
            (void)cache->cachedResultsForBlockPath(day, true);
            (void)cache->cachedResultsForBlockPath(otherDay, true);
        }
        // Returns false if the blocks have not come within 10 seconds, which the ASSERT around
        // each call turns into the end of the test.
        return BSRunLoop::main().runUntil(
            [&] { return heartRate->_cachedBlockCount() == 2 && steps->_cachedBlockCount() == 2; }, 10);
    };
    ASSERT_TRUE(fill());

    // A heart-rate sample drops its day in the steps cache too, and only that day.
    controller.updateControllerDidReceiveUpdate({heartRateSample(march(10, 8), march(10, 8))}, {});
    EXPECT_EQ(heartRate->_cachedBlockCount(), 1U);
    EXPECT_EQ(steps->_cachedBlockCount(), 1U);

    // A deletion drops everything everywhere, added samples or not.
    ASSERT_TRUE(fill());
    // The added sample alone would leave the block of 12 March, as it did above. With a deletion
    // in the same report that block goes too, so the counts are 0 and not 1.
    controller.updateControllerDidReceiveUpdate(
        {heartRateSample(march(10, 8), march(10, 8))}, {std::make_shared<const QSDeletedObject>(BSUUID(), 1)});
    EXPECT_EQ(heartRate->_cachedBlockCount(), 0U);
    EXPECT_EQ(steps->_cachedBlockCount(), 0U);
}

} // namespace

namespace {

TEST_F(KZDataCacheControllerTest, ChartProvidersPerScopeAndTheSecondaryValueIsTheChartProvider)
{
    auto& cache = *manager->dataCacheController();
    auto week = cache.chartDataProviderForDataUnit(dataUnit(6), 2, manager);
    ASSERT_TRUE(week);
    EXPECT_EQ(week, cache.chartDataProviderForDataUnit(dataUnit(6), 2, manager));
    auto day = cache.chartDataProviderForDataUnit(dataUnit(6), 3, manager);
    EXPECT_NE(week, day);
    EXPECT_EQ(week->timeScope(), 2);
    // Where the options chart a secondary value, the chart provider is that value.
    for (int64_t scope = 0; scope < 5; ++scope) {
        const uint64_t options = dataUnit(6)->presentationOptionsForTimeScope(scope);
        // One of the three bits is enough. A scope with none of them is passed over without a
        // check.
        if (options & (0x8000 | 0x10000 | 0x1000)) {
            EXPECT_EQ(std::static_pointer_cast<KZPortraitDataProvider>(
                          cache.chartDataProviderForDataUnit(dataUnit(6), scope, manager)),
                cache.secondaryValueDataProviderForDataUnit(dataUnit(6), scope, manager))
                << scope;
        }
    }
    EXPECT_EQ(cache.activitySummaryDataProviderWithControllerManager(manager),
        cache.activitySummaryDataProviderWithControllerManager(manager));
}

TEST_F(KZDataCacheControllerTest, ASingleSecondaryValueIsTheWeeksForEveryScope)
{
    // Builds the unit from JSON, with the flag as the one difference between the two variants. The
    // presentation value 32785 is 0x8011, so it contains 0x8000, one of the bits tested above for
    // a charted secondary value. The closing braces end first the flags and then the whole object.
    const auto definition = [](bool single) {
        return *BSValue::fromJSON(
            std::string(R"({"identifier": 9006, "type": "QSQuantityTypeIdentifierHeartRate", "presentation": 32785,
            "charting": {"styles": 3}, "flags": {"shouldUseSingleSecondaryValue": )")
            + (single ? "true" : "false") + "}}");
    };
    auto& cache = *manager->dataCacheController();
    QSDataUnitRef single = QSDataUnit::initFromDictionary(definition(true));
    ASSERT_TRUE(single->shouldUseSingleSecondaryValue());
    // Unit 6 is the counterexample used further down, so it must not have the flag.
    EXPECT_FALSE(dataUnit(6)->shouldUseSingleSecondaryValue());
    const auto week
        = std::static_pointer_cast<KZPortraitDataProvider>(cache.chartDataProviderForDataUnit(single, 2, manager));
    ASSERT_TRUE(week);
    // Whatever scope is asked for, the answer is the chart provider made for scope 2, including at
    // scopes 0, 1, 3 and 4.
    for (int64_t scope = 0; scope < 5; ++scope) {
        EXPECT_EQ(cache.secondaryValueDataProviderForDataUnit(single, scope, manager), week) << scope;
    }
    // The charts themselves stay per scope.
    EXPECT_NE(
        std::static_pointer_cast<KZPortraitDataProvider>(cache.chartDataProviderForDataUnit(single, 3, manager)), week);
    // Without the flag each scope has its own.
    EXPECT_EQ(cache.secondaryValueDataProviderForDataUnit(dataUnit(6), 3, manager),
        std::static_pointer_cast<KZPortraitDataProvider>(cache.chartDataProviderForDataUnit(dataUnit(6), 3, manager)));
    EXPECT_NE(cache.secondaryValueDataProviderForDataUnit(dataUnit(6), 3, manager),
        cache.secondaryValueDataProviderForDataUnit(dataUnit(6), 2, manager));
    // A false in the definition reads as false, so the mere presence of the key does not turn the
    // flag on.
    EXPECT_FALSE(QSDataUnit::initFromDictionary(definition(false))->shouldUseSingleSecondaryValue());
}

} // namespace
