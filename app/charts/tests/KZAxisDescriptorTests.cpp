/*
 * Checks the axis labels made for each time scope: their dates, texts, highlighting and caching.
 * Time zone, locale and clock are set globally by the fixture and put back after each test, so
 * results do not depend on the machine. The main test runs a table of ranges through one loop, and
 * smaller tests cover missing bounds, the choice of descriptor, the shifted midday label and the
 * cache.
 */
#include "BSCalendar.h"
#include "BSClock.h"
#include "BSLocale.h"
#include "BSTimeZone.h"
#include "KZCachedAxisDescriptor.h"
#include "KZFormatting.h"
#include "TKLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test runs in one zone and locale with the clock stopped at a known "now".
class KZAxisDescriptorTest : public ::testing::Test {
protected:
    // Call it before date() and setNow(), since dates are built with the current calendar and
    // should fall in the zone under test.
    void use(const std::string& zone, const std::string& locale)
    {
        BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName(zone));
        BSLocale::setCurrentLocaleOverride(locale);
    }
    // Runs even when an assertion ends a test early, so no zone, locale or stopped clock reaches
    // the next test.
    void TearDown() override
    {
        BSClock::useSystemClock();
        BSLocale::setCurrentLocaleOverride(std::nullopt);
        BSTimeZone::setDefaultTimeZone(std::nullopt);
    }
    // Leaving out hour and minute gives midnight. The components must form a real date, because
    // the result is dereferenced unchecked.
    static BSDate date(int64_t year, int64_t month, int64_t day, int64_t hour = 0, int64_t minute = 0)
    {
        BSDateComponents components;
        components.setYear(year);
        components.setMonth(month);
        components.setDay(day);
        components.setHour(hour);
        components.setMinute(minute);
        return *BSCalendar::currentCalendar().dateFromComponents(components);
    }
    static void setNow(const BSDate& now) { BSClock::setControlled(now.timeIntervalSinceReferenceDate()); }
    static std::vector<std::string> texts(const KZAxisLabelArray& labels)
    {
        std::vector<std::string> result;
        for (const auto& label : labels) {
            result.push_back(label.text);
        }
        return result;
    }
    // Reads highlighting from the font weight: bold counts as highlighted, and a label without a
    // font does not.
    static std::vector<bool> highlighted(const KZAxisLabelArray& labels)
    {
        std::vector<bool> result;
        for (const auto& label : labels) {
            result.push_back(label.labelFont && label.labelFont->weight() == TKFontWeightBold);
        }
        return result;
    }
};

TEST_F(KZAxisDescriptorTest, MissingOrReversedBoundsGiveNoLabels)
{
    use("UTC", "en_US");
    const auto a = date(2026, 3, 1);
    const auto b = date(2026, 3, 8);
    struct Case {
        std::optional<BSDate> min, max;
    };
    // The third case has both bounds but in reverse order, and is treated like a missing bound.
    for (const auto& c : {Case{std::nullopt, b}, Case{a, std::nullopt}, Case{b, a}}) {
        for (const auto scope : {KZTimeScopeYear, KZTimeScopeMonth, KZTimeScopeWeek, KZTimeScopeDay}) {
            const auto descriptor = KZAxisDescriptorForTimeScope(scope);
            descriptor->setMinValue(c.min);
            descriptor->setMaxValue(c.max);
            // No value at all is expected here, unlike a valid range in which no label falls; that
            // one gives an empty list, as a year case in the table below shows.
            EXPECT_FALSE(descriptor->axisLabels().has_value()) << scope;
            EXPECT_EQ(descriptor->numLabels(), 0u);
        }
    }
}

