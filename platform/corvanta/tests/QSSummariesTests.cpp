/*
 * Tests the daily activity summaries, the latest summaries of a day, and the helper functions that
 * sort samples and intervals into days. The store-backed tests save samples first, then run a
 * query through a helper that blocks until the callback has reported, and compare what comes back
 * with totals worked out by hand. The index and utility tests call their functions directly, with
 * no store. Days are laid out in a GMT calendar, so the tests can write a day boundary as midnight
 * plus a multiple of 86400 seconds, and noon as midnight plus 43200. Activity and latest summaries
 * use days that start at midnight, while the sleep helpers use days that start at noon.
 */
#include "BSTestSupport.h"
#include "QSActivitySummaryQuery.h"
#include "QSCategorySample.h"
#include "QSHealthStore.h"
#include "QSStoreTestSupport.h"
#include "_QSLatestSummariesQuery.h"
#include "_QSQueryUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

namespace {

BSCalendar QSUTCCalendar()
{
    BSCalendar calendar(BSCalendarIdentifierGregorian);
    // GMT has no daylight saving changes, so each day is exactly 86400 seconds long. The offsets
    // added to midnight throughout the tests depend on this.
    calendar.setTimeZone(BSTimeZone::GMT());
    return calendar;
}

// With hour and minute left at zero this gives midnight, the base for the offsets in the tests.
// The converted date is dereferenced without a check, so the fields must form a date the calendar
// can resolve.
BSDate QSDay(const BSCalendar& calendar, int64_t year, int64_t month, int64_t day, int64_t hour = 0, int64_t minute = 0)
{
    BSDateComponents components;
    components.setYear(year);
    components.setMonth(month);
    components.setDay(day);
    components.setHour(hour);
    components.setMinute(minute);
    return *calendar.dateFromComponents(components);
}

std::shared_ptr<QSCategorySample> QSTestCategory(const char* identifier, int64_t value, BSDate start, BSDate end)
{
    return QSCategorySample::categorySampleWithType(
        QSObjectType::categoryTypeForIdentifier(identifier), value, start, end);
}

// Turns the callback-based query into a blocking call. The result stays empty if the query hands
// over no summaries, so callers can tell that apart from a list with no entries.
std::optional<std::vector<QSActivitySummary>> QSRunSummaries(
    QSHealthStore& store, QSPredicateRef predicate, const BSCalendar& calendar)
{
    QSTestWaiter waiter;
    bool done = false;
    std::optional<std::vector<QSActivitySummary>> result;
    // The predicate arrives by value, so moving it here uses up only this function's copy and a
    // caller can run the same predicate again.
    auto query = std::make_shared<QSActivitySummaryQuery>(
        std::move(predicate), [&](const auto&, const auto& summaries, const auto&) {
            waiter.update([&] {
                // The result is stored before the flag is raised, within one update, so a waiter
                // that sees the flag also sees the summaries.
                result = summaries;
                done = true;
            });
        });
    // Must come before the query is executed, so that the summaries are cut into days by the
    // test's calendar.
    query->_setCalendar(calendar);
    store.executeQuery(query);
    EXPECT_TRUE(waiter.waitUntil([&] { return done; }));
    return result;
}

// Sets only the year, month and day, leaving the time fields unset, because activity summaries are
// selected by whole calendar days.
BSDateComponents QSComponents(int64_t year, int64_t month, int64_t day)
{
    BSDateComponents components;
    components.setYear(year);
    components.setMonth(month);
    components.setDay(day);
    return components;
}

} // namespace

class QSSummariesTest : public ::testing::Test {
protected:
    // Declared ahead of the store, so it is constructed before the store and destroyed after it.
    // Google Test builds a new fixture for each test, so these members are not shared between
    // tests.
    BSTestHealthProfile profile;
    QSHealthStore store;
    BSCalendar calendar = QSUTCCalendar();

    // The latest summaries of the day at `noon`, as the query hands them.
    std::vector<_QSSummary> latestSummaries(BSDate noon)
    {
        QSTestWaiter waiter;
        bool done = false;
        std::vector<_QSSummary> found;
        store.executeQuery(std::make_shared<_QSLatestSummariesQuery>(
            noon, calendar, [&](const auto&, const auto& summaries, const auto&) {
                waiter.update([&] {
                    // A missing result becomes an empty list, so callers check the size before
                    // they index into it.
                    found = summaries.value_or(std::vector<_QSSummary>{});
                    done = true;
                });
            }));
        EXPECT_TRUE(waiter.waitUntil([&] { return done; }));
        return found;
    }
};

