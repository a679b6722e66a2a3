/*
 * Runs the chart providers of several data units against a test store and compares their points,
 * series and secondary values with results worked out by hand. A test saves samples and calls
 * loaded(), which makes the provider for a data unit and scope and runs the main loop until its
 * points are there. points() and text() then turn the results into short strings that are easy to
 * compare. The expected days and hours rest on the fixture's UTC zone and its clock at 10 March
 * 2026, 15:00, except in the daylight saving test, which sets its own.
 */
#include "KZChartPointDictionary.h"
#include "KZChartPointNumeric.h"
#include "KZChartProviderTestSupport.h"
#include "KZControllerManager.h"
#include "KZDailySleepSeriesChartPoint.h"
#include "KZFormatting.h"
#include "KZGenericDataProviderSecondaryValue.h"
#include "KZLineSeries.h"
#include "KZMinMaxSeries.h"
#include "KZProviderTestSupport.h"
#include "KZShellBundle.h"
#include "QSCategorySample.h"
#include "QSCorrelation.h"
#include "QSMetadata.h"
#include "QSQuantitySample.h"
#include "QSSource.h"
#include "QSUnitController.h"
#include "TKView.h"
#include "src/_KZPortraitBloodPressureDataProviderSecondaryValue.h"
#include "src/_KZPortraitChartDataProviderMinMaxSecondaryValue.h"

namespace {

// Identifiers handed unchanged to the data unit controller. They have to match the units it knows,
// since each one decides which options, and so which provider class, a test gets.
constexpr int64_t kSteps = 7;
constexpr int64_t kHeartRate = 6;
constexpr int64_t kBloodPressure = 13;
constexpr int64_t kSleep = 58;
constexpr int64_t kMindful = 90;
constexpr int64_t kOvulation = 78;
constexpr int64_t kStandHour = 75;

class KZChartProvidersTest : public KZProviderStoreTest {
protected:
    static QSObjectRef quantity(const char* identifier, const char* unit, double value, const BSDate& start,
        const BSDate& end, std::optional<QSDevice> device = std::nullopt)
    {
        return QSQuantitySample::quantitySampleWithType(QSObjectType::quantityTypeForIdentifier(identifier),
            QSQuantity(QSUnit::unitFromString(unit), value), start, end, std::move(device), BSValue::dictionary());
    }
    // Metadata left out arrives as a null value and is replaced by an empty dictionary, so the
    // sample is always created with a dictionary.
    static QSObjectRef category(
        const char* identifier, int64_t value, const BSDate& start, const BSDate& end, BSValue metadata = BSValue())
    {
        return QSCategorySample::categorySampleWithType(QSObjectType::categoryTypeForIdentifier(identifier), value,
            start, end, metadata.isNull() ? BSValue::dictionary() : std::move(metadata));
    }
    // One reading is a correlation of two mmHg samples, systolic and diastolic, which share the
    // correlation's own date as both start and end.
    static QSObjectRef pressure(double systolic, double diastolic, const BSDate& date)
    {
        auto half = [&](const char* identifier, double value) -> QSSampleRef {
            return QSQuantitySample::quantitySampleWithType(QSObjectType::quantityTypeForIdentifier(identifier),
                QSQuantity(QSUnit::unitFromString("mmHg"), value), date, date);
        };
        return QSCorrelation::correlationWithType(
            QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure), date, date,
            {half(QSQuantityTypeIdentifierBloodPressureSystolic, systolic),
                half(QSQuantityTypeIdentifierBloodPressureDiastolic, diastolic)});
    }
    // Makes a new provider on every call, so samples have to be saved before it for the first
    // fetch to find them. A timeout after five seconds is recorded as a failure but still returns
    // the provider; null comes back only if no chart matches the unit's options.
    std::shared_ptr<KZPortraitChartDataProvider> loaded(int64_t identifier, int64_t timeScope)
    {
        auto provider = KZTestChartDataProvider(manager, dataUnit(identifier), timeScope);
        EXPECT_TRUE(provider);
        if (!provider) return nullptr;
        EXPECT_TRUE(BSRunLoop::main().runUntil(
            [&] { return provider->hasLoadedData() && provider->chartPoints().has_value(); }, 5));
        return provider;
    }
    // A missing value becomes "(none)", so a comparison fails with readable text and no null
    // pointer is followed.
    [[nodiscard]] std::string text(const KZDataProviderValueRef& value, int64_t identifier) const
    {
        return value
            ? value->attributedStringWithDataUnit(dataUnit(identifier), manager->unitController(), nullptr, nullptr)
                  .string()
            : "(none)";
    }
    // "x=y" per point of the first series, x as day and hour (UTC), y rounded.
    static std::vector<std::string> points(const KZPortraitChartDataProvider& provider, size_t series = 0)
    {
        std::vector<std::string> out;
        // Absent points and a series index past the end both give an empty list, which looks the
        // same as a series without points. Tests that care about the difference check the number
        // of series themselves.
        if (!provider.chartPoints() || provider.chartPoints()->size() <= series) return out;
        for (const auto& point : (*provider.chartPoints())[series]) {
            // The calendar works in the default time zone, so these strings are in UTC only while
            // the fixture's zone is set.
            const auto c = BSCalendar::currentCalendar().components(
                BSCalendarUnitMonth | BSCalendarUnitDay | BSCalendarUnitHour | BSCalendarUnitMinute, point->xValue());
            std::string y;
            // A point with several values joins them with a slash, so a range from 60 to 80 reads
            // "60/80". Rounding to whole numbers hides small conversion differences.
            for (double v : point->allYValues())
                y += (y.empty() ? "" : "/") + std::to_string(static_cast<int64_t>(std::llround(v)));
            // Only the minutes are padded to two digits: five past eight on 9 March would read
            // "3-9 8:05".
            out.push_back(std::to_string(c.month()) + "-" + std::to_string(c.day()) + " " + std::to_string(c.hour())
                + ":" + (c.minute() < 10 ? "0" : "") + std::to_string(c.minute()) + "=" + y);
        }
        return out;
    }
};

