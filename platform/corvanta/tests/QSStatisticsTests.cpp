/*
 * Checks the sums, averages, minimums and maximums that the store computes over one interval or a
 * row of calendar intervals. Helpers run a query, wait for its handler and return the result, so a
 * test saves samples, asks and compares in sequence. Early tests compare with numbers worked out
 * in the test; later ones recompute the discrete statistics from the list of samples saved. The
 * last ones also read the database file through a second connection, to compare the stored
 * summaries with the rows or to change the file and see which answers change.
 */
#include "BSCalendar.h"
#include "BSTestSupport.h"
#include "JMDatabaseConnection.h"
#include "QSError.h"
#include "QSHealthStore.h"
#include "QSSampleQuery.h"
#include "QSStatisticsCollectionQuery.h"
#include "QSStatisticsQuery.h"
#include "QSStoreTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Keeps both handler arguments, because a refused query is recognised by missing statistics
// together with an error.
struct QSTestStatisticsResult {
    std::optional<QSStatistics> statistics;
    BSErrorRef error;
};

// Runs one statistics query to its end and returns what the handler got. Failures are reported
// with EXPECT, since gtest's ASSERT macros return without a value and so cannot be used in a
// function that returns one. The range can come from the interval, the predicate or both.
QSTestStatisticsResult QSRunStatistics(QSHealthStore& store, const char* identifier, uint64_t options,
    std::optional<BSDateInterval> interval = std::nullopt, QSPredicateRef predicate = nullptr)
{
    QSTestWaiter waiter;
    bool done = false;
    QSTestStatisticsResult result;
    auto query = std::make_shared<QSStatisticsQuery>(QSTestType(identifier), std::move(predicate), options,
        [&](const auto&, const std::optional<QSStatistics>& statistics, const BSErrorRef& error) {
            waiter.update([&] {
                // Copies the arguments, which are references, so the result stays valid after the
                // handler has returned.
                result = {statistics, error};
                done = true;
            });
        });
    // Set before the query is executed; nullopt leaves the query without an interval.
    query->setDateInterval(interval);
    store.executeQuery(query);
    EXPECT_TRUE(waiter.waitUntil([&] { return done; }));
    return result;
}

// The counterpart of QSRunStatistics for a row of intervals: `anchor` is a point where one
// interval begins and `components` the calendar length of each. An empty result means the query
// failed or handed out no collection; `errorOut` then tells why, if the caller passed one.
std::optional<QSStatisticsCollection> QSRunCollection(QSHealthStore& store, const char* identifier, uint64_t options,
    BSDate anchor, BSDateComponents components, const BSCalendar& calendar, QSPredicateRef predicate,
    BSErrorRef* errorOut = nullptr)
{
    QSTestWaiter waiter;
    bool done = false;
    std::optional<QSStatisticsCollection> result;
    auto query = std::make_shared<QSStatisticsCollectionQuery>(
        QSTestType(identifier), std::move(predicate), options, anchor, components);
    // Gives the query the test's own calendar, so that where a day begins depends on the zone
    // under test and not on the machine's settings.
    query->_setCalendar(calendar);
    query->setInitialResultsHandler(
        [&](const auto&, const std::optional<QSStatisticsCollection>& collection, const BSErrorRef& error) {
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

// `zone` must name a zone that the lookup finds, as its result is dereferenced without a check.
BSCalendar QSCalendarInZone(const char* zone)
{
    BSCalendar calendar(BSCalendarIdentifierGregorian);
    calendar.setTimeZone(*BSTimeZone::timeZoneWithName(zone));
    return calendar;
}

// Local midnight unless an hour is given. Tests derive each day's start from here rather than by
// adding 86400 seconds, which would be an hour off after a clock change.
BSDate QSLocalDate(const BSCalendar& calendar, int64_t year, int64_t month, int64_t day, int64_t hour = 0)
{
    BSDateComponents components;
    components.setYear(year);
    components.setMonth(month);
    components.setDay(day);
    components.setHour(hour);
    return *calendar.dateFromComponents(components);
}

// A calendar day and not a fixed number of seconds, so an interval made with it can last 23 or 25
// hours.
BSDateComponents QSDays(int64_t days)
{
    BSDateComponents components;
    components.setDay(days);
    return components;
}

// Gives 0 for statistics without a sum, which lets totals be added up over empty intervals. A test
// that must tell "no sum" from a sum of zero has to look at sumQuantity() itself.
double QSSumValue(const QSStatistics& statistics)
{
    return statistics.sumQuantity() ? statistics.sumQuantity()->doubleValueForUnit(QSUnit::unitFromString("count")) : 0;
}

} // namespace

// gtest builds a new fixture for each test, so no samples carry over. The profile is declared
// before the store because the store keeps its database in the profile's directory, and members
// are destroyed in reverse order.
class QSStatisticsTest : public ::testing::Test {
protected:
    BSTestHealthProfile profile;
    QSHealthStore store;
};

// Splitting a sum over days must lose nothing and count nothing twice, even when one day has 23
// hours. The collection is compared with each day's known sum and then, added up, with a single
// query over the week.
TEST_F(QSStatisticsTest, DaylightSavingWeekGivesSevenDaysThatAddUpToTheWeek)
{
    const BSCalendar calendar = QSCalendarInZone("America/New_York");
    const BSDate weekStart = QSLocalDate(calendar, 2026, 3, 5); // the clocks go forward on 8 March
    const BSDate weekEnd = QSLocalDate(calendar, 2026, 3, 12);
    // Seven days would be 168 hours; the skipped hour leaves 167.
    ASSERT_DOUBLE_EQ(weekEnd - weekStart, 167 * 3600.0);
    // Hour-long samples offset by half an hour, so every midnight cuts one in two.
    std::vector<QSObjectRef> samples;
    // The first sample starts at 0:30 on the first day and the last ends 166.5 hours after the
    // week's start, so the 166 samples of 100 steps lie wholly inside the week and their total is
    // 16600.
    for (int n = 0; n < 166; ++n) {
        const double start = weekStart.timeIntervalSinceReferenceDate() + 1800 + 3600.0 * n;
        samples.push_back(QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 100, "count", start, start + 3600));
    }
    ASSERT_EQ(QSTestSave(store, samples), nullptr);

    auto predicate = QSQuery::predicateForSamplesWithStartDate(weekStart, weekEnd, QSQueryOptionNone);
    auto collection = QSRunCollection(store, QSQuantityTypeIdentifierStepCount, QSStatisticsOptionCumulativeSum,
        weekStart, QSDays(1), calendar, predicate);
    ASSERT_TRUE(collection);
    const auto days = collection->statistics();
    ASSERT_EQ(days.size(), 7u);
    double total = 0;
    for (size_t i = 0; i < days.size(); ++i) {
        // Days of a fixed 86400 seconds would fail here from the fifth on: 9 March begins 95 hours
        // after the week's start, not 96.
        EXPECT_EQ(days[i].startDate(), QSLocalDate(calendar, 2026, 3, 5 + static_cast<int64_t>(i)));
        total += QSSumValue(days[i]);
    }
    EXPECT_DOUBLE_EQ(days[3].endDate() - days[3].startDate(), 23 * 3600.0);
    // The day of the clock change is covered throughout: 22 whole samples and a half at either
    // end, 23 hours at 100 steps an hour.
    EXPECT_NEAR(QSSumValue(days[3]), 2300, 1e-6);
    EXPECT_NEAR(QSSumValue(days[0]), 2350, 1e-6); // starts half an hour after midnight
    EXPECT_NEAR(QSSumValue(days[1]), 2400, 1e-6);

    // The same range given as an interval instead of a predicate, with no division into days.
    auto plain = QSRunStatistics(store, QSQuantityTypeIdentifierStepCount, QSStatisticsOptionCumulativeSum,
        BSDateInterval::intervalWithStartDate(weekStart, weekEnd));
    ASSERT_TRUE(plain.statistics);
    EXPECT_NEAR(total, QSSumValue(*plain.statistics), 1e-6);
    EXPECT_NEAR(total, 16600, 1e-6);
}

// A cumulative sample is spread evenly over its duration, and each interval takes the share that
// falls into it. Here 300 steps run from 0:30 to 3:30, 100 an hour, so the first and last hour get
// half of that.
TEST_F(QSStatisticsTest, HourlyIntervalsCountASampleInProportion)
{
    const BSCalendar calendar = QSCalendarInZone("UTC");
    const BSDate day = QSLocalDate(calendar, 2026, 6, 1);
    const double t = day.timeIntervalSinceReferenceDate();
    ASSERT_EQ(
        QSTestSave(store,
            {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 300, "count", t + 1800, t + 1800 + 3 * 3600)}),
        nullptr);
    BSDateComponents hour;
    hour.setHour(1);
    auto collection = QSRunCollection(store, QSQuantityTypeIdentifierStepCount, QSStatisticsOptionCumulativeSum, day,
        hour, calendar, QSQuery::predicateForSamplesWithStartDate(day, day + 86400, QSQueryOptionNone));
    ASSERT_TRUE(collection);
    const auto hours = collection->statistics();
    // The range has 24 hours, but statistics() hands out only the four with data. _allIntervals(),
    // used in later tests, includes the empty ones.
    ASSERT_EQ(hours.size(), 4u);
    const double expected[] = {50, 100, 100, 50};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(QSSumValue(hours[i]), expected[i], 1e-9) << i;
    }
    // 5:00 is inside the range but after the sample's end: there are statistics for that hour, but
    // they hold no sum.
    EXPECT_FALSE(collection->statisticsForDate(day + 5 * 3600)->sumQuantity());
}