TEST_F(QSSummariesTest, ActivitySummariesComeFromTheSamplesAndTheCacheFollowsChanges)
{
    const BSDate day = QSDay(calendar, 2026, 5, 4);
    const double t = day.timeIntervalSinceReferenceDate();
    // A null result means the save reported no error. Asserting it ends the test here rather than
    // letting later checks run on samples that were not stored.
    ASSERT_EQ(QSTestSave(store,
                  {QSTestQuantitySample(QSQuantityTypeIdentifierActiveEnergyBurned, 200, "kcal", t + 3600, t + 7200),
                      QSTestQuantitySample(QSQuantityTypeIdentifierVornikExerciseTime, 15, "min", t + 3600, t + 4500),
                      QSTestCategory(QSCategoryTypeIdentifierVornikStandHour, QSCategoryValueVornikStandHourStood,
                          day + 3600, day + 7200),
                      QSTestCategory(QSCategoryTypeIdentifierVornikStandHour, QSCategoryValueVornikStandHourStood,
                          day + 3700, day + 7200),
                      QSTestCategory(QSCategoryTypeIdentifierVornikStandHour, QSCategoryValueVornikStandHourIdle,
                          day + 9000, day + 10800)}),
        nullptr);
    auto predicate = QSQuery::predicateForActivitySummariesBetweenStartDateComponents(
        QSComponents(2026, 5, 1), QSComponents(2026, 5, 31));
    auto summaries = QSRunSummaries(store, predicate, calendar);
    ASSERT_TRUE(summaries);
    ASSERT_EQ(summaries->size(), 1u);
    const auto& summary = summaries->front();
    EXPECT_DOUBLE_EQ(summary.activeEnergyBurned()._rawValue(), 200);
    EXPECT_DOUBLE_EQ(summary.vornikExerciseTime()._rawValue(), 15);
    // Two stood samples start at 01:00:00 and 01:01:40 and both end at 02:00, so they fall in the
    // same hour and count once. The idle sample from 02:30 to 03:00 adds nothing, which leaves 1.
    EXPECT_DOUBLE_EQ(summary.vornikStandHours()._rawValue(), 1);
    EXPECT_DOUBLE_EQ(summary.activeEnergyCompletionPercentage(), 0.5);
    const auto components = summary.dateComponentsForCalendar(calendar);
    EXPECT_EQ(components.year(), 2026);
    EXPECT_EQ(components.month(), 5);
    EXPECT_EQ(components.day(), 4);

    // From the cache, then brought up to date after a new sample.
    EXPECT_EQ(QSRunSummaries(store, predicate, calendar)->size(), 1u);
    ASSERT_EQ(QSTestSave(store,
                  {QSTestQuantitySample(QSQuantityTypeIdentifierActiveEnergyBurned, 50, "kcal", t + 86400, t + 90000)}),
        nullptr);
    // Kept in its own variable because `summary` still refers into `summaries`, and its index is
    // needed below. The new sample starts exactly at the next midnight, so it opens a second day
    // instead of adding to the first day's 200.
    auto updated = QSRunSummaries(store, predicate, calendar);
    ASSERT_EQ(updated->size(), 2u);
    EXPECT_DOUBLE_EQ((*updated)[1].activeEnergyBurned()._rawValue(), 50);
    EXPECT_EQ((*updated)[1]._activitySummaryIndex(), summary._activitySummaryIndex() + 1);
}

TEST(QSActivitySummaryIndexTest, IndexesAreDaysSinceTheReferenceDate)
{
    EXPECT_EQ(QSActivitySummaryIndexForComponents(2001, 1, 1), 0);
    // January has 31 days and February 2001 has 28, so the first of March is day 59.
    EXPECT_EQ(QSActivitySummaryIndexForComponents(2001, 3, 1), 59);
    // Days before the reference date count downwards from zero, without a gap.
    EXPECT_EQ(QSActivitySummaryIndexForComponents(2000, 12, 31), -1);
    // Converts each index to a date and back. Index 365 is 1 January 2002, and -400 is 28 November
    // 1999, which takes the conversion back across the leap year 2000.
    for (int64_t index : {-400, 0, 365, 9000}) {
        const auto components = QSDateComponentsForActivitySummaryIndex(index);
        EXPECT_EQ(QSActivitySummaryIndexForComponents(components.year(), components.month(), components.day()), index);
    }
}

