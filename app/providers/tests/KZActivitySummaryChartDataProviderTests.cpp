/*
 * Checks the activity summaries and chart points that one provider hands out for each time scope,
 * using samples saved in a test store. Each test gets its provider from loaded(), which triggers
 * the first fetch and waits until the caches are filled and quiet. From then on the tests compare
 * the values read, the loading flag and the number of observer calls. An absent result means that
 * nothing is cached yet, while an empty list means that a fetch found no data.
 */
#include "BSTestRunLoop.h"
#include "KZFormatting.h"
#include "KZPortraitActivitySummaryChartDataProvider.h"
#include "KZProviderTestSupport.h"
#include "QSCategorySample.h"
#include "QSQuantitySample.h"
#include "QSUnitController.h"

namespace {

// Counts the notifications, so that a test can tell a read that stays silent from a change that is
// announced.
class KZActivityObserver final : public KZActivitySummaryDataProviderObserver {
public:
    void activitySummaryDataProviderDidUpdateActivitySummaries(KZPortraitActivitySummaryChartDataProvider&) override
    {
        ++calls;
    }
    int calls = 0;
};

class KZActivitySummaryChartDataProviderTest : public KZProviderStoreTest {
protected:
    static QSObjectRef energy(double kilocalories, const BSDate& start)
    {
        return QSQuantitySample::quantitySampleWithType(
            QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierActiveEnergyBurned),
            QSQuantity(QSUnit::kilocalorieUnit(), kilocalories), start, start + 600);
    }
    // The sample lasts exactly as long as the exercise it reports: 20 minutes give an interval of
    // 1200 seconds.
    static QSObjectRef exercise(double minutes, const BSDate& start)
    {
        return QSQuantitySample::quantitySampleWithType(
            QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierVornikExerciseTime),
            QSQuantity(QSUnit::minuteUnit(), minutes), start, start + minutes * 60);
    }
    // Returns a provider whose year cache is filled and which has no fetch under way. Tests add
    // their observers only afterwards, so the calls caused by loading are not counted.
    std::shared_ptr<KZPortraitActivitySummaryChartDataProvider> loaded()
    {
        auto provider = KZPortraitActivitySummaryChartDataProvider::create(manager);
        // Nothing is cached yet, so this read returns no value and starts the fetch that the next
        // line sees as loading.
        EXPECT_FALSE(provider->activitySummariesForTimeScope(KZTimeScopeYear));
        EXPECT_TRUE(provider->activitySummariesAreLoading());
        auto filled = [&] { return provider->activitySummaryChartPointsForTimeScope(KZTimeScopeYear).has_value(); };
        EXPECT_TRUE(BSRunLoop::main().runUntil(filled, 5));
        // What the store and the date cache still announce from the set-up empties it once more.
        for (int i = 0; i < 20; ++i) BSRunLoop::main().runOnce(0.01);
        // Calling filled() is itself a read, so it asks for the data again if a late announcement
        // has emptied the cache. Checking the loading flag as well keeps a running fetch from
        // leaking into the test.
        EXPECT_TRUE(
            BSRunLoop::main().runUntil([&] { return filled() && !provider->activitySummariesAreLoading(); }, 5));
        return provider;
    }
};