// Where two sources cover the same time, only the higher-ranked one counts, and the other adds the
// part that sticks out. The samples share the half hour from 1800 to 3600: the phone has 1000
// steps over [0, 3600], the watch 600 over [1800, 5400].
TEST_F(QSStatisticsTest, OverlappingSourcesAreSummedOnceBySourceOrder)
{
    QSSource watch("Watch", "com.example.watch");
    QSSource phone("Phone", "com.example.phone");
    // The source set here applies to the samples saved after it, so it has to be set before each
    // save. Saving the phone's sample first is what ranks the phone first below.
    store._setSource(phone);
    ASSERT_EQ(
        QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1000, "count", 0, 3600)}), nullptr);
    store._setSource(watch);
    ASSERT_EQ(QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 600, "count", 1800, 5400)}),
        nullptr);
    // 86400 seconds from 0, enough to hold both samples whole.
    const auto week = BSDateInterval(BSDate(0), 86400);

    // Unordered: the source stored first ranks first; the watch adds only its last half hour.
    auto first = QSRunStatistics(store, QSQuantityTypeIdentifierStepCount, QSStatisticsOptionCumulativeSum, week);
    ASSERT_TRUE(first.statistics) << (first.error ? first.error->description() : "");
    EXPECT_NEAR(QSSumValue(*first.statistics), 1000 + 300, 1e-9);

    QSTestWaiter waiter;
    bool done = false;
    // `done` takes the outcome and not just the fact of an answer, so a refused update makes the
    // wait below fail.
    store.updateOrderedSources({watch, phone}, QSTestType(QSQuantityTypeIdentifierStepCount),
        [&](bool ok, const BSErrorRef&) { waiter.update([&] { done = ok; }); });
    ASSERT_TRUE(waiter.waitUntil([&] { return done; }));

    // Watch first: all of the watch, and the phone's first half hour.
    auto ordered = QSRunStatistics(store, QSQuantityTypeIdentifierStepCount, QSStatisticsOptionCumulativeSum, week);
    ASSERT_TRUE(ordered.statistics);
    EXPECT_NEAR(QSSumValue(*ordered.statistics), 600 + 500, 1e-9);

    std::vector<QSSource> order;
    // Reset before the flag is used again; still true from the update, it would end the next wait
    // at once, before `order` is filled.
    done = false;
    store.orderedSourcesForObjectType(
        QSTestType(QSQuantityTypeIdentifierStepCount), [&](const std::vector<QSSource>& sources, const BSErrorRef&) {
            waiter.update([&] {
                order = sources;
                done = true;
            });
        });
    ASSERT_TRUE(waiter.waitUntil([&] { return done; }));
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0].bundleIdentifier(), "com.example.watch");
}

// Fixes when an instant counts as covered by a higher-ranked source. The covering hour includes
// its start and excludes its end, so an instant at 0 is dropped and one at 3600 adds its 50 steps.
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
    // Expected is 1000 for the hour alone, or 1050 with the instant. In the last case the roles
    // are swapped: the instant belongs to the phone, which outranks the watch, so it counts
    // although the watch's hour surrounds it.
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
        // Case n occupies the day starting at n * 86400, so all cases can be saved together and
        // still be asked for one at a time.
        const double midnight = 86400.0 * static_cast<double>(day);
        const double at = midnight + c.instantAt;
        (c.phoneHour ? phoneSamples : watchSamples)
            .push_back(
                QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1000, "count", midnight, midnight + 3600));
        (c.phoneHour ? watchSamples : phoneSamples)
            .push_back(QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 50, "count", at, at));
    }
    store._setSource(phone);
    ASSERT_EQ(QSTestSave(store, phoneSamples), nullptr);
    store._setSource(watch);
    ASSERT_EQ(QSTestSave(store, watchSamples), nullptr);
    for (size_t day = 0; day < std::size(cases); ++day) {
        const double midnight = 86400.0 * static_cast<double>(day);
        // One second short of a day, which keeps the interval's end off the next midnight. The
        // next case's samples begin there, and the second case even has its instant exactly on it.
        auto result = QSRunStatistics(store, QSQuantityTypeIdentifierStepCount, QSStatisticsOptionCumulativeSum,
            BSDateInterval(BSDate(midnight), 86400 - 1));
        ASSERT_TRUE(result.statistics) << cases[day].what;
        EXPECT_NEAR(QSSumValue(*result.statistics), cases[day].expected, 1e-9) << cases[day].what;
    }
}

// Heart rates can be averaged but not summed, and steps the other way round. The average of 60, 90
// and 75 is 75; the smallest value was saved first and the largest second, so neither can be
// mistaken for the latest.
TEST_F(QSStatisticsTest, DiscreteValuesAndOptionsThatDoNotFitTheType)
{
    ASSERT_EQ(QSTestSave(store,
                  {QSTestQuantitySample(QSQuantityTypeIdentifierHeartRate, 60, "count/min", 10, 10),
                      QSTestQuantitySample(QSQuantityTypeIdentifierHeartRate, 90, "count/min", 20, 20),
                      QSTestQuantitySample(QSQuantityTypeIdentifierHeartRate, 75, "count/min", 30, 30)}),
        nullptr);
    const uint64_t all
        = QSStatisticsOptionDiscreteAverage | QSStatisticsOptionDiscreteMin | QSStatisticsOptionDiscreteMax;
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
    // A wrong combination is refused as a whole: the handler gets an error and no statistics, and
    // asking for nothing at all counts as wrong too.
    for (const auto& c : wrong) {
        auto refused = QSRunStatistics(store, c.identifier, c.options);
        EXPECT_FALSE(refused.statistics);
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(refused.error->code(), QSErrorCodeInvalidArgument);
    }
}