using Points = std::vector<std::string>;

TEST_F(KZChartProvidersTest, StepsPerScopeFromOneStatisticsQueryEach)
{
    // Two devices on the 10th, one on the 9th, a sample reaching back over midnight into the
    // 9th, and one in February; the 15th (Sunday) lies after the week.
    const QSDevice watch(
        "Watch", "Vornik", "Watch", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // The 200 steps from 23:30 to 00:30 are split evenly at midnight, 100 to each day. The 9th
    // therefore has 1000 + 100 = 1100 steps and the 10th has 500 + 300 + 100 = 900, with both
    // devices counted because their samples do not overlap. The last sample falls on 9 February.
    save({quantity(QSQuantityTypeIdentifierStepCount, "count", 1000, at(9, 10), at(9, 10, 30)),
        quantity(QSQuantityTypeIdentifierStepCount, "count", 500, at(10, 8), at(10, 9)),
        quantity(QSQuantityTypeIdentifierStepCount, "count", 300, at(10, 11), at(10, 11, 30), watch),
        quantity(QSQuantityTypeIdentifierStepCount, "count", 200, at(9, 23, 30), at(10, 0, 30)),
        quantity(
            QSQuantityTypeIdentifierStepCount, "count", 6000, at(1, 8) - 20 * 86400, at(1, 8) - 20 * 86400 + 600)});

    struct Case {
        int64_t scope;
        Points expected;
        std::string average;
    };
    // Points sit in the middle of their interval: 0:30 for the first hour, 12:00 for a day, 15
    // February 0:00 for a month of 28 days and 16 March 12:00 for one of 31. The averages are (100
    // + 500 + 300) / 3 = 300 for the day, (1100 + 900) / 2 = 1000 for the week and month, and
    // (6000 + 1100 + 900) / 3, rounded to 2667, for the year. The year's average is thus taken
    // over days and not over its two monthly points.
    const Case cases[] = {
        // Day: hours; the half of the spanning sample before midnight is another interval.
        // The day averages its hourly totals, as the store averages whatever intervals it has.
        {KZTimeScopeDay, {"3-10 0:30=100", "3-10 8:30=500", "3-10 11:30=300"}, "Daily Average: 300"},
        {KZTimeScopeWeek, {"3-9 12:00=1100", "3-10 12:00=900"}, "Daily Average: 1,000"},
        {KZTimeScopeMonth, {"3-9 12:00=1100", "3-10 12:00=900"}, "Daily Average: 1,000"},
        // Year: the average daily total of each month that has data.
        {KZTimeScopeYear, {"2-15 0:00=6000", "3-16 12:00=1000"}, "Daily Average: 2,667"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.scope);
        auto provider = loaded(kSteps, test.scope);
        ASSERT_TRUE(provider);
        EXPECT_EQ(points(*provider), test.expected);
        ASSERT_EQ(provider->chartSeries().size(), 1u);
        EXPECT_EQ(provider->chartPoints()->size(), 1u);
        EXPECT_EQ(text(provider->secondaryValue(), kSteps), test.average);
    }
}

TEST_F(KZChartProvidersTest, HeartRateRangesAndTheEmptyRange)
{
    // Loaded before anything is saved, to show that a provider without samples still finishes
    // loading and still has a secondary value.
    auto empty = loaded(kHeartRate, KZTimeScopeWeek);
    ASSERT_TRUE(empty);
    EXPECT_EQ(points(*empty), Points{});
    const std::string none = text(empty->secondaryValue(), kHeartRate);
    // A position of 0 means that the text begins with the minimum; the maximum may follow anywhere
    // after it.
    EXPECT_EQ(none.find("Min: No Data"), 0u) << none;
    EXPECT_NE(none.find("Max: No Data"), std::string::npos) << none;
    auto range = std::dynamic_pointer_cast<_KZPortraitChartDataProviderMinMaxSecondaryValue>(empty->secondaryValue());
    ASSERT_TRUE(range);
    // An empty range has no minimum at all, which keeps it distinct from a range that starts at 0.
    EXPECT_FALSE(range->minMaxValueRange().minValue());

    // The 9th gets two readings and the 10th a single one, so the second point has equal ends.
    save({quantity(QSQuantityTypeIdentifierHeartRate, "count/min", 60, at(9, 8), at(9, 8)),
        quantity(QSQuantityTypeIdentifierHeartRate, "count/min", 80, at(9, 9), at(9, 9)),
        quantity(QSQuantityTypeIdentifierHeartRate, "count/min", 72, at(10, 9), at(10, 9))});
    auto week = loaded(kHeartRate, KZTimeScopeWeek);
    ASSERT_TRUE(week);
    EXPECT_EQ(points(*week), (Points{"3-9 12:00=60/80", "3-10 12:00=72/72"}));
    // Equal ends are still a dictionary with both keys.
    auto single = std::dynamic_pointer_cast<KZChartPointDictionary>(week->chartPoints()->front().back());
    ASSERT_TRUE(single);
    EXPECT_EQ(single->dictionaryYValue().size(), 2u);
    range = std::dynamic_pointer_cast<_KZPortraitChartDataProviderMinMaxSecondaryValue>(week->secondaryValue());
    ASSERT_TRUE(range);
    // The range spans all points of the week: the lowest of 60 and 72, and the highest of 80 and
    // 72.
    EXPECT_EQ(range->minMaxValueRange().minValue(), 60);
    EXPECT_EQ(range->minMaxValueRange().maxValue(), 80);
    EXPECT_TRUE(std::dynamic_pointer_cast<KZMinMaxSeries>(week->chartSeries().front()));
    // Bounds: the rules see the labelled values and hand back whole steps around them.
    double minimum = 60;
    double maximum = 80;
    int64_t precision = 0;
    // The bounds are passed in as values and handed back through the pointers. The checks only ask
    // that the new bounds still enclose 60 to 80, because the exact steps are up to the charting
    // rules.
    week->adjustChartBoundsWithMin(60, 80, &minimum, &maximum, &precision);
    EXPECT_LE(minimum, 60);
    EXPECT_GE(maximum, 80);
}

TEST_F(KZChartProvidersTest, DaylightSavingDayHasTwentyThreeHours)
{
    // Replaces the UTC zone from the set-up before any date is made, as the calendar call below
    // depends on it. The fixture's TearDown clears the zone again.
    BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("America/New_York"));
    BSDateComponents components;
    components.setYear(2026);
    components.setMonth(3);
    components.setDay(8);
    components.setHour(1);
    components.setMinute(30);
    const BSDate early = *BSCalendar::currentCalendar().dateFromComponents(components);
    // 01:30 and, one real hour later, 03:30: the clocks jump from 2 to 3.
    BSClock::setControlled((early + 12 * 3600).timeIntervalSinceReferenceDate());
    // The manager from the set-up was made under UTC and the old clock, so a new one is created
    // once both have changed.
    manager = std::make_shared<KZControllerManager>();
    save({quantity(QSQuantityTypeIdentifierStepCount, "count", 100, early, early + 600),
        quantity(QSQuantityTypeIdentifierStepCount, "count", 200, early + 3600, early + 4200)});
    auto day = loaded(kSteps, KZTimeScopeDay);
    ASSERT_TRUE(day);
    // The two samples must land in separate hours, even though no 2 o'clock hour lies between them
    // on this day.
    ASSERT_EQ(day->chartPoints()->front().size(), 2u);
    const auto& first = day->chartPoints()->front()[0];
    const auto& second = day->chartPoints()->front()[1];
    // The intervals are centred on 01:30 and 03:30 local time, yet only 3600 seconds apart.
    // Counting by the clock face would give 7200.
    EXPECT_EQ(second->xValue() - first->xValue(), 3600);
    EXPECT_EQ(first->averageYValue(), 100);
    EXPECT_EQ(second->averageYValue(), 200);
}