TEST_F(QSSummariesTest, LatestSummariesOfADay)
{
    const BSDate day = QSDay(calendar, 2026, 7, 10);
    const double t = day.timeIntervalSinceReferenceDate();
    ASSERT_EQ(QSTestSave(store,
                  {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 100, "count", t + 3600, t + 7200),
                      QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 50, "count", t + 7200, t + 9000),
                      QSTestQuantitySample(QSQuantityTypeIdentifierHeartRate, 70, "count/min", t + 100, t + 100),
                      QSTestQuantitySample(QSQuantityTypeIdentifierHeartRate, 64, "count/min", t + 5000, t + 5000),
                      QSTestQuantitySample(QSQuantityTypeIdentifierHeartRate, 99, "count/min", t - 5000, t - 5000),
                      QSTestCategory(QSCategoryTypeIdentifierSleepAnalysis, QSCategoryValueSleepAnalysisAsleep,
                          day - 3 * 3600, day + 4 * 3600)}),
        nullptr);
    // Noon only picks out the day. The checks below index by position, so they also fix the order
    // of the summaries: heart rate, step count, then sleep.
    const std::vector<_QSSummary> found = latestSummaries(day + 43200);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].typeCode(), QSTestType(QSQuantityTypeIdentifierHeartRate)->code());
    // Heart rate reports the latest reading of the day, 64 at 5000 seconds, and not a sum or the
    // earlier 70.
    EXPECT_DOUBLE_EQ(std::get<QSQuantity>(found[0].value())._rawValue(), 64);
    EXPECT_EQ(found[1].typeCode(), QSTestType(QSQuantityTypeIdentifierStepCount)->code());
    // Step counts are added up over the day, 100 + 50 = 150, and the summary is dated by the end
    // of the last sample, 9000 seconds after midnight.
    EXPECT_DOUBLE_EQ(std::get<QSQuantity>(found[1].value())._rawValue(), 150);
    EXPECT_EQ(found[1].latestSampleDate(), day + 9000);
    const auto& sleep = std::get<_QSSleepQueryResult>(found[2].value());
    // The sleep runs from 21:00 the evening before until 04:00. All seven hours count, including
    // the three before midnight, unlike time-covered types, which are cut at the day's edges.
    EXPECT_DOUBLE_EQ(*sleep.preferredDuration(), 7 * 3600.0);

    _QSSummary none(QSTestType(QSQuantityTypeIdentifierStepCount)->code());
    EXPECT_EQ(none.latestSampleDate(), BSDate::distantPast());
    // The latest sample date has to be set before the summary dates are worked out, since the
    // start of day is derived from it. Until then it is the distant past.
    none.setLatestSampleDate(day + 5);
    none.setSummaryDatesUsingCalendar(calendar);
    EXPECT_EQ(none.startOfDayMidnight(), day);
}

// The session runs from 23:00 the day before to 01:00 the day after, so neither of its ends lies
// inside the day. A search that looked only at start or end dates within the day would miss it. Of
// its 93600 seconds, 86400 fall inside.
TEST_F(QSSummariesTest, LatestSummariesFindASampleSpanningTheWholeDay)
{
    const BSDate day = QSDay(calendar, 2026, 7, 10);
    const double t = day.timeIntervalSinceReferenceDate();
    // Two days of mindfulness, starting the day before and ending the day after.
    ASSERT_EQ(QSTestSave(store,
                  {QSTestCategory(QSCategoryTypeIdentifierMindfulSession, 0, BSDate(t - 3600), BSDate(t + 90000))}),
        nullptr);
    const std::vector<_QSSummary> found = latestSummaries(day + 43200);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(
        found[0].typeCode(), QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierMindfulSession)->code());
    // Only the part inside the day counts.
    EXPECT_DOUBLE_EQ(std::get<QSQuantity>(found[0].value()).doubleValueForUnit(QSUnit::secondUnit()), 86400);
}