// A span's date range takes the samples overlapping [start, end): one ending exactly at the
// start lies before it, in the statistics as in the samples handed out.
TEST_F(QSStatisticsTest, ASampleEndingAtTheStartBelongsToTheDayBefore)
{
    // The same rule is checked in four places that must agree: the predicate in memory, statistics
    // over an interval, a collection and a sample query. A sample with a duration that ends at
    // midnight is out, while an instant at that midnight is in.
    const BSCalendar calendar = QSCalendarInZone("Europe/Berlin");
    const BSDate day = QSLocalDate(calendar, 2026, 6, 10);
    const BSDate nextDay = QSLocalDate(calendar, 2026, 6, 11);
    const double midnight = day.timeIntervalSinceReferenceDate();
    const auto lateEvening
        = QSTestQuantitySample(QSQuantityTypeIdentifierHeartRate, 50, "count/min", midnight - 3600, midnight);
    const auto atMidnight
        = QSTestQuantitySample(QSQuantityTypeIdentifierHeartRate, 80, "count/min", midnight, midnight);
    const auto noon = QSTestQuantitySample(
        QSQuantityTypeIdentifierHeartRate, 100, "count/min", midnight + 12 * 3600, midnight + 13 * 3600);
    ASSERT_EQ(QSTestSave(store, {lateEvening, atMidnight, noon}), nullptr);
    const QSUnit bpm = QSUnit::unitFromString("count/min");
    const uint64_t all
        = QSStatisticsOptionDiscreteAverage | QSStatisticsOptionDiscreteMin | QSStatisticsOptionDiscreteMax;

    auto predicate = QSQuery::predicateForSamplesWithStartDate(day, nextDay, QSQueryOptionNone);
    EXPECT_FALSE(predicate->evaluateWithObject(*lateEvening));
    EXPECT_TRUE(predicate->evaluateWithObject(*atMidnight));
    EXPECT_TRUE(predicate->evaluateWithObject(*noon));

    const auto single
        = QSRunStatistics(store, QSQuantityTypeIdentifierHeartRate, all, BSDateInterval(day, nextDay - day));
    ASSERT_TRUE(single.statistics);
    const auto collection
        = QSRunCollection(store, QSQuantityTypeIdentifierHeartRate, all, day, QSDays(1), calendar, predicate);
    ASSERT_TRUE(collection);
    ASSERT_EQ(collection->_allIntervals().size(), 1u);
    for (const QSStatistics& statistics : {*single.statistics, collection->_allIntervals().front()}) {
        // Noon and midnight count, giving (80 + 100) / 2 = 90. Had the late evening's 50 slipped
        // in, the count would be 3 and the minimum 50.
        EXPECT_EQ(statistics._sampleCount(), 2u);
        ASSERT_TRUE(statistics.minimumQuantity());
        EXPECT_EQ(statistics.minimumQuantity()->doubleValueForUnit(bpm), 80);
        EXPECT_EQ(statistics.maximumQuantity()->doubleValueForUnit(bpm), 100);
        EXPECT_EQ(statistics.averageQuantity()->doubleValueForUnit(bpm), 90);
    }

    QSTestWaiter waiter;
    bool done = false;
    std::vector<BSUUID> found;
    store.executeQuery(std::make_shared<QSSampleQuery>(QSTestType(QSQuantityTypeIdentifierHeartRate), predicate, 0,
        std::vector<QSSortDescriptor>{}, [&](const auto&, const std::vector<QSSampleRef>& samples, const auto&) {
            waiter.update([&] {
                for (const auto& sample : samples) {
                    found.push_back(sample->UUID());
                }
                done = true;
            });
        }));
    ASSERT_TRUE(waiter.waitUntil([&] { return done; }));
    EXPECT_EQ(found.size(), 2u);
    // The size alone would not show which sample was left out, so the late evening's UUID is
    // looked for as well.
    EXPECT_EQ(std::count(found.begin(), found.end(), lateEvening->UUID()), 0);
}

// Sums over a date range count what the range means at its edges: a sample reaching in counts
// in proportion unless the start is strict, an instant at the start counts, one at the end not.
TEST_F(QSStatisticsTest, CumulativeSumsKeepTheDateRangeAtItsEdges)
{
    // Of the five samples, one reaches in from an hour before, one is an instant at the start, one
    // lies inside, one is an instant at the end and one ends exactly at the start. Their different
    // values make it possible to tell from a wrong sum which of them was miscounted.
    const BSCalendar calendar = QSCalendarInZone("UTC");
    const BSDate day = QSLocalDate(calendar, 2026, 4, 2);
    const double start = day.timeIntervalSinceReferenceDate();
    const double end = start + 86400;
    ASSERT_EQ(QSTestSave(store,
                  {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 100, "count", start - 3600, start + 3600),
                      QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 20, "count", start, start),
                      QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 40, "count", start + 7200, start + 10800),
                      QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 30, "count", end, end),
                      QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 7, "count", start - 600, start)}),
        nullptr);
    // Without options the sample of 100 steps over two hours is half inside and gives 50, so the
    // sum is 50 + 20 + 40 = 110. A strict start drops that sample entirely instead of cutting it,
    // leaving 60. The 30 at the end and the 7 before the start are in neither sum.
    const struct {
        uint64_t options;
        double sum;
    } cases[] = {{QSQueryOptionNone, 50 + 20 + 40}, {QSQueryOptionStrictStartDate, 20 + 40}};
    for (const auto& c : cases) {
        auto collection = QSRunCollection(store, QSQuantityTypeIdentifierStepCount, QSStatisticsOptionCumulativeSum,
            day, QSDays(1), calendar, QSQuery::predicateForSamplesWithStartDate(day, BSDate(end), c.options));
        ASSERT_TRUE(collection);
        ASSERT_EQ(collection->_allIntervals().size(), 1u);
        EXPECT_NEAR(QSSumValue(collection->_allIntervals().front()), c.sum, 1e-9) << "options " << c.options;
    }
}

// Without the start-date index the rows come in another order (by end date or as saved); the
// sums must not change.
TEST_F(QSStatisticsTest, CumulativeSumsHoldWhateverOrderTheRowsComeIn)
{
    // The same hourly sums are asked for twice, with the index in place and after it has been
    // dropped, and must equal one list of expected values.
    const BSCalendar calendar = QSCalendarInZone("UTC");
    const BSDate day = QSLocalDate(calendar, 2026, 4, 2);
    const double t = day.timeIntervalSinceReferenceDate();
    // Saved latest first, and one long sample that ends after the short ones it started before.
    std::vector<QSObjectRef> samples;
    // Nine samples of 100 steps for the hours 9 down to 1, so the order saved is the reverse of
    // the order of start dates.
    for (int hour = 9; hour >= 1; --hour) {
        samples.push_back(QSTestQuantitySample(
            QSQuantityTypeIdentifierStepCount, 100, "count", t + hour * 3600, t + hour * 3600 + 3600));
    }
    // Starts before all the others and is saved last; its 1000 steps over ten hours add 100 to
    // each of the hours 0 to 9.
    samples.push_back(QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1000, "count", t, t + 10 * 3600));
    ASSERT_EQ(QSTestSave(store, samples), nullptr);
    // A failed query yields an empty list, which the check of the size then reports.
    const auto hourlySums = [&] {
        BSDateComponents hour;
        hour.setHour(1);
        auto collection = QSRunCollection(store, QSQuantityTypeIdentifierStepCount, QSStatisticsOptionCumulativeSum,
            day, hour, calendar, QSQuery::predicateForSamplesWithStartDate(day, day + 86400, QSQueryOptionNone));
        std::vector<double> sums;
        if (collection) {
            // All intervals, including the empty ones, so that position i is hour i.
            for (const auto& statistics : collection->_allIntervals()) {
                sums.push_back(QSSumValue(statistics));
            }
        }
        return sums;
    };
    std::vector<double> expected(24, 0.0); // a day of hours, the last 14 empty
    // Hours 1 to 9 hold a short sample's 100 and the long one's share of 100. Both come from the
    // same source, so the overlap is added and not counted once. Hour 0 has the long sample alone
    // and is corrected on the next line.
    std::fill(expected.begin(), expected.begin() + 10, 200);
    expected[0] = 100;
    const auto check = [&](const std::vector<double>& sums, const char* what) {
        ASSERT_EQ(sums.size(), expected.size()) << what;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(sums[i], expected[i], 1e-9) << what << ", hour " << i;
        }
    };
    check(hourlySums(), "with the start-date index");
    {
        BSErrorRef error;
        // Opens the store's own database file a second time, while the store stays open. The block
        // drops this connection again before the sums are asked for.
        auto connection = JMDatabaseConnection::open(
            (profile.path() / "rirerizb_secure.sqlite").string(), JMDatabaseConnection::OpenReadWrite, &error);
        ASSERT_TRUE(connection);
        ASSERT_TRUE(connection->executeSQL("DROP INDEX samples_type_start;", &error));
    }
    check(hourlySums(), "without it");
}