TEST_F(KZChartProvidersTest, BloodPressurePointsFollowAUnitChangeAtOnce)
{
    // Two readings on the 9th give that day a real range, and the single one on the 10th gives a
    // range with equal ends.
    save({pressure(120, 80, at(9, 8)), pressure(130, 85, at(9, 20)), pressure(125, 82, at(10, 8))});
    auto provider = loaded(kBloodPressure, KZTimeScopeWeek);
    ASSERT_TRUE(provider);
    // The systolic series comes first and the diastolic second; the index passed to points()
    // relies on that order.
    ASSERT_EQ(provider->chartPoints()->size(), 2u);
    EXPECT_EQ(points(*provider, 0), (Points{"3-9 12:00=120/130", "3-10 12:00=125/125"}));
    EXPECT_EQ(points(*provider, 1), (Points{"3-9 12:00=80/85", "3-10 12:00=82/82"}));
    auto series = provider->chartSeries();
    ASSERT_EQ(series.size(), 2u);
    // The two series can share one chart, so their minimum markers differ: downward for systolic
    // and upward for diastolic.
    EXPECT_EQ(
        std::dynamic_pointer_cast<KZMinMaxSeries>(series[0])->minPointStyle(), KZChartPointMarkerStyleDownwardChevron);
    EXPECT_EQ(
        std::dynamic_pointer_cast<KZMinMaxSeries>(series[1])->minPointStyle(), KZChartPointMarkerStyleUpwardChevron);
    const std::string before = text(provider->secondaryValue(), kBloodPressure);
    EXPECT_NE(before.find("mmHg"), std::string::npos);

    // The points are made again from the stored quantities in the new unit, with no fetch.
    auto observer = std::make_shared<KZCountingProviderObserver>();
    // Added only after loading, so the first call it counts belongs to the unit change.
    provider->addObserver(observer);
    manager->unitController()->updatePreferredUnit(QSUnit::unitFromString("kPa"), dataUnit(kBloodPressure));
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return observer->calls >= 1; }, 5));
    // One mmHg is about 0.13332 kPa, so 120, 125 and 130 become 16.00, 16.67 and 17.33, which
    // round to 16, 17 and 17.
    EXPECT_EQ(points(*provider, 0), (Points{"3-9 12:00=16/17", "3-10 12:00=17/17"}));
    const auto range
        = std::dynamic_pointer_cast<_KZPortraitBloodPressureDataProviderSecondaryValue>(provider->secondaryValue());
    ASSERT_TRUE(range);
    // The exact figure is about 15.9987 kPa, hence the tolerance. It shows that the range behind
    // the text is converted too, and not just the unit name.
    EXPECT_NEAR(*range->systolicRange().minValue(), 16.0, 0.01);
    EXPECT_NE(text(range, kBloodPressure).find("kPa"), std::string::npos);
}