TEST_F(KZAxisDescriptorTest, DescriptorPerTimeScope)
{
    use("UTC", "en_US");
    // The hour scope has no descriptor, so callers have to expect null.
    EXPECT_EQ(KZAxisDescriptorForTimeScope(KZTimeScopeHour), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<KZYearAxisDescriptor>(KZAxisDescriptorForTimeScope(KZTimeScopeYear)), nullptr);
    // Month and week use the same class and differ in the day offset: a label every 7 days or
    // every day.
    const auto month = std::dynamic_pointer_cast<KZMonthAxisDescriptor>(KZAxisDescriptorForTimeScope(KZTimeScopeMonth));
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->dayOffset(), 7);
    const auto week = std::dynamic_pointer_cast<KZMonthAxisDescriptor>(KZAxisDescriptorForTimeScope(KZTimeScopeWeek));
    ASSERT_NE(week, nullptr);
    EXPECT_EQ(week->dayOffset(), 1);
    EXPECT_EQ(week->monthMarkerUnit(), BSCalendarUnitMonth);
    EXPECT_EQ(week->unhighlightedLabelFilter(), TKCompositingFilterPlusLighter);
    EXPECT_EQ(week->highlightedLabelFilter(), "");
    EXPECT_DOUBLE_EQ(week->unhighlightedLabelColor()->alpha(), 0.5);
    const auto day = std::dynamic_pointer_cast<KZHourAxisDescriptor>(KZAxisDescriptorForTimeScope(KZTimeScopeDay));
    ASSERT_NE(day, nullptr);
    EXPECT_TRUE(day->alwaysHighlight());
}

