/*
 * Checks two separate things: a view showing one activity ring, and the date ranges belonging to
 * chart periods. The ring view is created for a type, given a summary and asked for the resulting
 * ring percentage, then laid out to check its geometry. The date range tests share a fixture that
 * fixes time zone, locale and clock, since the expected dates depend on all three. That state is
 * global, so the fixture puts it back after each test.
 */
#include "KZSingleRingView.h"

#include "BSCalendar.h"
#include "BSClock.h"
#include "BSLocale.h"
#include "BSTimeZone.h"
#include "KZDateRange.h"
#include "QSRingGroupController.h"
#include "QSRingsView.h"
#include "TKImageView.h"

#include <gtest/gtest.h>

namespace {

// Value divided by goal gives a different result for each ring: 200 / 400 = 0.5, 45 / 30 = 1.5 and
// 3 / 12 = 0.25. A view reading the wrong pair would show up at once, and the middle one proves
// that progress past the goal is not capped at 1.
QSActivitySummary halfwaySummary()
{
    QSActivitySummary summary;
    summary._setGoals(400, 30, 12);
    summary._setValues(200, 45, 3);
    return summary;
}

TEST(KZSingleRingViewTest, RingOfEachType)
{
    struct Case {
        uint64_t type;
        bool glyph;
        double percentage;
    };
    // Type 3 has neither a glyph nor a ring, and a summary does not change that: its percentage
    // stays at the no-ring value throughout.
    for (const auto& c :
        {Case{0, true, 0.5}, Case{1, true, 1.5}, Case{2, true, 0.25}, Case{3, false, QSRingPercentageValueNoRing}}) {
        auto view = KZSingleRingView::create(c.type);
        EXPECT_EQ(view->imageView()->image() != nullptr, c.glyph) << c.type;
        const auto& group = view->ringView()->ringGroups().front();
        EXPECT_EQ(group->percentageOfRingAtIndex(0), QSRingPercentageValueNoRing) << "empty until a summary comes";
        view->setActivitySummary(halfwaySummary());
        EXPECT_DOUBLE_EQ(group->percentageOfRingAtIndex(0), c.percentage) << c.type;
        // Taking the summary away must empty the ring again rather than leave the last percentage
        // standing.
        view->setActivitySummary(std::nullopt);
        EXPECT_EQ(group->percentageOfRingAtIndex(0), QSRingPercentageValueNoRing);

        view->setFrame(TKRectMake(0, 0, 90, 90));
        // Layout is what sizes the ring view to the full bounds and centres the image on it, so it
        // has to run before the frames are read.
        view->layoutIfNeeded();
        EXPECT_EQ(view->ringView()->frame(), TKRectMake(0, 0, 90, 90));
        EXPECT_EQ(view->imageView()->center(), view->ringView()->center());
    }
}

// Fixes "now" at 15:00 on 18 March 2026 in New York with US English settings.
class KZDateRangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("America/New_York"));
        BSLocale::setCurrentLocaleOverride(std::string("en_US"));
        // Set last, because date() goes through the current calendar and should already see the
        // time zone and locale chosen above.
        BSClock::setControlled(date(2026, 3, 18, 15).timeIntervalSinceReferenceDate());
    }
    void TearDown() override
    {
        BSClock::useSystemClock();
        BSLocale::setCurrentLocaleOverride(std::nullopt);
        BSTimeZone::setDefaultTimeZone(std::nullopt);
    }
    // Without an hour the result is midnight. The calendar's answer is dereferenced unchecked, so
    // the components passed in must form a real date.
    static BSDate date(int64_t year, int64_t month, int64_t day, int64_t hour = 0)
    {
        BSDateComponents components;
        components.setYear(year);
        components.setMonth(month);
        components.setDay(day);
        components.setHour(hour);
        return *BSCalendar::currentCalendar().dateFromComponents(components);
    }
};