TEST_F(KZChartProvidersTest, BloodPressureRangeTexts)
{
    // Taken from the localized strings so that the expected texts use the same separator as the
    // formatted ones.
    const std::string separator = KZLocalizedString("RANGE_SEPARATOR");
    struct Case {
        QSValueRange<double> range;
        bool rightToLeft;
        std::string expected;
    };
    // The same range is tried in both directions, because a right-to-left layout puts the upper
    // end first. Equal ends shrink to a single number without a separator, and an empty range
    // gives the "no data" text.
    const Case cases[] = {
        {QSValueRange<double>(120, 130), false, "120" + separator + "130"},
        {QSValueRange<double>(120, 130), true, "130" + separator + "120"},
        {QSValueRange<double>(120, 120), false, "120"},
        {QSValueRange<double>(), false, KZNoDataString()},
    };
    for (const auto& test : cases) {
        // The layout direction is shared by the whole process, so every case sets it, including
        // the left-to-right ones.
        TKView::setUserInterfaceLayoutDirection(
            test.rightToLeft ? TKUserInterfaceLayoutDirectionRightToLeft : TKUserInterfaceLayoutDirectionLeftToRight);
        EXPECT_EQ(_KZPortraitBloodPressureDataProviderSecondaryValue::_minMaxSecondaryTextValueRange(
                      test.range, dataUnit(kBloodPressure), manager->unitController())
                      .string(),
            test.expected);
    }
    // Puts the direction back for the tests that run later. The loop uses EXPECT and not ASSERT,
    // so a failed case does not skip this line.
    TKView::setUserInterfaceLayoutDirection(TKUserInterfaceLayoutDirectionLeftToRight);
}