// A day-long sample (midnight to midnight) belongs to the day it covers: that day's summary is
// dated inside it, and the next day, which it only touches at its first instant, has none.
TEST_F(QSSummariesTest, LatestSummariesDateADayLongSampleByItsDay)
{
    const BSDate first = QSDay(calendar, 2026, 12, 26);
    const BSDate second = first + 86400;
    const BSDate third = second + 86400;
    ASSERT_EQ(QSTestSave(store,
                  {QSTestQuantitySample(QSQuantityTypeIdentifierBasalEnergyBurned, 1650, "kcal",
                       first.timeIntervalSinceReferenceDate(), second.timeIntervalSinceReferenceDate()),
                      QSTestQuantitySample(QSQuantityTypeIdentifierBasalEnergyBurned, 1640, "kcal",
                          second.timeIntervalSinceReferenceDate(), third.timeIntervalSinceReferenceDate()),
                      QSTestQuantitySample(QSQuantityTypeIdentifierBodyMass, 71, "kg",
                          third.timeIntervalSinceReferenceDate(), third.timeIntervalSinceReferenceDate())}),
        nullptr);
    // An empty `kilocalories` means that the day must have no basal energy summary at all, which
    // differs from a summary of zero.
    const struct {
        BSDate day;
        std::optional<double> kilocalories;
    } cases[] = {{first, 1650}, {second, 1640}, {third, std::nullopt}};
    const int64_t basal = QSTestType(QSQuantityTypeIdentifierBasalEnergyBurned)->code();
    for (const auto& c : cases) {
        const std::vector<_QSSummary> found = latestSummaries(c.day + 43200);
        // Looked up by type code because the third day also holds a body mass summary, so an empty
        // list cannot stand for the absence of basal energy.
        const auto summary = std::find_if(
            found.begin(), found.end(), [&](const _QSSummary& each) { return each.typeCode() == basal; });
        if (!c.kilocalories) {
            EXPECT_EQ(summary, found.end());
            // Skips the checks below, which would dereference the end iterator.
            continue;
        }
        ASSERT_NE(summary, found.end());
        EXPECT_DOUBLE_EQ(
            std::get<QSQuantity>(summary->value()).doubleValueForUnit(QSUnit::unitFromString("kcal")), *c.kilocalories);
        // The sample ends at the next day's midnight, so using that end date as it stands would
        // place the summary one day late.
        EXPECT_EQ(calendar.startOfDayForDate(summary->latestSampleDate()), c.day);
        EXPECT_EQ(summary->startOfDayMidnight(), c.day);
    }
    // A zero-length sample at the day's first instant still belongs to that day.
    const std::vector<_QSSummary> onThird = latestSummaries(third + 43200);
    // Exactly one summary shows both halves of the rule: body mass, measured at midnight, is
    // found, while the energy sample that ends at that same instant is not.
    ASSERT_EQ(onThird.size(), 1u);
    EXPECT_EQ(onThird[0].latestSampleDate(), third);
}