// Day, week and month snap to the calendar unit holding the anchor. Three months runs from two
// months before the anchor's day to one month after it. The longer periods end one month past now
// and reach back from there, so six months ends on 18 April and starts on 18 October. New York's
// clocks go forward on 8 March 2026, which makes that week 167 hours long; adding 7 * 86400
// seconds to its start would give 01:00 on the 15th instead of midnight.
TEST_F(KZDateRangeTest, RangeOfEachPeriod)
{
    // Wednesday afternoon, the week after the spring-forward change.
    const auto anchor = date(2026, 3, 11, 9);
    struct Case {
        int64_t period;
        BSDate start, end;
    };
    const Case cases[] = {
        {KZDateRangeTimePeriodDay, date(2026, 3, 11), date(2026, 3, 12)},
        {KZDateRangeTimePeriodWeek, date(2026, 3, 8), date(2026, 3, 15)},
        {KZDateRangeTimePeriodMonth, date(2026, 3, 1), date(2026, 4, 1)},
        {KZDateRangeTimePeriodThreeMonths, date(2026, 1, 11), date(2026, 4, 11)},
        // Back from now (15:00 on the 18th), the anchor ignored.
        {KZDateRangeTimePeriodSixMonths, date(2025, 10, 18, 15), date(2026, 4, 18, 15)},
        {KZDateRangeTimePeriodYear, date(2025, 4, 18, 15), date(2026, 4, 18, 15)},
        {KZDateRangeTimePeriodTwoYears, date(2024, 4, 18, 15), date(2026, 4, 18, 15)},
        {KZDateRangeTimePeriodFiveYears, date(2021, 4, 18, 15), date(2026, 4, 18, 15)},
        {KZDateRangeTimePeriodTenYears, date(2016, 4, 18, 15), date(2026, 4, 18, 15)},
    };
    for (const auto& c : cases) {
        const auto range = KZDateRange::dateRangeWithTimePeriod(c.period, anchor);
        EXPECT_EQ(range.startDate(), c.start) << c.period;
        EXPECT_EQ(range.endDate(), c.end) << c.period;
    }
    // 9 matches none of the periods. The range then has no start and no end, and contains no date,
    // not even the anchor.
    const auto unknown = KZDateRange::dateRangeWithTimePeriod(9, anchor);
    EXPECT_FALSE(unknown.startDate().has_value());
    EXPECT_FALSE(unknown.endDate().has_value());
    EXPECT_FALSE(unknown.dateInRange(anchor));
}

// Midnight on the 2nd is inside but 01:00 is not, so the end is an inclusive instant and not an
// inclusive day. Two adjoining day ranges would both contain the midnight they share.
TEST_F(KZDateRangeTest, BothEndsAreInTheRange)
{
    const auto range = KZDateRange::dateRangeWithStartDate(date(2026, 3, 1), date(2026, 3, 2));
    EXPECT_TRUE(range.dateInRange(date(2026, 3, 1)));
    EXPECT_TRUE(range.dateInRange(date(2026, 3, 2)));
    EXPECT_TRUE(range.dateInRange(date(2026, 3, 1, 12)));
    EXPECT_FALSE(range.dateInRange(date(2026, 3, 2, 1)));
    EXPECT_FALSE(range.dateInRange(date(2026, 2, 28, 23)));
}

TEST_F(KZDateRangeTest, WeekStartsOnTheLocalesFirstDay)
{
    // Replaces the locale from SetUp; TearDown clears this one too. The same anchor gave a week
    // starting on Sunday the 8th under en_US.
    BSLocale::setCurrentLocaleOverride(std::string("de_DE"));
    const auto range = KZDateRange::dateRangeWithTimePeriod(KZDateRangeTimePeriodWeek, date(2026, 3, 11, 9));
    EXPECT_EQ(range.startDate(), date(2026, 3, 9)) << "Monday";
    EXPECT_EQ(range.endDate(), date(2026, 3, 16));
}

} // namespace