TEST_F(KZChartProvidersTest, MindfulMinutesSortedWithTheirDailyAverage)
{
    // The sessions from 7:00 to 7:20 and 7:10 to 7:30 share ten minutes, so the 10th has 30
    // minutes and not 40. The 8th is a Sunday, the first day of the en_US week, and so still
    // belongs to this week.
    save({category(QSCategoryTypeIdentifierMindfulSession, 0, at(10, 7), at(10, 7, 20)),
        category(QSCategoryTypeIdentifierMindfulSession, 0, at(10, 7, 10), at(10, 7, 30)),
        category(QSCategoryTypeIdentifierMindfulSession, 0, at(8, 21), at(8, 21, 10))});
    auto week = loaded(kMindful, KZTimeScopeWeek);
    ASSERT_TRUE(week);
    const auto& series = week->chartPoints()->front();
    EXPECT_TRUE(std::is_sorted(
        series.begin(), series.end(), [](const auto& a, const auto& b) { return a->xValue() < b->xValue(); }));
    // Overlapping sessions count once: 30 minutes on the 10th, 10 on the 8th.
    std::vector<double> totals;
    // Days without a session may have no value or a zero; both are left out, so the test does not
    // depend on which one is used.
    for (const auto& point : series) {
        if (point->averageYValue().value_or(0) > 0) totals.push_back(*point->averageYValue());
    }
    // The totals are in seconds and in date order: 600 for the 8th, then 1800 for the 10th.
    EXPECT_EQ(totals, (std::vector<double>{600, 1800}));
    // Only the first five characters are compared, as the number that replaces the placeholder
    // comes later in the text.
    EXPECT_EQ(KZLocalizedString("DAILY_AVERAGE %@").substr(0, 5), text(week->secondaryValue(), kMindful).substr(0, 5));
}

TEST_F(KZChartProvidersTest, SamplesExistRunsAndAccents)
{
    BSValue noAccent = BSValue::dictionary();
    // The first sample ends at 8:30 and the second starts at 8:31, a gap of 60 seconds that still
    // joins them. The first also has the value 2, unlike the other two.
    save({category(QSCategoryTypeIdentifierOvulationTestResult, 2, at(9, 8), at(9, 8, 30)),
        // Exactly the allowed gap after the first: the same run.
        category(QSCategoryTypeIdentifierOvulationTestResult, 1, at(9, 8, 31), at(9, 9)),
        category(QSCategoryTypeIdentifierOvulationTestResult, 1, at(10, 8), at(10, 9))});
    auto week = loaded(kOvulation, KZTimeScopeWeek);
    ASSERT_TRUE(week);
    // Each run gives a start and an end point at height 0: 8:00 to 9:00 on both days, with no
    // points at 8:30 or 8:31. The accent follows after all the runs, at height 1 and at the start
    // of the sample with value 2, so this list is not in date order as a whole.
    EXPECT_EQ(points(*week), (Points{"3-9 8:00=0", "3-9 9:00=0", "3-10 8:00=0", "3-10 9:00=0", "3-9 8:00=1"}));
}

