/*
 * Checks the helpers that turn durations, lengths, times of day, distances, values with goals and
 * dates into display text, and also time scopes, combined predicates and values clamped to a
 * display range. Tests on the fixture run once per locale with the time zone fixed to UTC, and
 * pick chooses the expected text. Locale and time zone are overrides shared by the whole process,
 * so whoever sets one has to lift it again.
 */
#include "KZFormatting.h"

#include "BSDateFormatter.h"
#include "BSLocale.h"
#include "BSTestSupport.h"
#include "BSTimeZone.h"
#include "KZNumberFormatters.h"
#include "KZShellBundle.h"
#include "QSDataUnitController.h"
#include "QSDateCache.h"
#include "QSHealthStore.h"
#include "QSQuery.h"
#include "QSUnitController.h"

#include <gtest/gtest.h>

namespace {

// Runs each test in one locale (and UTC), and puts the user's locale back afterwards.
class KZLocaleTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("UTC"));
        BSLocale::setCurrentLocaleOverride(std::string(GetParam()));
    }
    void TearDown() override
    {
        // Passing no value lifts the override, which would otherwise reach the tests that run
        // next.
        BSLocale::setCurrentLocaleOverride(std::nullopt);
        BSTimeZone::setDefaultTimeZone(std::nullopt);
    }
    // Every locale other than en_US gets the German text from pick, so a third locale would need
    // more than a new entry in the suite's values.
    bool us() const { return std::string(GetParam()) == "en_US"; }
    // The expected text of each locale.
    std::string pick(const std::string& enUS, const std::string& deDE) const { return us() ? enUS : deDE; }
};

TEST_P(KZLocaleTest, TimePeriods)
{
    struct Case {
        double seconds;
        bool roundToHours;
        const char* text;
    };
    // 5400 s is 1.5 hours and rounds up to 2, while 5340 s is about 1.48 and rounds down to 1.
    // Unrounded, 5340 s is 89 minutes, or 1hr 29min. Minutes round as well: 20 s gives 0 and 90 s
    // gives 2.
    for (const Case& c : {Case{5400, true, "2 hr"}, Case{5340, true, "1 hr"}, Case{5340, false, "1hr 29min"},
             Case{20, false, "0 min"}, Case{3600, false, "1 hr"}, Case{90, false, "2 min"}}) {
        EXPECT_EQ(KZStringForTimePeriod(c.seconds, c.roundToHours), c.text) << c.seconds;
    }
}

TEST_P(KZLocaleTest, WorkoutDurations)
{
    struct Case {
        double seconds;
        bool milliseconds;
        std::string text;
    };
    // Parts that are zero are left out: 3605 s has no minutes and reads 1hr 5s. Zero itself still
    // needs a text and gives 0s. A single hour is written with a space, combined parts without
    // one.
    const std::vector<Case> cases = {
        {3600, false, "1 hr"},
        {3605, false, "1hr 5s"},
        {0, false, "0s"},
        {29.5, true, pick("29.50s", "29,50s")},
        {125, false, "2min 5s"},
    };
    for (const auto& c : cases) {
        KZWorkoutDurationNumberFormatter formatter;
        formatter.setAllowMillisecondPrecision(c.milliseconds);
        EXPECT_EQ(formatter.stringFromNumber(c.seconds, nullptr, nullptr), c.text) << c.seconds;
        EXPECT_FALSE(formatter.returnsUnitWithValueForDisplay());
    }
}

TEST_P(KZLocaleTest, FeetAndInches)
{
    struct Case {
        double feet;
        std::string text;
    };
    // The fraction of a foot times 12 gives the inches: 0.5 is 6, and 0.999 is 11.988, shown as
    // 11.99. For 5.9999 the inches are 11.9988, which would round to 12.00, so they carry over to
    // 6 feet.
    for (const auto& c :
        std::vector<Case>{{5.5, "5′ 6″"}, {5.999, pick("5′ 11.99″", "5′ 11,99″")}, {5.9999, "6′ 0″"}, {6, "6′ 0″"}}) {
        EXPECT_EQ(KZFeetAndInchesStringForFeet(c.feet), c.text) << c.feet;
    }
}