// A collection query goes on after its first results and reports samples saved later through the
// update handler. The test goes through that in order: execute, wait for the first results, save,
// wait for the update, stop.
TEST_F(QSStatisticsTest, RunningCollectionHearsOfNewSamples)
{
    const BSCalendar calendar = QSCalendarInZone("UTC");
    auto query = std::make_shared<QSStatisticsCollectionQuery>(
        QSTestType(QSQuantityTypeIdentifierStepCount), nullptr, QSStatisticsOptionCumulativeSum, BSDate(0), QSDays(1));
    query->_setCalendar(calendar);
    QSTestWaiter waiter;
    bool initial = false;
    // No sum of steps is negative, so -1 means that no update has come yet.
    double updatedSum = -1;
    query->setInitialResultsHandler(
        [&](const auto&, const auto&, const auto&) { waiter.update([&] { initial = true; }); });
    query->setStatisticsUpdateHandler(
        [&](const auto&, const auto&, const std::optional<QSStatisticsCollection>& collection, const auto&) {
            waiter.update([&] {
                // Updates without data are passed over; front() needs at least one interval.
                if (collection && !collection->statistics().empty()) {
                    updatedSum = QSSumValue(collection->statistics().front());
                }
            });
        });
    store.executeQuery(query);
    // Saving only after the first results makes sure that the sample arrives as an update; saved
    // earlier, it could already be part of those results.
    ASSERT_TRUE(waiter.waitUntil([&] { return initial; }));
    ASSERT_EQ(
        QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 42, "count", 100, 200)}), nullptr);
    EXPECT_TRUE(waiter.waitUntil([&] { return updatedSum == 42; }));
    // The handlers refer to locals of this test, so the query is stopped before they go out of
    // scope.
    store.stopQuery(query);
}

namespace {

// A saved sample, to compute its statistics by hand.
struct QSTestDiscreteSample {
    const char* identifier;
    // In terms of `unit`, which may differ from the type's canonical unit; the conversion happens
    // when the statistics are computed by hand.
    double value;
    const char* unit;
    double start;
    double end;
    bool fromWatch;
};

// Each interval's count, minimum, maximum and mean of the samples in the simplest way: a sample
// counts in the interval holding its start (the first one if it starts earlier and ends after its
// start), one at the very end only without duration (or when the intervals are a single instant);
// values in the type's canonical unit, added in start-date order (ties in the order saved).
// Counts, minimums and maximums are exact; averages too unless `averageTolerance` (relative)
// allows for sums added in another order.
void QSExpectStatisticsComputedByHand(const std::vector<QSStatistics>& intervals,
    const std::vector<QSTestDiscreteSample>& saved, const char* identifier,
    const std::function<bool(const QSTestDiscreteSample&)>& matches, uint64_t options, const std::string& what,
    double averageTolerance = 0)
{
    // The range is read from the first and last interval below, which needs at least one.
    ASSERT_FALSE(intervals.empty()) << what;
    const QSUnit canonical = QSTestType(identifier)->canonicalUnit();
    std::vector<QSTestDiscreteSample> samples;
    for (const auto& sample : saved) {
        if (std::string(sample.identifier) == identifier && matches(sample)) {
            samples.push_back(sample);
        }
    }
    // Stable, so samples with the same start stay in the order saved. The order matters because
    // floating-point sums depend on it, and without a tolerance the average must match to the last
    // bit.
    std::stable_sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    const double rangeStart = intervals.front().startDate().timeIntervalSinceReferenceDate();
    const double rangeEnd = intervals.back().endDate().timeIntervalSinceReferenceDate();
    for (size_t i = 0; i < intervals.size(); ++i) {
        const double from = intervals[i].startDate().timeIntervalSinceReferenceDate();
        const double to = intervals[i].endDate().timeIntervalSinceReferenceDate();
        const bool last = i + 1 == intervals.size();
        uint64_t count = 0;
        double sum = 0;
        double minimum = 0;
        double maximum = 0;
        for (const auto& sample : samples) {
            // The range is what the returned intervals span. A sample that began earlier and ended
            // by the range's start is out; an instant exactly at the start passes, because it does
            // not begin earlier.
            if ((sample.start < rangeStart && sample.end <= rangeStart) || sample.start > rangeEnd) {
                continue;
            }
            // A sample that reaches into the range is placed at its start and so falls into the
            // first interval; a discrete sample counts whole in one interval and is not divided.
            const double at = std::max(sample.start, rangeStart);
            // Intervals exclude their end, so the last one needs a rule of its own for it. When
            // the range is a single instant, `from` equals `to` and the usual test cannot hold;
            // then this rule alone decides, and samples with a duration count too.
            const bool atEnd = at == rangeEnd && (sample.end == sample.start || rangeStart == rangeEnd);
            if (!((at >= from && at < to) || (last && atEnd))) {
                continue;
            }
            const double value
                = QSQuantity(QSUnit::unitFromString(sample.unit), sample.value).doubleValueForUnit(canonical);
            // The first sample sets both extremes, so the starting zeros do not take part.
            minimum = count == 0 ? value : std::min(minimum, value);
            maximum = count == 0 ? value : std::max(maximum, value);
            sum += value;
            ++count;
        }
        const std::string where = what + ", interval " + std::to_string(i);
        const QSStatistics& statistics = intervals[i];
        EXPECT_EQ(statistics._sampleCount(), count) << where;
        const auto expect = [&](const std::optional<QSQuantity>& quantity, uint64_t option, double expected,
                                const char* name, double tolerance) {
            // A value must be absent when it was not asked for or the interval is empty, and not
            // appear as zero.
            if (count == 0 || !(options & option)) {
                EXPECT_FALSE(quantity) << where << " " << name;
                return;
            }
            ASSERT_TRUE(quantity) << where << " " << name;
            EXPECT_EQ(quantity->unit().unitString(), canonical.unitString()) << where << " " << name;
            if (tolerance == 0) {
                EXPECT_EQ(quantity->_rawValue(), expected) << where << " " << name; // exactly, not nearly
            } else {
                EXPECT_NEAR(quantity->_rawValue(), expected, std::abs(expected) * tolerance) << where << " " << name;
            }
        };
        // With no samples this divides zero by zero, but the lambda returns on a count of 0 before
        // it looks at the expected value.
        expect(statistics.averageQuantity(), QSStatisticsOptionDiscreteAverage, sum / static_cast<double>(count),
            "average", averageTolerance);
        expect(statistics.minimumQuantity(), QSStatisticsOptionDiscreteMin, minimum, "minimum", 0);
        expect(statistics.maximumQuantity(), QSStatisticsOptionDiscreteMax, maximum, "maximum", 0);
        // None of the callers asks for a sum, so none may be handed out.
        EXPECT_FALSE(statistics.sumQuantity()) << where;
    }
}

} // namespace