TEST_F(KZActivitySummaryChartDataProviderTest, ScopesOfTheYear)
{
    // Counting back from 1 March, 20 and 19 days give 9 and 10 February. February thus has two
    // days with 500 and 700 kcal, and March has two with 100 and 300.
    save({energy(300, at(10, 8)), energy(100, at(9, 8)), exercise(20, at(9, 9)), energy(500, at(1, 8) - 20 * 86400),
        energy(700, at(1, 8) - 19 * 86400)});
    auto provider = loaded();
    EXPECT_FALSE(provider->activitySummariesAreLoading());
    // The year: one point set per month, on its 15th, with the month's averages.
    const auto year = *provider->activitySummaryChartPointsForTimeScope(KZTimeScopeYear);
    // February comes first with (500 + 700) / 2 = 600, then March with (300 + 100) / 2 = 200. The
    // 20 minutes of exercise are also divided by March's two days, which gives 10.
    ASSERT_EQ(year.size(), 2u);
    EXPECT_EQ(year[0]->activeEnergyBurnedChartPoint()->numericYValue(), 600);
    EXPECT_EQ(year[1]->activeEnergyBurnedChartPoint()->numericYValue(), 200);
    EXPECT_EQ(year[1]->exerciseTimeChartPoint()->numericYValue(), 10);
    const auto fifteenth = BSCalendar::currentCalendar().components(
        BSCalendarUnitMonth | BSCalendarUnitDay, year[1]->activeEnergyBurnedChartPoint()->xValue());
    EXPECT_EQ(fifteenth.day(), 15);
    EXPECT_EQ(fifteenth.month(), 3);
    struct Case {
        int64_t scope;
        size_t days;
    };
    // The clock stands at 10 March, so the month and the week both hold the 9th and the 10th, and
    // the day holds the 10th alone. The February days must not appear in any of them.
    for (const Case test : {Case{KZTimeScopeMonth, 2}, Case{KZTimeScopeWeek, 2}, Case{KZTimeScopeDay, 1}}) {
        SCOPED_TRACE(test.scope);
        ASSERT_EQ(provider->activitySummaryChartPointsForTimeScope(test.scope)->size(), test.days);
        ASSERT_EQ(provider->activitySummariesForTimeScope(test.scope)->size(), test.days);
    }
    // A day's set sits at the middle of its day.
    EXPECT_EQ(provider->activitySummaryChartPointsForTimeScope(KZTimeScopeDay)
                  ->front()
                  ->activeEnergyBurnedChartPoint()
                  ->xValue(),
        at(10, 12));
    ASSERT_TRUE(provider->latestActivitySummary());
    EXPECT_EQ(
        provider->latestActivitySummary()->activeEnergyBurned().doubleValueForUnit(QSUnit::kilocalorieUnit()), 300);
}

TEST_F(KZActivitySummaryChartDataProviderTest, TheHourShowsTheDayWithoutFetchingAgain)
{
    save({energy(300, at(10, 8))});
    auto provider = loaded();
    auto observer = std::make_shared<KZActivityObserver>();
    provider->addObserver(observer);
    // Every read of the hour used to start a year fetch whose completion made observers read it
    // again, without end.
    const auto hour = provider->activitySummaryChartPointsForTimeScope(KZTimeScopeHour);
    // The hour has to be answered from what is already cached: one set, the same number as for the
    // day.
    ASSERT_TRUE(hour);
    EXPECT_EQ(hour->size(), 1u);
    EXPECT_TRUE(provider->activitySummariesForTimeScope(KZTimeScopeHour));
    EXPECT_FALSE(provider->activitySummariesAreLoading());
    // A notification would arrive through the main queue, so the queue is emptied before the count
    // of 0 is checked.
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_EQ(observer->calls, 0);
}

TEST_F(KZActivitySummaryChartDataProviderTest, ChangesEmptyTheCachesAndTellTheObservers)
{
    auto provider = loaded();
    auto observer = std::make_shared<KZActivityObserver>();
    provider->addObserver(observer);
    // The store is empty here, so the week is a list without points and not an absent value.
    EXPECT_TRUE(provider->activitySummaryChartPointsForTimeScope(KZTimeScopeWeek)->empty());

    // A unit change of another type leaves the caches alone; one of active energy empties them.
    manager->unitController()->updatePreferredUnit(QSUnit::gramUnitWithMetricPrefix(QSMetricPrefixKilo), dataUnit(22));
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_EQ(observer->calls, 0);
    EXPECT_FALSE(provider->activitySummariesAreLoading()) << "no fetch started";
    manager->unitController()->updatePreferredUnit(QSUnit::jouleUnitWithMetricPrefix(QSMetricPrefixKilo), dataUnit(8));
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return observer->calls >= 1; }, 5));

    // A new sample reaches the change query; the next read fetches it.
    const int before = observer->calls;
    // These 300 kcal are read back below as 300 × 4.184 = 1255.2 kJ, because the preferred unit
    // has changed by then.
    save({energy(300, at(10, 8))});
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return observer->calls > before; }, 5));
    // The read is repeated inside the condition because the first one may find an emptied cache
    // and only start the fetch. Asking for one point also rejects the empty list from before the
    // save.
    ASSERT_TRUE(BSRunLoop::main().runUntil(
        [&] {
            auto day = provider->activitySummaryChartPointsForTimeScope(KZTimeScopeDay);
            return day && day->size() == 1;
        },
        5));
    // In kilojoules now.
    EXPECT_NEAR(*provider->activitySummaryChartPointsForTimeScope(KZTimeScopeDay)
                     ->front()
                     ->activeEnergyBurnedChartPoint()
                     ->numericYValue(),
        1255.2, 0.1);
}

} // namespace