TEST_P(KZLocaleTest, TimesOfDayFollowTheClockOfTheLocale)
{
    KZTimeSinceNoonNumberFormatter formatter;
    // Values are seconds after noon, so 3600 is 13:00. The English text has a narrow no-break
    // space before the period, and an ordinary space would not compare equal.
    EXPECT_EQ(formatter.stringFromNumber(3600, nullptr, nullptr), pick("1:00\u202fPM", "13:00"));
    // 13.5 hours after noon runs past midnight to half past one.
    EXPECT_EQ(formatter.stringFromNumber(13 * 3600 + 30 * 60, nullptr, nullptr), pick("1:30\u202fAM", "01:30"));
    EXPECT_EQ(KZLocalizedTimeFormat(), pick("h:mm a", "HH:mm"));
    // Compares the formatters themselves, so the axis must return one of the two shared ones and
    // not a copy.
    EXPECT_EQ(KZHourAxisDateFormatter(), us() ? KZHourWithPeriodDateFormatter() : KZTwentyFourHourDateFormatter());
}

TEST_P(KZLocaleTest, DistancesOnTheNaturalScale)
{
    auto walking = QSDataUnitController::sharedInstance()->dataUnitForType(
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierDistanceWalkingRunning));
    ASSERT_TRUE(walking);
    KZNaturalScaleDistanceMeasurementFormatter formatter;
    EXPECT_TRUE(formatter.returnsUnitWithValueForDisplay());
    struct Case {
        QSUnit unit;
        double value;
        QSUnit expectedUnit;
        double expectedValue;
    };
    // 150 m moves up to 0.15 km while 100 m stays in meters. A value already in kilometers stays
    // there. 0.001 mile is 5.28 feet, or 1.76 yards if the yard were not skipped.
    const std::vector<Case> cases = {
        {QSUnit::meterUnit(), 150, QSUnit::meterUnitWithMetricPrefix(QSMetricPrefixKilo), 0.15},
        {QSUnit::meterUnit(), 100, QSUnit::meterUnit(), 100},
        {QSUnit::meterUnitWithMetricPrefix(QSMetricPrefixKilo), 250,
            QSUnit::meterUnitWithMetricPrefix(QSMetricPrefixKilo), 250},
        // Down from miles the yard is skipped for this data unit.
        {QSUnit::mileUnit(), 0.001, QSUnit::footUnit(), 5.28},
    };
    for (const auto& c : cases) {
        int calls = 0;
        formatter.adjustedFormatInformationForUnit(c.unit, c.value, walking, [&](const QSUnit& unit, double value) {
            ++calls;
            EXPECT_EQ(unit, c.expectedUnit) << c.value;
            EXPECT_NEAR(value, c.expectedValue, 1e-9) << c.value;
        });
        // The count is read right after the call, so the callback has to run exactly once and
        // before the formatter returns.
        EXPECT_EQ(calls, 1);
    }
}

TEST_P(KZLocaleTest, ValuesGoalsAndMissingValues)
{
    const QSUnit kcal = QSUnit::kilocalorieUnit();
    // The missing side becomes No Data and the unit is written once at the end. Only the digit
    // grouping follows the locale; the words are the same in both.
    EXPECT_EQ(KZStringForValueAndGoal(QSQuantity(kcal, 1234), std::nullopt, kcal, "kcal"),
        pick("1,234", "1.234") + "/No Data kcal");
    EXPECT_EQ(KZStringForValueAndGoal(std::nullopt, QSQuantity(kcal, 500), kcal, "kcal"), "No Data/500 kcal");
    EXPECT_EQ(KZStringForValueAndUnit("5", "km"), "5 km");
    EXPECT_EQ(KZNumberFormatterWithTwoDecimals()->stringFromNumber(1.5), pick("1.50", "1,50"));
}