TEST_F(KZChartProvidersTest, StandHoursCountAndStackedValues)
{
    // The sample of the 9th is saved last, so the date order expected below cannot come from the
    // order of saving.
    save({category(QSCategoryTypeIdentifierVornikStandHour, 0, at(10, 8), at(10, 9)),
        category(QSCategoryTypeIdentifierVornikStandHour, 1, at(10, 9), at(10, 10)),
        category(QSCategoryTypeIdentifierVornikStandHour, 0, at(10, 10), at(10, 11)),
        category(QSCategoryTypeIdentifierVornikStandHour, 0, at(9, 10), at(9, 11))});
    // Week: counts per day, in date order.
    auto week = loaded(kStandHour, KZTimeScopeWeek);
    ASSERT_TRUE(week);
    // Every sample counts as one whatever its value, so the 10th reaches 3 with the values 0, 1
    // and 0.
    EXPECT_EQ(points(*week), (Points{"3-9 12:00=1", "3-10 12:00=3"}));
    // Day: a start and an end point per period, grouped by value (the two stood hours join).
    auto day = loaded(kStandHour, KZTimeScopeDay);
    ASSERT_TRUE(day);
    // The periods with value 0 come first, 8:00 to 9:00 and 10:00 to 11:00, followed by the one
    // with value 1, 9:00 to 10:00. The time therefore steps back between the groups, and the
    // sample of the 9th is outside the day.
    EXPECT_EQ(points(*day),
        (Points{"3-10 8:00=0", "3-10 9:00=0", "3-10 10:00=0", "3-10 11:00=0", "3-10 9:00=1", "3-10 10:00=1"}));
}

TEST_F(KZChartProvidersTest, DailySleepPointsAndMonthlyAverages)
{
    // Asleep 23:00-03:00 and 04:00-07:00 in the night to the 9th, 22:00-06:00 in the night to the 10th.
    save({category(QSCategoryTypeIdentifierSleepAnalysis, 1, at(8, 23), at(9, 3)),
        category(QSCategoryTypeIdentifierSleepAnalysis, 1, at(9, 4), at(9, 7)),
        category(QSCategoryTypeIdentifierSleepAnalysis, 1, at(9, 22), at(10, 6))});
    auto week = loaded(kSleep, KZTimeScopeWeek);
    ASSERT_TRUE(week);
    ASSERT_EQ(week->chartPoints()->front().size(), 2u);
    // Noon on the 8th is zero, so 23:00 is 11 hours, 3:00 is 15, 4:00 is 16 and 7:00 is 19.
    // Offsets come in pairs of start and end, and the waking hour between 3:00 and 4:00 stays
    // visible as a gap between two pairs.
    auto first = std::dynamic_pointer_cast<KZDailySleepSeriesChartPoint>(week->chartPoints()->front()[0]);
    ASSERT_TRUE(first);
    // Offsets from noon of the day before.
    EXPECT_EQ(first->timeIntervalOffsets(), (std::vector<double>{11 * 3600, 15 * 3600, 16 * 3600, 19 * 3600}));
    // The night is charted on the day it ends, at noon of the 9th, although it began on the 8th.
    EXPECT_EQ(first->xValue(), at(9, 12));
    // Average: (7 h + 8 h) / 2.
    auto average = std::dynamic_pointer_cast<KZGenericDataProviderSecondaryValue>(week->secondaryValue());
    EXPECT_TRUE(average);

    auto year = loaded(kSleep, KZTimeScopeYear);
    ASSERT_TRUE(year);
    // Both nights fall in March, so the year has a single monthly point.
    ASSERT_EQ(year->chartPoints()->front().size(), 1u);
    auto march = std::dynamic_pointer_cast<KZDailySleepSeriesChartPoint>(year->chartPoints()->front()[0]);
    ASSERT_TRUE(march);
    // The month averages the first start and the last end of each night: (11 + 10) / 2 = 10.5
    // hours and (19 + 18) / 2 = 18.5 hours after noon, that is 22:30 to 6:30. The gap in the first
    // night does not appear here.
    EXPECT_EQ(march->timeIntervalOffsets(), (std::vector<double>{10.5 * 3600, 18.5 * 3600}));
}

} // namespace
