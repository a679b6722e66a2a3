#include "BSCalendar.h"
#include "BSTestSupport.h"
#include "QSError.h"
#include "QSHealthStore.h"
#include "QSStatisticsCollectionQuery.h"
#include "QSStatisticsQuery.h"
#include "QSStoreTestSupport.h"

#include <gtest/gtest.h>

namespace {

struct QSTestStatisticsResult {
    std::optional<QSStatistics> statistics;
    BSErrorRef error;
};

QSTestStatisticsResult QSRunStatistics(QSHealthStore& store, const char* identifier, uint64_t options,
    std::optional<BSDateInterval> interval = std::nullopt, QSPredicateRef predicate = nullptr)
{
    QSTestWaiter waiter;
    bool done = false;
    QSTestStatisticsResult result;
    auto query = std::make_shared<QSStatisticsQuery>(QSTestType(identifier), std::move(predicate), options,
        [&](const auto&, const std::optional<QSStatistics>& statistics, const BSErrorRef& error) {
            waiter.update([&] {
                result = {statistics, error};
                done = true;
            });
        });
    query->setDateInterval(interval);
    store.executeQuery(query);
    EXPECT_TRUE(waiter.waitUntil([&] { return done; }));
    return result;
}

std::optional<QSStatisticsCollection> QSRunCollection(QSHealthStore& store, const char* identifier, uint64_t options, BSDate anchor,
    BSDateComponents components, const BSCalendar& calendar, QSPredicateRef predicate, BSErrorRef* errorOut = nullptr)
{
    QSTestWaiter waiter;
    bool done = false;
    std::optional<QSStatisticsCollection> result;
    auto query = std::make_shared<QSStatisticsCollectionQuery>(QSTestType(identifier), std::move(predicate), options, anchor, components);
    query->_setCalendar(calendar);
    query->setInitialResultsHandler([&](const auto&, const std::optional<QSStatisticsCollection>& collection, const BSErrorRef& error) {
        waiter.update([&] {
            result = collection;
            if (errorOut) {
                *errorOut = error;
            }
            done = true;
        });
    });
    store.executeQuery(query);
    EXPECT_TRUE(waiter.waitUntil([&] { return done; }));
    return result;
}

BSCalendar QSCalendarInZone(const char* zone)
{
    BSCalendar calendar(BSCalendarIdentifierGregorian);
    calendar.setTimeZone(*BSTimeZone::timeZoneWithName(zone));
    return calendar;
}

BSDate QSLocalDate(const BSCalendar& calendar, int64_t year, int64_t month, int64_t day, int64_t hour = 0)
{
    BSDateComponents components;
    components.setYear(year);
    components.setMonth(month);
    components.setDay(day);
    components.setHour(hour);
    return *calendar.dateFromComponents(components);
}

BSDateComponents QSDays(int64_t days)
{
    BSDateComponents components;
    components.setDay(days);
    return components;
}

double QSSumValue(const QSStatistics& statistics)
{
    return statistics.sumQuantity() ? statistics.sumQuantity()->doubleValueForUnit(QSUnit::unitFromString("count")) : 0;
}

} // namespace

class QSStatisticsTest : public ::testing::Test {
protected:
    BSTestHealthProfile profile;
    QSHealthStore store;
};

TEST_F(QSStatisticsTest, DaylightSavingWeekGivesSevenDaysThatAddUpToTheWeek)
{
    const BSCalendar calendar = QSCalendarInZone("America/New_York");
    const BSDate weekStart = QSLocalDate(calendar, 2026, 3, 5); // the clocks go forward on 8 March
    const BSDate weekEnd = QSLocalDate(calendar, 2026, 3, 12);
    ASSERT_DOUBLE_EQ(weekEnd - weekStart, 167 * 3600.0);
    // Hour-long samples offset by half an hour, so every midnight cuts one in two.
    std::vector<QSObjectRef> samples;
    for (int n = 0; n < 166; ++n) {
        const double start = weekStart.timeIntervalSinceReferenceDate() + 1800 + 3600.0 * n;
        samples.push_back(QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 100, "count", start, start + 3600));
    }
    ASSERT_EQ(QSTestSave(store, samples), nullptr);

    auto predicate = QSQuery::predicateForSamplesWithStartDate(weekStart, weekEnd, QSQueryOptionNone);
    auto collection = QSRunCollection(store, QSQuantityTypeIdentifierStepCount, QSStatisticsOptionCumulativeSum, weekStart, QSDays(1),
        calendar, predicate);
    ASSERT_TRUE(collection);
    const auto days = collection->statistics();
    ASSERT_EQ(days.size(), 7u);
    double total = 0;
    for (size_t i = 0; i < days.size(); ++i) {
        EXPECT_EQ(days[i].startDate(), QSLocalDate(calendar, 2026, 3, 5 + static_cast<int64_t>(i)));
        total += QSSumValue(days[i]);
    }
    EXPECT_DOUBLE_EQ(days[3].endDate() - days[3].startDate(), 23 * 3600.0);
    EXPECT_NEAR(QSSumValue(days[3]), 2300, 1e-6);
    EXPECT_NEAR(QSSumValue(days[0]), 2350, 1e-6); // starts half an hour after midnight
    EXPECT_NEAR(QSSumValue(days[1]), 2400, 1e-6);

    auto plain = QSRunStatistics(store, QSQuantityTypeIdentifierStepCount, QSStatisticsOptionCumulativeSum,
        BSDateInterval::intervalWithStartDate(weekStart, weekEnd));
    ASSERT_TRUE(plain.statistics);
    EXPECT_NEAR(total, QSSumValue(*plain.statistics), 1e-6);
    EXPECT_NEAR(total, 16600, 1e-6);
}