TEST_P(KZLocaleTest, SampleDatesWithinAYearShowMonthDayAndTime)
{
    const BSDate now = BSDate::now();
    // 11 * 30 = 330 days is within any year, and 13 * 31 = 403 days is beyond any, so the choice
    // does not depend on the date of the run. A date in the future gets the short form too.
    const std::string recent = KZStringForSampleDate(now - 11 * 30 * 86400.0);
    const std::string old = KZStringForSampleDate(now - 13 * 31 * 86400.0);
    const std::string future = KZStringForSampleDate(now + 7 * 86400.0);
    EXPECT_EQ(recent, KZMonthDayTimeDateFormatter()->stringFromDate(now - 11 * 30 * 86400.0));
    EXPECT_EQ(old, KZMediumDateShortTimeDateFormatter()->stringFromDate(now - 13 * 31 * 86400.0));
    EXPECT_EQ(future, KZMonthDayTimeDateFormatter()->stringFromDate(now + 7 * 86400.0));
    EXPECT_EQ(KZMonthDayTimeDateFormatter()->locale().localeIdentifier(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(TwoLocales, KZLocaleTest, ::testing::Values("en_US", "de_DE"));

TEST(KZFormatting, TimeScopesAndTheirRanges)
{
    EXPECT_EQ(KZStringForTimeScope(KZTimeScopeWeek), "Week");
    // A number outside the known scopes gives no text, on either side of the range.
    EXPECT_FALSE(KZStringForTimeScope(5));
    EXPECT_FALSE(KZStringForTimeScope(-1));
    auto cache = QSDateCache::create(BSCalendar::currentCalendar());
    // The hour scope has no start date, which is why its range below is open at both ends.
    EXPECT_FALSE(KZStartDateForTimeScope(*cache, KZTimeScopeHour, false));
    auto week = KZDateRangeForTimeScope(*cache, KZTimeScopeWeek, true);
    EXPECT_EQ(week.minValue(), cache->startOfWeek(false));
    auto day = KZDateRangeForTimeScope(*cache, KZTimeScopeDay, true);
    EXPECT_EQ(day.minValue(), cache->startOfDay(true));
    auto hour = KZDateRangeForTimeScope(*cache, KZTimeScopeHour, false);
    EXPECT_FALSE(hour.minValue());
    EXPECT_FALSE(hour.maxValue());
}

TEST(KZFormatting, CombinedPredicates)
{
    auto a = QSQuery::predicateForSamplesWithStartDate(BSDate(0), BSDate(10), 0);
    auto b = QSQuery::predicateForSamplesWithStartDate(BSDate(5), BSDate(20), 0);
    EXPECT_EQ(KZCombinedPredicate(nullptr, nullptr), nullptr);
    // With a single predicate that very object comes back; a new one is made only when there are
    // two to join.
    EXPECT_EQ(KZCombinedPredicate(a, nullptr), a);
    EXPECT_EQ(KZCombinedPredicate(nullptr, b), b);
    auto both = KZCombinedPredicate(a, b);
    EXPECT_TRUE(both && both != a && both != b);
}

TEST(KZFormatting, LocaleChangeRebuildsTheMonthDayTimeFormatterOnly)
{
    BSLocale::setCurrentLocaleOverride(std::string("en_US"));
    auto monthDay = KZMonthDayTimeDateFormatter();
    auto medium = KZMediumDateDateFormatter();
    BSLocale::setCurrentLocaleOverride(std::string("de_DE"));
    EXPECT_NE(KZMonthDayTimeDateFormatter(), monthDay);
    EXPECT_EQ(KZMonthDayTimeDateFormatter()->locale().localeIdentifier(), "de_DE");
    // The medium formatter must stay the same object across the change, unlike the one for month,
    // day and time.
    EXPECT_EQ(KZMediumDateDateFormatter(), medium);
    // This test does not use the locale fixture, so it has to lift the override itself.
    BSLocale::setCurrentLocaleOverride(std::nullopt);
}

} // namespace

namespace {

TEST(KZFormatting, ClampedValuesBeyondTheDisplayRange)
{
    BSTestHealthProfile profile;
    auto store = std::make_shared<QSHealthStore>();
    auto unitController = QSUnitController::create(store);
    // Find a data unit with a display range in its preferred unit.
    for (const auto& dataUnit : QSDataUnitController::sharedInstance()->allDataUnits()) {
        auto range = unitController->displayRangeForDataUnit(dataUnit);
        auto unit = unitController->unitForDataUnit(dataUnit);
        // Units that lack a range, a preferred unit or either limit are passed over. The first one
        // that has them all is checked and ends the test.
        if (!range || !unit || !range->maxValue() || !range->minValue()) continue;
        const double max = range->maxValue()->doubleValueForUnit(*unit);
        const auto& formatter = *KZNumberFormatterWithTwoDecimals();
        // The maximum itself still counts as inside the range and gets no sign. One more gives the
        // maximum with "> " in front, but only when clamping is asked for.
        EXPECT_EQ(KZStringForValue(max, dataUnit, unitController, true, &formatter), formatter.stringFromNumber(max));
        EXPECT_EQ(KZStringForValue(max + 1, dataUnit, unitController, true, &formatter),
            "> " + formatter.stringFromNumber(max));
        EXPECT_EQ(KZStringForValue(max + 1, dataUnit, unitController, false, &formatter),
            formatter.stringFromNumber(max + 1));
        return;
    }
    GTEST_SKIP() << "no data unit with a display range";
}

} // namespace