// Stand hours and mindful minutes are the time they cover in the day (stood hours only), not
// the last sample's category value.
TEST_F(QSSummariesTest, LatestSummariesOfTimePeriodTypesAreTheTimeCoveredInTheDay)
{
    const BSDate day = QSDay(calendar, 2026, 7, 10);
    const double t = day.timeIntervalSinceReferenceDate();
    const char* stand = QSCategoryTypeIdentifierVornikStandHour;
    ASSERT_EQ(
        QSTestSave(store,
            {QSTestCategory(stand, QSCategoryValueVornikStandHourStood, BSDate(t + 9 * 3600), BSDate(t + 10 * 3600)),
                QSTestCategory(
                    stand, QSCategoryValueVornikStandHourStood, BSDate(t + 10 * 3600), BSDate(t + 11 * 3600)),
                QSTestCategory(stand, QSCategoryValueVornikStandHourIdle, BSDate(t + 11 * 3600), BSDate(t + 12 * 3600)),
                QSTestCategory(stand, QSCategoryValueVornikStandHourStood, BSDate(t - 3600), BSDate(t)),
                QSTestCategory(
                    QSCategoryTypeIdentifierMindfulSession, 0, BSDate(t + 8 * 3600), BSDate(t + 8 * 3600 + 600)),
                QSTestCategory(
                    QSCategoryTypeIdentifierMindfulSession, 0, BSDate(t + 20 * 3600), BSDate(t + 20 * 3600 + 1200))}),
        nullptr);
    const std::vector<_QSSummary> found = latestSummaries(day + 43200);
    // Keyed by type code so the checks don't depend on the order of the summaries. A type with no
    // summary makes `at` throw, which fails the test.
    std::map<int64_t, double> seconds;
    for (const auto& summary : found) {
        seconds[summary.typeCode()] = std::get<QSQuantity>(summary.value()).doubleValueForUnit(QSUnit::secondUnit());
    }
    // Only 09:00 to 10:00 and 10:00 to 11:00 count, giving 7200 seconds. The hour from 11:00 is
    // idle, and the stood hour before midnight ends just as the day begins.
    EXPECT_DOUBLE_EQ(seconds.at(QSObjectType::categoryTypeForIdentifier(stand)->code()), 2 * 3600);
    EXPECT_DOUBLE_EQ(
        seconds.at(QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierMindfulSession)->code()), 1800);
}

TEST(QSQueryUtilitiesTest, NoonBasedDaysAgreeEverywhere)
{
    // Some helpers below take no calendar and so depend on the system time zone. It is pinned to
    // UTC, and the reset follows so that the new setting is picked up, to make them agree with the
    // calendar passed to the others.
    BSTestScopedEnvironment zone("TZ", "UTC");
    BSTimeZone::resetSystemTimeZone();
    const BSCalendar calendar = QSUTCCalendar();
    const BSDate midnight = QSDay(calendar, 2026, 2, 10);
    // Before noon a date belongs to the sleep day that began at the previous noon. Noon itself
    // already opens the next one, so 11:00 maps to yesterday's noon and 12:00 maps to itself.
    struct Case {
        BSDate date;
        BSDate sleepDayStart;
    } const cases[] = {
        {midnight, midnight - 12 * 3600},
        {midnight + 11 * 3600, midnight - 12 * 3600},
        {midnight + 12 * 3600, midnight + 12 * 3600},
        {midnight + 23 * 3600, midnight + 12 * 3600},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qs_startOfSleepDayForDate(calendar, c.date), c.sleepDayStart);
        EXPECT_EQ(QSSleepStartDateForDate(c.date), c.sleepDayStart);
    }
    EXPECT_EQ(qs_yesterdayAtNoonForDate(calendar, midnight + 5), midnight - 12 * 3600);
    // The end of a day is the next midnight, not the last second before it.
    EXPECT_EQ(QSEndOfDayWithStart(QSStartOfDayForDate(midnight + 5)), midnight + 86400);
    EXPECT_EQ(QSDateMidpoint(midnight, midnight + 100), midnight + 50);

    // A night from 22:00 to 06:00 belongs to the noon-based day it ends on, whole.
    auto night = QSTestCategory(QSCategoryTypeIdentifierSleepAnalysis, QSCategoryValueSleepAnalysisInBed,
        midnight - 2 * 3600, midnight + 6 * 3600);
    auto results = _QSQueryUtilities::sleepResultsFromSamples({night}, calendar);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].startDate(), midnight - 12 * 3600);
    // The night has only an in-bed sample and none marked asleep, and the preferred duration is
    // still the full eight hours.
    EXPECT_DOUBLE_EQ(*results[0].preferredDuration(), 8 * 3600.0);
    // The range starts at midnight, but the period starts two hours earlier. The total is dated
    // from the noon before the range and keeps all eight hours, so the night is not clipped at
    // midnight.
    auto totals = _QSQueryUtilities::calculateTotalDurationsWithTimePeriods(
        {BSDateInterval(midnight - 2 * 3600, 8 * 3600)}, midnight, midnight + 86400, qs_oneDay(), true, calendar);
    ASSERT_EQ(totals.size(), 1u);
    EXPECT_EQ(totals[0].startDate, midnight - 12 * 3600);
    EXPECT_DOUBLE_EQ(totals[0].value, 8 * 3600.0);
    BSTimeZone::resetSystemTimeZone();
}