TEST_F(QSStatisticsTest, HourlyIntervalsCountASampleInProportion)
{
    const BSCalendar calendar = QSCalendarInZone("UTC");
    const BSDate day = QSLocalDate(calendar, 2026, 6, 1);
    const double t = day.timeIntervalSinceReferenceDate();
    ASSERT_EQ(QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 300, "count", t + 1800, t + 1800 + 3 * 3600)}), nullptr);
    BSDateComponents hour;
    hour.setHour(1);
    auto collection = QSRunCollection(store, QSQuantityTypeIdentifierStepCount, QSStatisticsOptionCumulativeSum, day, hour, calendar,
        QSQuery::predicateForSamplesWithStartDate(day, day + 86400, QSQueryOptionNone));
    ASSERT_TRUE(collection);
    const auto hours = collection->statistics();
    ASSERT_EQ(hours.size(), 4u);
    const double expected[] = {50, 100, 100, 50};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(QSSumValue(hours[i]), expected[i], 1e-9) << i;
    }
    EXPECT_FALSE(collection->statisticsForDate(day + 5 * 3600)->sumQuantity());
}

TEST_F(QSStatisticsTest, OverlappingSourcesAreSummedOnceBySourceOrder)
{
    QSSource watch("Watch", "com.example.watch");
    QSSource phone("Phone", "com.example.phone");
    store._setSource(phone);
    ASSERT_EQ(QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1000, "count", 0, 3600)}), nullptr);
    store._setSource(watch);
    ASSERT_EQ(QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 600, "count", 1800, 5400)}), nullptr);
    const auto week = BSDateInterval(BSDate(0), 86400);

    // Unordered: the source stored first ranks first; the watch adds only its last half hour.
    auto first = QSRunStatistics(store, QSQuantityTypeIdentifierStepCount, QSStatisticsOptionCumulativeSum, week);
    ASSERT_TRUE(first.statistics) << (first.error ? first.error->description() : "");
    EXPECT_NEAR(QSSumValue(*first.statistics), 1000 + 300, 1e-9);

    QSTestWaiter waiter;
    bool done = false;
    store.updateOrderedSources({watch, phone}, QSTestType(QSQuantityTypeIdentifierStepCount),
        [&](bool ok, const BSErrorRef&) { waiter.update([&] { done = ok; }); });
    ASSERT_TRUE(waiter.waitUntil([&] { return done; }));

    // Watch first: all of the watch, and the phone's first half hour.
    auto ordered = QSRunStatistics(store, QSQuantityTypeIdentifierStepCount, QSStatisticsOptionCumulativeSum, week);
    ASSERT_TRUE(ordered.statistics);
    EXPECT_NEAR(QSSumValue(*ordered.statistics), 600 + 500, 1e-9);

    std::vector<QSSource> order;
    done = false;
    store.orderedSourcesForObjectType(QSTestType(QSQuantityTypeIdentifierStepCount), [&](const std::vector<QSSource>& sources, const BSErrorRef&) {
        waiter.update([&] {
            order = sources;
            done = true;
        });
    });
    ASSERT_TRUE(waiter.waitUntil([&] { return done; }));
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0].bundleIdentifier(), "com.example.watch");
}