// The labels of each scope in a few zones and locales: which dates, which texts, which label
// is highlighted. "Now" is 10:00 on the last day of each range.
TEST_F(KZAxisDescriptorTest, LabelsPerScope)
{
    struct Case {
        const char* name;
        const char* zone;
        const char* locale;
        int64_t scope;
        std::vector<int64_t> now; // year, month, day
        std::vector<int64_t> min, max; // year, month, day, hour, minute
        std::vector<std::string> texts;
        std::vector<bool> highlighted;
        // Left empty where the hours are not checked; texts and highlighting are compared in each
        // case.
        std::vector<int64_t> hours; // wall-clock hour of each label
    };
    // The maximum is exclusive for week and month: March 12 to midnight on March 19 gives seven
    // labels, 12 to 18. Month labels line up with the last day, so stepping back by 7 from March
    // 18 gives 11, 4, February 25 and 18, and February 17 gets none. The month name appears on the
    // first label and where a new month begins. Year labels are three months apart, with the year
    // on the first and last. Week and year labels sit at noon, which stays at 12 on the clock
    // across a daylight-saving change.
    const std::vector<Case> cases = {
        {"week", "UTC", "en_US", KZTimeScopeWeek, {2026, 3, 18}, {2026, 3, 12, 0, 0}, {2026, 3, 19, 0, 0},
            {"Mar 12", "13", "14", "15", "16", "17", "18"}, {false, false, false, false, false, false, true},
            {12, 12, 12, 12, 12, 12, 12}},
        {"week across a month", "UTC", "en_US", KZTimeScopeWeek, {2026, 3, 3}, {2026, 2, 25, 0, 0}, {2026, 3, 4, 0, 0},
            {"Feb 25", "26", "27", "28", "Mar 1", "2", "3"}, {false, false, false, false, false, false, true}, {}},
        {"week over a daylight-saving change", "America/New_York", "en_US", KZTimeScopeWeek, {2026, 3, 10},
            {2026, 3, 4, 0, 0}, {2026, 3, 11, 0, 0}, {"Mar 4", "5", "6", "7", "8", "9", "10"},
            {false, false, false, false, false, false, true}, {12, 12, 12, 12, 12, 12, 12}},
        {"week in German", "Europe/Berlin", "de_DE", KZTimeScopeWeek, {2026, 3, 3}, {2026, 2, 25, 0, 0},
            {2026, 3, 4, 0, 0}, {"25. Feb.", "26", "27", "28", "1. März", "2", "3"},
            {false, false, false, false, false, false, true}, {}},
        {"week right to left", "Asia/Jerusalem", "he_IL", KZTimeScopeWeek, {2026, 3, 3}, {2026, 2, 25, 0, 0},
            {2026, 3, 4, 0, 0}, {"25 בפבר׳", "26", "27", "28", "1 במרץ", "2", "3"},
            {false, false, false, false, false, false, true}, {}},
        {"month", "UTC", "en_US", KZTimeScopeMonth, {2026, 3, 18}, {2026, 2, 17, 0, 0}, {2026, 3, 19, 0, 0},
            {"Feb 18", "25", "Mar 4", "11", "18"}, {false, false, false, false, true}, {}},
        {"year", "UTC", "en_US", KZTimeScopeYear, {2026, 3, 18}, {2025, 3, 19, 0, 0}, {2026, 3, 19, 0, 0},
            {"Jun 2025", "Sep", "Dec", "Mar 2026"}, {false, false, false, true}, {12, 12, 12, 12}},
        {"year right to left", "Asia/Jerusalem", "he_IL", KZTimeScopeYear, {2026, 3, 18}, {2025, 3, 19, 0, 0},
            {2026, 3, 19, 0, 0}, {"יוני 2025", "ספט׳", "דצמ׳", "מרץ 2026"}, {false, false, false, true}, {}},
        {"year that begins after mid-month", "UTC", "en_US", KZTimeScopeYear, {2026, 3, 18}, {2026, 3, 17, 0, 0},
            {2026, 3, 19, 0, 0}, {}, {}, {}},
        {"day", "UTC", "en_US", KZTimeScopeDay, {2026, 3, 18}, {2026, 3, 18, 0, 0}, {2026, 3, 19, 0, 0},
            {"12\u202fAM", "12\u202fPM", "12\u202fAM"}, {true, true, true}, {0, 12, 0}},
        {"day in 24-hour time", "Europe/Berlin", "de_DE", KZTimeScopeDay, {2026, 3, 18}, {2026, 3, 18, 0, 0},
            {2026, 3, 19, 0, 0}, {"0", "12", "0"}, {true, true, true}, {0, 12, 0}},
        // 23 hours: the midpoint is 12:30 on the clock.
        {"spring-forward day", "America/New_York", "en_US", KZTimeScopeDay, {2026, 3, 8}, {2026, 3, 8, 0, 0},
            {2026, 3, 9, 0, 0}, {"12\u202fAM", "12\u202fPM", "12\u202fAM"}, {true, true, true}, {0, 12, 0}},
        // 25 hours: the midpoint is 11:30 on the clock, moved to 12:30.
        {"fall-back day", "America/New_York", "en_US", KZTimeScopeDay, {2026, 11, 1}, {2026, 11, 1, 0, 0},
            {2026, 11, 2, 0, 0}, {"12\u202fAM", "12\u202fPM", "12\u202fAM"}, {true, true, true}, {0, 12, 0}},
        {"day right to left", "Asia/Jerusalem", "he_IL", KZTimeScopeDay, {2026, 3, 18}, {2026, 3, 18, 0, 0},
            {2026, 3, 19, 0, 0}, {"0", "12", "0"}, {true, true, true}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.zone, c.locale);
        // Set after the zone, so that 10:00 is local time and the last day of the range is today,
        // which decides the highlighted label.
        setNow(date(c.now[0], c.now[1], c.now[2], 10));
        const auto descriptor = KZAxisDescriptorForTimeScope(c.scope);
        descriptor->setMinValue(date(c.min[0], c.min[1], c.min[2], c.min[3], c.min[4]));
        descriptor->setMaxValue(date(c.max[0], c.max[1], c.max[2], c.max[3], c.max[4]));
        const auto labels = descriptor->axisLabels();
        // Stops here on a missing value, since the checks below dereference the labels.
        ASSERT_TRUE(labels.has_value());
        EXPECT_EQ(texts(*labels), c.texts);
        EXPECT_EQ(highlighted(*labels), c.highlighted);
        if (!c.hours.empty()) {
            std::vector<int64_t> hours;
            for (const auto& label : *labels) {
                // Compares the local hour and not the elapsed time, so a shift by the length of
                // the day would show. Minutes are dropped, so a midpoint at 12:30 counts as 12.
                hours.push_back(BSCalendar::currentCalendar().component(BSCalendarUnitHour, label.location));
            }
            EXPECT_EQ(hours, c.hours);
        }
        // The access by index must agree with the array. For an empty list the loop does not run.
        for (uint64_t i = 0; i < descriptor->numLabels(); ++i) {
            EXPECT_EQ(descriptor->textForLabelAtIndex(i), (*labels)[i].text);
            EXPECT_EQ(descriptor->positionForLabelAtIndex(i), (*labels)[i].location);
        }
    }
}