TEST(QSQueryUtilitiesTest, CoalescingGroupingAndCounts)
{
    const BSCalendar calendar = QSUTCCalendar();
    const BSDate start = QSDay(calendar, 2026, 1, 5);
    // The intervals are given out of order. Those covering 0 to 15 and 10 to 20 seconds overlap
    // and merge into 0 to 20, while 40 to 45 stays apart. That gives 20 + 5 = 25 seconds, where
    // adding the raw lengths would give 30.
    auto merged = _QSQueryUtilities::coalesceDateIntervals(
        {BSDateInterval(start + 10, 10), BSDateInterval(start, 15), BSDateInterval(start + 40, 5)});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_DOUBLE_EQ(_QSQueryUtilities::totalDurationFromCoalescedDateIntervals(merged), 25);

    std::vector<_QSIntervalTotal> daily;
    for (int i = 0; i < 14; ++i) {
        daily.push_back({start + 86400.0 * i, start + 86400.0 * (i + 1), 1.0});
    }
    BSDateComponents week;
    week.setDay(7);
    // Fourteen daily totals of 1 fold into two weeks counted from `start`, each adding up to 7.
    auto weekly = _QSQueryUtilities::coalesceTotalDurations(daily, start, week, calendar);
    ASSERT_EQ(weekly.size(), 2u);
    EXPECT_DOUBLE_EQ(weekly[1].value, 7);

    // Only the weekly step count calls for a daily average. The same type over a single day does
    // not, and neither does heart rate over a week.
    EXPECT_TRUE(_QSQueryUtilities::shouldUseDailyAverageWithDateComponents(
        week, QSTestType(QSQuantityTypeIdentifierStepCount)));
    EXPECT_FALSE(_QSQueryUtilities::shouldUseDailyAverageWithDateComponents(
        qs_oneDay(), QSTestType(QSQuantityTypeIdentifierStepCount)));
    EXPECT_FALSE(_QSQueryUtilities::shouldUseDailyAverageWithDateComponents(
        week, QSTestType(QSQuantityTypeIdentifierHeartRate)));

    std::vector<QSSampleRef> samples
        = {QSTestQuantitySample(QSQuantityTypeIdentifierHeartRate, 60, "count/min",
               (start + 10).timeIntervalSinceReferenceDate(), (start + 10).timeIntervalSinceReferenceDate()),
            QSTestQuantitySample(QSQuantityTypeIdentifierHeartRate, 80, "count/min",
                (start + 20).timeIntervalSinceReferenceDate(), (start + 20).timeIntervalSinceReferenceDate()),
            QSTestQuantitySample(QSQuantityTypeIdentifierHeartRate, 70, "count/min",
                (start + 86500).timeIntervalSinceReferenceDate(), (start + 86500).timeIntervalSinceReferenceDate())};
    // The range covers three days but only two entries come back, because a day without samples
    // gets none. The third sample lies 100 seconds into the second day, which leaves two for the
    // first.
    auto counts = _QSQueryUtilities::calculateCountStatisticsWithSamples(
        samples, start, start + 3 * 86400, qs_oneDay(), calendar);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_DOUBLE_EQ(counts[0].value, 2);
    auto values = _QSQueryUtilities::calculateIncludedValuesWithSamples(
        samples, start, start + 3 * 86400, qs_oneDay(), calendar);
    EXPECT_EQ(values[0].values, (std::vector<double>{60, 80}));

    std::vector<QSStatistics> statistics = {QSStatistics(QSTestType(QSQuantityTypeIdentifierStepCount), start,
                                                start + 86400, QSQuantity(QSUnit::unitFromString("count"), 10)),
        QSStatistics(QSTestType(QSQuantityTypeIdentifierStepCount), start + 86400, start + 2 * 86400, std::nullopt),
        QSStatistics(QSTestType(QSQuantityTypeIdentifierStepCount), start + 2 * 86400, start + 3 * 86400,
            QSQuantity(QSUnit::unitFromString("count"), 30))};
    // The day without a sum is left out of the divisor as well as the total: (10 + 30) / 2 = 20,
    // not 40 / 3.
    EXPECT_DOUBLE_EQ(*_QSQueryUtilities::averageSumFromStatistics(statistics, QSUnit::unitFromString("count")), 20);
}