TEST_F(QSStatisticsTest, SampleWithoutDurationCountsOnlyWhereNoHigherRankedSourceCovers)
{
    // The phone is stored first, so it ranks above the watch. Each case is a day of its own:
    // the phone's hour of 1000 steps from midnight, and a sample without duration (50 steps)
    // of one source; or, in the last case, the watch's hour and a phone instant.
    struct Case {
        const char* what;
        bool phoneHour;
        double instantAt; // seconds after midnight
        double expected;
    };
    const Case cases[] = {
        {"watch instant inside the phone's hour", true, 1200, 1000},
        {"watch instant at the phone's start", true, 0, 1000},
        {"watch instant at the phone's end", true, 3600, 1050},
        {"watch instant after the phone's hour", true, 4200, 1050},
        {"phone instant inside the watch's hour", false, 1200, 1050},
    };
    QSSource phone("Phone", "com.example.phone");
    QSSource watch("Watch", "com.example.watch");
    std::vector<QSObjectRef> phoneSamples;
    std::vector<QSObjectRef> watchSamples;
    for (size_t day = 0; day < std::size(cases); ++day) {
        const Case& c = cases[day];
        const double midnight = 86400.0 * static_cast<double>(day);
        const double at = midnight + c.instantAt;
        (c.phoneHour ? phoneSamples : watchSamples).push_back(QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1000, "count", midnight, midnight + 3600));
        (c.phoneHour ? watchSamples : phoneSamples).push_back(QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 50, "count", at, at));
    }
    store._setSource(phone);
    ASSERT_EQ(QSTestSave(store, phoneSamples), nullptr);
    store._setSource(watch);
    ASSERT_EQ(QSTestSave(store, watchSamples), nullptr);
    for (size_t day = 0; day < std::size(cases); ++day) {
        const double midnight = 86400.0 * static_cast<double>(day);
        auto result = QSRunStatistics(store, QSQuantityTypeIdentifierStepCount, QSStatisticsOptionCumulativeSum,
            BSDateInterval(BSDate(midnight), 86400 - 1));
        ASSERT_TRUE(result.statistics) << cases[day].what;
        EXPECT_NEAR(QSSumValue(*result.statistics), cases[day].expected, 1e-9) << cases[day].what;
    }
}

TEST_F(QSStatisticsTest, DiscreteValuesAndOptionsThatDoNotFitTheType)
{
    ASSERT_EQ(QSTestSave(store,
                  {QSTestQuantitySample(QSQuantityTypeIdentifierHeartRate, 60, "count/min", 10, 10),
                      QSTestQuantitySample(QSQuantityTypeIdentifierHeartRate, 90, "count/min", 20, 20),
                      QSTestQuantitySample(QSQuantityTypeIdentifierHeartRate, 75, "count/min", 30, 30)}),
        nullptr);
    const uint64_t all = QSStatisticsOptionDiscreteAverage | QSStatisticsOptionDiscreteMin | QSStatisticsOptionDiscreteMax;
    auto result = QSRunStatistics(store, QSQuantityTypeIdentifierHeartRate, all);
    ASSERT_TRUE(result.statistics);
    const QSUnit bpm = QSUnit::unitFromString("count/min");
    EXPECT_DOUBLE_EQ(result.statistics->averageQuantity()->doubleValueForUnit(bpm), 75);
    EXPECT_DOUBLE_EQ(result.statistics->minimumQuantity()->doubleValueForUnit(bpm), 60);
    EXPECT_DOUBLE_EQ(result.statistics->maximumQuantity()->doubleValueForUnit(bpm), 90);

    struct Case {
        const char* identifier;
        uint64_t options;
    } const wrong[] = {
        {QSQuantityTypeIdentifierHeartRate, QSStatisticsOptionCumulativeSum},
        {QSQuantityTypeIdentifierStepCount, QSStatisticsOptionDiscreteAverage},
        {QSQuantityTypeIdentifierStepCount, QSStatisticsOptionNone},
    };
    for (const auto& c : wrong) {
        auto refused = QSRunStatistics(store, c.identifier, c.options);
        EXPECT_FALSE(refused.statistics);
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(refused.error->code(), QSErrorCodeInvalidArgument);
    }
}

TEST_F(QSStatisticsTest, RunningCollectionHearsOfNewSamples)
{
    const BSCalendar calendar = QSCalendarInZone("UTC");
    auto query = std::make_shared<QSStatisticsCollectionQuery>(QSTestType(QSQuantityTypeIdentifierStepCount), nullptr,
        QSStatisticsOptionCumulativeSum, BSDate(0), QSDays(1));
    query->_setCalendar(calendar);
    QSTestWaiter waiter;
    bool initial = false;
    double updatedSum = -1;
    query->setInitialResultsHandler([&](const auto&, const auto&, const auto&) { waiter.update([&] { initial = true; }); });
    query->setStatisticsUpdateHandler([&](const auto&, const auto&, const std::optional<QSStatisticsCollection>& collection, const auto&) {
        waiter.update([&] {
            if (collection && !collection->statistics().empty()) {
                updatedSum = QSSumValue(collection->statistics().front());
            }
        });
    });
    store.executeQuery(query);
    ASSERT_TRUE(waiter.waitUntil([&] { return initial; }));
    ASSERT_EQ(QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 42, "count", 100, 200)}), nullptr);
    EXPECT_TRUE(waiter.waitUntil([&] { return updatedSum == 42; }));
    store.stopQuery(query);
}