// Compares the store with a plain loop over a list chosen for its edges: samples that end at,
// reach across or lie on the borders of days and of the week, a day of 23 hours and an empty day.
// The averages have to match exactly here.
TEST_F(QSStatisticsTest, DiscreteStatisticsMatchAComputationByHand)
{
    const BSCalendar calendar = QSCalendarInZone("America/New_York");
    const BSDate weekStart = QSLocalDate(calendar, 2026, 3, 5); // the clocks go forward on 8 March
    const BSDate weekEnd = QSLocalDate(calendar, 2026, 3, 12);
    // Hours are elapsed time since local midnight, not the time on the clock. On 8 March 3.5 means
    // 4:30, because the clock skips an hour, and 22.75 is a quarter of an hour before the day
    // ends.
    const auto local = [&](int64_t day, double hours) {
        return QSLocalDate(calendar, 2026, 3, day).timeIntervalSinceReferenceDate() + hours * 3600;
    };
    const char* heart = QSQuantityTypeIdentifierHeartRate;
    const char* temperature = QSQuantityTypeIdentifierBodyTemperature;
    // Values that are not whole in the canonical unit, so the order of adding shows; 9 March has
    // no samples.
    const std::vector<QSTestDiscreteSample> saved = {
        {heart, 61.3, "count/min", local(4, 20), local(4, 21), false}, // ends before the week
        {heart, 77.7, "count/min", local(4, 23.6), local(4, 23.9), true}, // ends just before it
        {heart, 1.17, "count/s", local(4, 23), local(5, 0), false}, // ends at the week's start
        {heart, 88.1, "count/min", local(4, 23.5), local(5, 1), true}, // reaches into the week
        {heart, 72.7, "count/min", local(5, 0), local(5, 0), false}, // on the first boundary
        {heart, 1.31, "count/s", local(5, 8), local(5, 8), false},
        {heart, 64.9, "count/min", local(5, 8), local(5, 8), true}, // same instant, other source
        {heart, 97.3, "count/min", local(5, 23.999), local(6, 0.5), true},
        {heart, 58.2, "count/min", local(6, 0), local(6, 0), false}, // on a boundary
        {heart, 0.97, "count/s", local(7, 12), local(7, 12.25), true},
        {heart, 70.1, "count/min", local(8, 1.5), local(8, 1.5), false}, // the 23-hour day
        {heart, 101.7, "count/min", local(8, 3.5), local(8, 3.5), true},
        {heart, 66.6, "count/min", local(8, 22.75), local(8, 22.75), false},
        {heart, 1.05, "count/s", local(10, 6), local(10, 6), false},
        {heart, 80.8, "count/min", local(11, 23.5), local(12, 0), true}, // ends at the week's end
        {heart, 75.5, "count/min", local(12, 0), local(12, 0), false}, // at the week's end
        {heart, 69.4, "count/min", local(12, 0), local(12, 1), true}, // starts at the week's end
        {temperature, 98.7, "degF", local(5, 7), local(5, 7), false},
        {temperature, 99.5, "degF", local(5, 19), local(5, 19), true},
        {temperature, 36.9, "degC", local(8, 7), local(8, 7), false},
        {temperature, 310.25, "K", local(11, 7), local(11, 7), true},
    };
    const QSSource phone("Phone", "com.example.phone");
    const QSSource watch("Watch", "com.example.watch");
    // Saved one by one in the table's order, so ties at an instant keep that order.
    for (const auto& sample : saved) {
        // Set anew for every sample, because it decides which source the next save is recorded
        // under.
        store._setSource(sample.fromWatch ? watch : phone);
        ASSERT_EQ(QSTestSave(store,
                      {QSTestQuantitySample(sample.identifier, sample.value, sample.unit, sample.start, sample.end)}),
            nullptr);
    }

    const uint64_t all
        = QSStatisticsOptionDiscreteAverage | QSStatisticsOptionDiscreteMin | QSStatisticsOptionDiscreteMax;
    // The same condition as the date-range predicate without options, written out for the list.
    // The second half of the bracket lets in an instant exactly at the week's start, such as 72.7,
    // while 1.17 per second, which ends there after an hour, stays out.
    const auto inWeek = [&](const QSTestDiscreteSample& sample) {
        const double start = weekStart.timeIntervalSinceReferenceDate();
        return (sample.end > start || sample.start >= start) && sample.start < weekEnd.timeIntervalSinceReferenceDate();
    };
    BSDateComponents sixHours;
    sixHours.setHour(6);
    // `predicate` and `matches` must say the same thing, one for the store and one for the
    // computation by hand. Change them together, or a case fails although the store is right.
    struct Case {
        const char* what;
        const char* identifier;
        uint64_t options;
        BSDateComponents interval;
        QSPredicateRef predicate;
        std::function<bool(const QSTestDiscreteSample&)> matches;
    };
    const Case cases[] = {
        {"days of the week", heart, all, QSDays(1),
            QSQuery::predicateForSamplesWithStartDate(weekStart, weekEnd, QSQueryOptionNone), inWeek},
        {"minimum alone", heart, QSStatisticsOptionDiscreteMin, QSDays(1),
            QSQuery::predicateForSamplesWithStartDate(weekStart, weekEnd, QSQueryOptionNone), inWeek},
        {"the watch's days", heart, QSStatisticsOptionDiscreteAverage | QSStatisticsOptionDiscreteMax, QSDays(1),
            QSPredicate::andPredicateWithSubpredicates(
                {QSQuery::predicateForSamplesWithStartDate(weekStart, weekEnd, QSQueryOptionNone),
                    QSQuery::predicateForObjectsFromSource(watch)}),
            [&](const QSTestDiscreteSample& sample) { return sample.fromWatch && inWeek(sample); }},
        {"six hours over all samples", heart, all, sixHours, nullptr, [](const QSTestDiscreteSample&) { return true; }},
        {"temperature saved in other units", temperature, all, QSDays(1),
            QSQuery::predicateForSamplesWithStartDate(weekStart, weekEnd, QSQueryOptionNone), inWeek},
    };
    for (const Case& c : cases) {
        BSErrorRef error;
        auto collection
            = QSRunCollection(store, c.identifier, c.options, weekStart, c.interval, calendar, c.predicate, &error);
        ASSERT_TRUE(collection) << c.what << ": " << (error ? error->description() : "");
        // The range is taken from the intervals that came back, so this also works for the case
        // without a predicate, whose samples begin before the week.
        QSExpectStatisticsComputedByHand(
            collection->_allIntervals(), saved, c.identifier, c.matches, c.options, c.what);
    }
    const auto week = QSRunCollection(store, heart, all, weekStart, QSDays(1), calendar, cases[0].predicate);
    ASSERT_TRUE(week);
    // Seven intervals although one day is empty; it keeps its place, so index 3 is 8 March and
    // index 4 is 9 March.
    ASSERT_EQ(week->_allIntervals().size(), 7u);
    EXPECT_EQ(week->_allIntervals()[3].endDate() - week->_allIntervals()[3].startDate(), 23 * 3600.0); // 8 March
    EXPECT_EQ(week->_allIntervals()[4]._sampleCount(), 0u); // 9 March

    // One interval: a sample at its very end counts only without duration; a single instant
    // takes every sample that covers it.
    const auto any = [](const QSTestDiscreteSample&) { return true; };
    // No predicate here: the interval does the selecting, and the computation by hand takes its
    // limits from the result. In "the week" the instant 75.5 at the very end counts, and 69.4,
    // which starts there and lasts an hour, does not. For the instant of midnight on 12 March both
    // count, while 80.8, which ends then, does not.
    const struct {
        const char* what;
        BSDateInterval interval;
    } single[] = {
        {"the week", BSDateInterval(weekStart, weekEnd - weekStart)},
        {"up to the instant at 8:00 on 5 March",
            BSDateInterval(weekStart, local(5, 8) - weekStart.timeIntervalSinceReferenceDate())},
        {"the instant of 8:00 on 5 March", BSDateInterval(BSDate(local(5, 8)), 0)},
        {"the instant of midnight on 12 March", BSDateInterval(weekEnd, 0)},
    };
    for (const auto& s : single) {
        auto result = QSRunStatistics(store, heart, all, s.interval);
        ASSERT_TRUE(result.statistics) << s.what;
        QSExpectStatisticsComputedByHand({*result.statistics}, saved, heart, any, all, s.what);
    }
}