TEST_F(KZAxisDescriptorTest, MiddleOfTheDayAtElevenMovesAnHourLater)
{
    use("UTC", "en_US");
    // Made directly and not through KZAxisDescriptorForTimeScope, whose day descriptor has
    // highlighting switched on.
    KZHourAxisDescriptor descriptor;
    descriptor.setMinValue(date(2026, 3, 18, 0));
    descriptor.setMaxValue(date(2026, 3, 18, 23));
    const auto labels = descriptor.axisLabels();
    ASSERT_EQ(labels->size(), 3u);
    // From 0:00 to 23:00 the midpoint is 11:30. Its hour is 11, so it moves on by one hour to
    // 12:30.
    EXPECT_EQ((*labels)[1].location, date(2026, 3, 18, 12, 30));
    // Not highlighted unless asked: the unhighlighted colour is still none.
    EXPECT_EQ((*labels)[1].labelColor, nullptr);
}

TEST_F(KZAxisDescriptorTest, CacheFollowsTheBounds)
{
    use("UTC", "en_US");
    setNow(date(2026, 3, 18, 10));
    KZMonthAxisDescriptor descriptor;
    descriptor.setMinValue(date(2026, 3, 12));
    descriptor.setMaxValue(date(2026, 3, 19));
    // Setting the bounds computes nothing; the labels are made when first asked for, here by
    // numLabels on the next line.
    EXPECT_FALSE(descriptor.cachedAxisLabels().has_value());
    ASSERT_EQ(descriptor.numLabels(), 7u);

    // New date objects with equal values: the bounds are compared by value, so setting them again
    // does not drop the cache.
    descriptor.setMinValue(date(2026, 3, 12));
    descriptor.setMaxValue(date(2026, 3, 19));
    EXPECT_TRUE(descriptor.cachedAxisLabels().has_value()) << "the same bounds keep the cache";

    // A changed minimum drops the cache at once. The next count covers March 15 to 18, which is 4
    // labels.
    descriptor.setMinValue(date(2026, 3, 15));
    EXPECT_FALSE(descriptor.cachedAxisLabels().has_value());
    EXPECT_EQ(descriptor.numLabels(), 4u);

    // The count above filled the cache again, so the empty cache afterwards comes from this call.
    descriptor.invalidateCache();
    EXPECT_FALSE(descriptor.cachedAxisLabels().has_value());
    // Taking away a bound must give no labels, and not those of the earlier range.
    descriptor.setMaxValue(std::nullopt);
    EXPECT_FALSE(descriptor.axisLabels().has_value());
}

TEST_F(KZAxisDescriptorTest, LabelDescription)
{
    const KZAxisLabel label{
        "Mar 12", BSDate::dateWithTimeIntervalSinceReferenceDate(0), TKColor::whiteColor(), nullptr, ""};
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The text of the date and colour is left open, as only the field names are checked.
    EXPECT_EQ(label.description().rfind("Text: Mar 12, Location: ", 0), 0u);
    EXPECT_NE(label.description().find(", Color: "), std::string::npos);
}

} // namespace