namespace {

// Shared by the helper that saves the readings and by the predicates that ask for one source, so
// both mean the same bundle identifiers.
const QSSource QSTestPhone("Phone", "com.example.phone");
const QSSource QSTestWatch("Watch", "com.example.watch");

// Heart-rate readings over [from, to) and an hour either side: one every seven minutes (some
// lasting five minutes, every fifth from the watch), values that are not whole, and readings on,
// just before and across every quarter-hour edge of each local hour, plus one ending exactly
// at `from`, one reaching into it and two at `to`.
std::vector<QSTestDiscreteSample> QSReadingsBetween(double from, double to)
{
    // `k` runs on through both loops and drives values, durations and sources by remainders, so
    // the readings are varied but the same on every run.
    const char* heart = QSQuantityTypeIdentifierHeartRate;
    std::vector<QSTestDiscreteSample> readings;
    int k = 0;
    for (double at = from - 3600; at < to + 3600; at += 420, ++k) {
        // The values go from 60 to 74.8 in steps of 0.37. Every third reading lasts 300 seconds,
        // less than the 420 to the next one, so these do not overlap each other.
        readings.push_back({heart, 60 + (k % 41) * 0.37, "count/min", at, at + (k % 3 == 0 ? 300 : 0), k % 5 == 0});
    }
    // The first edge is the lowest multiple of 900 that is not below from - 1800. Edges are
    // counted from the reference date and not from `from`, as the buckets of the summaries are.
    for (double edge = std::ceil((from - 1800) / 900) * 900; edge < to + 1800; edge += 900, ++k) {
        const double value = 40.3 + (k % 23) * 1.13;
        readings.push_back({heart, value, "count/min", edge, edge, k % 2 == 0});
        // The last representable moment before the edge, which still belongs to the earlier
        // bucket. Rounding in a division by the span could push it over the edge.
        readings.push_back({heart, value + 0.01, "count/min", std::nextafter(edge, -HUGE_VAL),
            std::nextafter(edge, -HUGE_VAL), false});
        // Starts a minute before the edge and ends a minute after it. Buckets go by the start, so
        // it belongs to the earlier one.
        readings.push_back({heart, value + 0.02, "count/min", edge - 60, edge + 60, true});
    }
    // The values of these four lie outside all others, which run from 40.3 to 74.8. A reading
    // wrongly counted at the start shows up as the minimum, and one wrongly counted at the end as
    // the maximum.
    readings.push_back({heart, 31.7, "count/min", from - 600, from, false}); // ends at the start
    readings.push_back({heart, 33.9, "count/min", from - 100, from + 100, true}); // reaches into it
    readings.push_back({heart, 171.3, "count/min", to, to, false}); // an instant at the end
    readings.push_back({heart, 173.1, "count/min", to, to + 60, true}); // starts at the end
    return readings;
}

// Saves the phone's readings first, then the watch's, and answers them in that order (the order
// of their data IDs, which breaks ties of the start date).
std::vector<QSTestDiscreteSample> QSSaveReadings(
    QSHealthStore& store, const std::vector<QSTestDiscreteSample>& readings)
{
    std::vector<QSTestDiscreteSample> ordered;
    // Two passes over the list, one save for each source. The returned order is the order saved,
    // which the computation by hand needs for readings with the same start.
    for (bool watch : {false, true}) {
        std::vector<QSObjectRef> batch;
        for (const auto& reading : readings) {
            if (reading.fromWatch == watch) {
                batch.push_back(
                    QSTestQuantitySample(reading.identifier, reading.value, reading.unit, reading.start, reading.end));
                ordered.push_back(reading);
            }
        }
        store._setSource(watch ? QSTestWatch : QSTestPhone);
        // EXPECT and not ASSERT, because the function returns a value.
        EXPECT_EQ(QSTestSave(store, batch), nullptr);
    }
    return ordered;
}

// The list's version of a date range without options: overlapping [from, to), with an instant at
// `from` included. HUGE_VAL as `to` leaves the end open. The limits are captured by value, so the
// function can be kept after this call.
std::function<bool(const QSTestDiscreteSample&)> QSOverlapping(double from, double to)
{
    return [=](const QSTestDiscreteSample& sample) {
        return (sample.end > from || sample.start >= from) && sample.start < to;
    };
}

// The stored summaries beside a computation from the rows: the same buckets, counts, minimums
// and maximums, and sums up to the order of adding.
void QSExpectSummariesMatchTheRows(const std::filesystem::path& profile)
{
    // Reads the file through a connection of its own, independently of the store's code. Both
    // queries return their buckets in the same order, so they can be stepped through side by side.
    BSErrorRef error;
    auto connection = JMDatabaseConnection::open(
        (profile / "rirerizb_secure.sqlite").string(), JMDatabaseConnection::OpenReadOnly, &error);
    ASSERT_TRUE(connection) << (error ? error->description() : "");
    // The bucket by its definition (b * span <= start < (b + 1) * span), independent of the store's.
    ASSERT_EQ(sqlite3_create_function_v2(
                  connection->_handle(), "qs_test_bucket", 2, SQLITE_UTF8, nullptr,
                  [](sqlite3_context* context, int, sqlite3_value** arguments) {
                      const double start = sqlite3_value_double(arguments[0]);
                      const auto span = static_cast<double>(sqlite3_value_int64(arguments[1]));
                      // Starts at or below the right bucket and climbs while the next one still
                      // begins by `start`. For 1000 and a span of 900 the guess is 1 - 2 = -1,
                      // which rises to 1, as 1800 is past 1000. For -100 it goes from -2 to -1,
                      // where truncation alone would give 0.
                      auto bucket = static_cast<int64_t>(start / span) - 2;
                      while (static_cast<double>(bucket + 1) * span <= start) {
                          ++bucket;
                      }
                      sqlite3_result_int64(context, bucket);
                  },
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    // One row for each type, span, bucket and source. If the table is missing, preparing this
    // fails and the check below reports it.
    auto stored = connection->prepare(
        "SELECT data_type, span, bucket, source_id, count, sum, minimum, maximum FROM sample_summaries"
        " ORDER BY data_type, span, bucket, source_id;",
        &error);
    // The join with the two spans puts each row into one bucket of 900 and one of 3600 seconds.
    // The source comes from the objects table, and rows without a quantity are left out.
    auto computed = connection->prepare("SELECT s.data_type, p.span, qs_test_bucket(s.start_date, p.span) AS b, "
                                        "o.source_id, count(*), sum(s.quantity), min(s.quantity),"
                                        " max(s.quantity) FROM samples s JOIN objects o ON o.data_id = s.data_id JOIN "
                                        "(SELECT 900 AS span UNION ALL SELECT 3600) p"
                                        " WHERE s.quantity IS NOT NULL GROUP BY s.data_type, p.span, b, o.source_id "
                                        "ORDER BY s.data_type, p.span, b, o.source_id;",
        &error);
    ASSERT_TRUE(stored && computed) << (error ? error->description() : "");
    size_t rows = 0;
    while (true) {
        const bool more = stored->step();
        // Both must end at the same step, so a bucket missing from the table and a leftover one
        // without rows are both noticed.
        ASSERT_EQ(more, computed->step()) << "after " << rows << " buckets";
        if (!more) {
            break;
        }
        ++rows;
        // The columns that identify the bucket, and the count, compared as integers. A mismatch
        // stops the comparison, since the two would be out of step from there on.
        for (int column : {0, 1, 2, 3, 4}) {
            ASSERT_EQ(stored->columnInt64(column), computed->columnInt64(column))
                << "span " << computed->columnInt64(1) << " bucket " << computed->columnInt64(2);
        }
        // Sums may differ in the last digits with the order of adding; minimums and maximums do
        // not depend on the order and must be equal.
        EXPECT_NEAR(stored->columnDouble(5), computed->columnDouble(5), std::abs(computed->columnDouble(5)) * 1e-13);
        EXPECT_EQ(stored->columnDouble(6), computed->columnDouble(6));
        EXPECT_EQ(stored->columnDouble(7), computed->columnDouble(7));
    }
    // Two empty results would agree as well, so at least one bucket is required.
    EXPECT_GT(rows, 0u);
}

} // namespace

// Long ranges read whole hours and quarter hours from the summaries and the rows only at the edges; where
// the two meet (samples on, just before and across an edge, at a range's ends) the statistics
// are those of the rows: on daylight-saving days and in zones half or three quarters of an hour
// off.
TEST_F(QSStatisticsTest, SummariesAndRowsMeetAtBucketEdges)
{
    // For each zone the readings are saved into a new store and the summaries compared with the
    // rows first. Then five predicates and one plain interval are answered by the store and by
    // hand.
    const char* heart = QSQuantityTypeIdentifierHeartRate;
    const uint64_t all
        = QSStatisticsOptionDiscreteAverage | QSStatisticsOptionDiscreteMin | QSStatisticsOptionDiscreteMax;
    BSDateComponents hour;
    hour.setHour(1);
    // Midnight in Kolkata is 18:30 UTC and in Kathmandu 18:15, so days there begin inside a UTC
    // hour and cannot be put together from whole UTC hours alone.
    const struct {
        const char* zone;
        int64_t month;
        int64_t day; // the middle one of three days
    } zones[] = {
        {"America/New_York", 3, 8}, // 23 hours
        {"Europe/Berlin", 10, 25}, // 25 hours
        {"Asia/Kolkata", 6, 10},
        {"Asia/Kathmandu", 6, 10},
    };
    for (const auto& zone : zones) {
        // A directory and store for each zone, so the readings of one do not show up in the next.
        // The fixture's own store is not used.
        BSTestTemporaryDirectory directory("qs-summaries");
        QSHealthStore zoneStore(directory.path().string());
        const BSCalendar calendar = QSCalendarInZone(zone.zone);
        // All four dates come from the calendar, so the middle day gets its real length of 23, 24
        // or 25 hours.
        const BSDate first = QSLocalDate(calendar, 2026, zone.month, zone.day - 1);
        const BSDate middle = QSLocalDate(calendar, 2026, zone.month, zone.day);
        const BSDate next = QSLocalDate(calendar, 2026, zone.month, zone.day + 1);
        const BSDate end = QSLocalDate(calendar, 2026, zone.month, zone.day + 2);
        const double from = first.timeIntervalSinceReferenceDate();
        const double to = end.timeIntervalSinceReferenceDate();
        const auto saved = QSSaveReadings(zoneStore, QSReadingsBetween(from, to));
        QSExpectSummariesMatchTheRows(directory.path());

        const double middleStart = middle.timeIntervalSinceReferenceDate();
        const double middleEnd = next.timeIntervalSinceReferenceDate();
        struct Case {
            std::string what;
            BSDate anchor;
            BSDateComponents interval;
            QSPredicateRef predicate;
            std::function<bool(const QSTestDiscreteSample&)> matches;
        };
        const Case cases[] = {
            {"three days", first, QSDays(1), QSQuery::predicateForSamplesWithStartDate(first, end, QSQueryOptionNone),
                QSOverlapping(from, to)},
            {"the middle day's hours", middle, hour,
                QSQuery::predicateForSamplesWithStartDate(middle, next, QSQueryOptionStrictStartDate),
                [&](const QSTestDiscreteSample& sample) {
                    // Only the start counts with a strict start, so a reading that reaches across
                    // the first midnight is left out.
                    return sample.start >= middleStart && sample.start < middleEnd;
                }},
            {"a day and a half from noon", first, QSDays(1),
                QSPredicate::andPredicateWithSubpredicates({QSQuery::predicateForSamplesWithStartDate(
                                                                first, end, QSQueryOptionNone),
                    QSQuery::predicateForSamplesWithStartDate(middle - 12 * 3600.0, std::nullopt, QSQueryOptionNone)}),
                [&](const QSTestDiscreteSample& sample) {
                    // Both ranges must hold, so the later start decides: 12 hours before the
                    // middle day, which cuts the first day in the middle.
                    return QSOverlapping(from, to)(sample) && QSOverlapping(middleStart - 12 * 3600, HUGE_VAL)(sample);
                }},
            // Tested on their end dates or sources: the rows answer.
            {"ending in the middle day", first, QSDays(1),
                QSQuery::predicateForSamplesWithStartDate(middle, next, QSQueryOptionStrictEndDate),
                [&](const QSTestDiscreteSample& sample) {
                    // Goes by the end alone: a reading from a minute before midnight to a minute
                    // after it belongs to the middle day, while an instant exactly at its first
                    // midnight does not.
                    return sample.end > middleStart && sample.end <= middleEnd;
                }},
            {"the watch's days", first, QSDays(1),
                QSPredicate::andPredicateWithSubpredicates(
                    {QSQuery::predicateForSamplesWithStartDate(first, end, QSQueryOptionNone),
                        QSQuery::predicateForObjectsFromSource(QSTestWatch)}),
                [&](const QSTestDiscreteSample& sample) {
                    return sample.fromWatch && QSOverlapping(from, to)(sample);
                }},
        };
        for (const Case& c : cases) {
            const std::string what = std::string(zone.zone) + ", " + c.what;
            BSErrorRef error;
            auto collection
                = QSRunCollection(zoneStore, heart, all, c.anchor, c.interval, calendar, c.predicate, &error);
            ASSERT_TRUE(collection) << what << ": " << (error ? error->description() : "");
            // The averages get a relative tolerance, since sums put together from buckets are
            // added in another order than row by row. Counts, minimums and maximums must still be
            // equal.
            QSExpectStatisticsComputedByHand(collection->_allIntervals(), saved, heart, c.matches, all, what, 1e-12);
        }
        // The same three days as an interval. Unlike with the predicate, the instant of 171.3 at
        // the very end counts here and becomes the maximum.
        auto whole = QSRunStatistics(zoneStore, heart, all, BSDateInterval(first, end - first));
        ASSERT_TRUE(whole.statistics);
        QSExpectStatisticsComputedByHand(
            {*whole.statistics}, saved, heart, [](const auto&) { return true; }, all,
            std::string(zone.zone) + ", one interval", 1e-12);
    }
}

// Summaries follow deletions (of part of a quarter hour, of whole ones, of single samples), and
// the statistics read them only where they can answer: a bucket changed behind the store's back
// shows in a date range's statistics and not in a source's.
TEST_F(QSStatisticsTest, SummariesFollowDeletionsAndAnswerOnlyWhatTheyCan)
{
    // Goes through three stages on one store: delete readings and compare, recompute the days from
    // the shortened list, then alter a summary directly to see which queries read it.
    const char* heart = QSQuantityTypeIdentifierHeartRate;
    const uint64_t all
        = QSStatisticsOptionDiscreteAverage | QSStatisticsOptionDiscreteMin | QSStatisticsOptionDiscreteMax;
    const BSCalendar calendar = QSCalendarInZone("Asia/Kolkata");
    const BSDate first = QSLocalDate(calendar, 2026, 6, 9);
    const BSDate end = QSLocalDate(calendar, 2026, 6, 12);
    const double from = first.timeIntervalSinceReferenceDate();
    const double to = end.timeIntervalSinceReferenceDate();
    auto saved = QSSaveReadings(store, QSReadingsBetween(from, to));

    // Part of a quarter hour, three whole ones, and every reading of the watch on one edge.
    const double partFrom = from + 86400 + 100;
    // The third day's midnight, which lies on a quarter-hour edge; 2700 seconds are exactly three
    // quarter hours.
    const double wholeFrom = from + 2 * 86400;
    const struct {
        double start;
        double end;
        uint64_t options;
    } deletions[] = {{partFrom, partFrom + 500, QSQueryOptionStrictStartDate},
        {wholeFrom, wholeFrom + 2700, QSQueryOptionStrictStartDate}};
    for (const auto& d : deletions) {
        QSTestWaiter waiter;
        bool done = false;
        store.deleteObjectsOfType(QSTestType(heart),
            QSQuery::predicateForSamplesWithStartDate(BSDate(d.start), BSDate(d.end), d.options), QSDeletionOptionNone,
            [&](bool success, uint64_t, const BSErrorRef&) {
                EXPECT_TRUE(success);
                waiter.update([&] { done = true; });
            });
        ASSERT_TRUE(waiter.waitUntil([&] { return done; }));
        // Keeps the list in step with the store. With a strict start the deletion goes by the
        // start date, so the condition here looks at nothing else.
        std::erase_if(
            saved, [&](const QSTestDiscreteSample& sample) { return sample.start >= d.start && sample.start < d.end; });
    }
    // A quarter hour emptied by the deletion must have lost its summary as well, or the
    // side-by-side comparison finds a bucket without rows.
    QSExpectSummariesMatchTheRows(profile.path());

    const auto days = QSRunCollection(store, heart, all, first, QSDays(1), calendar,
        QSQuery::predicateForSamplesWithStartDate(first, end, QSQueryOptionNone));
    ASSERT_TRUE(days);
    QSExpectStatisticsComputedByHand(
        days->_allIntervals(), saved, heart, QSOverlapping(from, to), all, "after deletions", 1e-12);

    {
        BSErrorRef error;
        auto connection = JMDatabaseConnection::open(
            (profile.path() / "rirerizb_secure.sqlite").string(), JMDatabaseConnection::OpenReadWrite, &error);
        ASSERT_TRUE(connection);
        // Two hours into the second day, well away from the deleted readings. The quarter hour and
        // the hour holding this moment are both altered, so the change shows whichever span the
        // query reads.
        const double at = from + 86400 + 7200;
        ASSERT_TRUE(connection->executeSQL("UPDATE sample_summaries SET maximum = 1000 WHERE (span = 900 AND bucket = "
                + std::to_string(static_cast<int64_t>(std::floor(at / 900))) + ") OR (span = 3600 AND bucket = "
                + std::to_string(static_cast<int64_t>(std::floor(at / 3600))) + ");",
            &error));
    }
    const auto tampered = QSRunCollection(store, heart, QSStatisticsOptionDiscreteMax, first, QSDays(1), calendar,
        QSQuery::predicateForSamplesWithStartDate(first, end, QSQueryOptionNone));
    ASSERT_TRUE(tampered);
    // The readings stay below 200, so 1000 can only come from the altered summary: the day was
    // answered from it and not from the rows.
    EXPECT_EQ(tampered->_allIntervals()[1].maximumQuantity()->_rawValue(), 1000);
    // Phone or watch together match every reading, so the result should be that of the whole day.
    // Asking by source sends the query to the rows, which were not altered, and the maximum stays
    // below 1000.
    const auto bySource = QSRunCollection(store, heart, QSStatisticsOptionDiscreteMax, first, QSDays(1), calendar,
        QSPredicate::andPredicateWithSubpredicates(
            {QSQuery::predicateForSamplesWithStartDate(first, end, QSQueryOptionNone),
                QSPredicate::orPredicateWithSubpredicates({QSQuery::predicateForObjectsFromSource(QSTestPhone),
                    QSQuery::predicateForObjectsFromSource(QSTestWatch)})}));
    ASSERT_TRUE(bySource);
    EXPECT_LT(bySource->_allIntervals()[1].maximumQuantity()->_rawValue(), 1000);
}

// A profile written before the summaries gets them from its rows when it is opened.
TEST(QSStatisticsMigration, SummariesAreBuiltForAnExistingProfile)
{
    BSTestTemporaryDirectory directory("qs-summaries-migration");
    const char* heart = QSQuantityTypeIdentifierHeartRate;
    const BSCalendar calendar = QSCalendarInZone("Asia/Kathmandu");
    const BSDate first = QSLocalDate(calendar, 2026, 1, 5);
    const BSDate end = QSLocalDate(calendar, 2026, 1, 7);
    std::vector<QSTestDiscreteSample> saved;
    {
        // The block destroys this store before its file is changed, and what is opened later has
        // to read everything from disk.
        QSHealthStore older(directory.path().string());
        saved = QSSaveReadings(
            older, QSReadingsBetween(first.timeIntervalSinceReferenceDate(), end.timeIntervalSinceReferenceDate()));
    }
    {
        BSErrorRef error;
        auto connection = JMDatabaseConnection::open(
            (directory.path() / "rirerizb_secure.sqlite").string(), JMDatabaseConnection::OpenReadWrite, &error);
        ASSERT_TRUE(connection);
        // user_version is an integer that SQLite keeps in the file for the application's own use.
        // It is set back together with dropping the table, so that the file passes for one from
        // before the summaries.
        ASSERT_TRUE(connection->executeSQL("DROP TABLE sample_summaries; PRAGMA user_version = 10204;", &error))
            << error->description();
    }
    QSHealthStore reopened(directory.path().string());
    const uint64_t all
        = QSStatisticsOptionDiscreteAverage | QSStatisticsOptionDiscreteMin | QSStatisticsOptionDiscreteMax;
    const auto days = QSRunCollection(reopened, heart, all, first, QSDays(1), calendar,
        QSQuery::predicateForSamplesWithStartDate(first, end, QSQueryOptionNone));
    ASSERT_TRUE(days);
    QSExpectStatisticsComputedByHand(days->_allIntervals(), saved, heart,
        QSOverlapping(first.timeIntervalSinceReferenceDate(), end.timeIntervalSinceReferenceDate()), all, "migrated",
        1e-12);
    // Right statistics alone would not prove that the summaries were built, since rows can answer
    // too. This looks at the table itself.
    QSExpectSummariesMatchTheRows(directory.path());
}
