/*
 * Tests the text, number and date helpers together with small functions for pixels, optional
 * values, ranges and predicates. Tests whose text depends on the region first create a guard that
 * sets US English and New York time for the process and undoes it on leaving. Dates are built
 * through a New York calendar in March 2026, so the expected texts and day bounds can be read off
 * directly. Where wording depends on the current time, the clock is fixed before the date cache is
 * created.
 */
#include "QSFormatting.h"

#include "BSClock.h"
#include "BSLocale.h"
#include "BSTimeZone.h"
#include "QSAdditions.h"
#include "QSDateCache.h"
#include "QSUIFunctions.h"
#include "QSValueRange.h"
#include "TKAttributedString.h"
#include "TKScreen.h"

#include <gtest/gtest.h>

namespace {

// Scoped settings: the destructor also runs when a test leaves early. It resets the clock too,
// although the constructor does not set it, so a test may control the clock without cleaning up
// itself. Declare it first in a test, so that it is destroyed last.
struct EnglishUS {
    EnglishUS()
    {
        BSLocale::setCurrentLocaleOverride(std::string("en_US"));
        BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("America/New_York"));
    }
    ~EnglishUS()
    {
        BSLocale::setCurrentLocaleOverride(std::nullopt);
        BSTimeZone::setDefaultTimeZone(std::nullopt);
        BSClock::useSystemClock();
    }
};

BSCalendar newYorkCalendar()
{
    BSCalendar calendar("gregorian");
    calendar.setTimeZone(*BSTimeZone::timeZoneWithName("America/New_York"));
    return calendar;
}

BSDate newYork(int64_t month, int64_t day, int64_t hour, int64_t minute)
{
    BSDateComponents components;
    components.setYear(2026);
    components.setMonth(month);
    components.setDay(day);
    components.setHour(hour);
    components.setMinute(minute);
    return *newYorkCalendar().dateFromComponents(components);
}

} // namespace

TEST(QSFormatting, NumberedDateTemplates)
{
    EnglishUS locale;
    const BSDate date = newYork(3, 10, 21, 41);
    const struct {
        int64_t dateTemplate;
        const char* expected;
    } cases[] = {
        {QSDateTemplateYear, "2026"},
        {QSDateTemplateShortMonth, "Mar"},
        {QSDateTemplateMonth, "March"},
        {QSDateTemplateMonthYear, "March 2026"},
        {QSDateTemplateShortMonthYear, "Mar 2026"},
        {QSDateTemplateMediumDate, "Mar 10, 2026"},
        {QSDateTemplateFullDate, "Tuesday, March 10, 2026"},
        {QSDateTemplateDay, "10"},
        {QSDateTemplateTime, "9:41\u202fPM"},
    };
    for (const auto& c : cases) {
        std::string text = QSLocalizedStringForDateAndTemplate(date, c.dateTemplate);
        std::string expected = c.expected;
        // ICU versions differ on the space before AM/PM.
        for (auto* s : {&text, &expected}) {
            for (const std::string space : {"\u202f", "\u00a0"}) {
                // Replaces all occurrences, and all bytes of each: in UTF-8 U+202F takes three
                // bytes and U+00A0 two. Every pass removes one occurrence, so the search ends.
                for (size_t at; (at = s->find(space)) != std::string::npos;) {
                    s->replace(at, space.size(), " ");
                }
            }
        }
        EXPECT_EQ(text, expected) << c.dateTemplate;
    }
    // Numbers outside the known templates give an empty text or no formatter instead of failing.
    EXPECT_EQ(QSLocalizedStringForDateAndTemplate(date, 99), "");
    EXPECT_FALSE(QSDateFormatterFromTemplate(-1));
    EXPECT_EQ(QSDateFormatterFromTemplate(6), QSDateFormatterFromTemplate(6));
    // The full text of template 3 holds the texts of templates 2 and 0.
    const std::string full = QSLocalizedStringForDateAndTemplate(date, 3);
    EXPECT_NE(full.find(QSLocalizedStringForDateAndTemplate(date, 2)), std::string::npos);
    EXPECT_NE(full.find(QSLocalizedStringForDateAndTemplate(date, 0)), std::string::npos);
}

TEST(QSFormatting, NumberTemplates)
{
    EnglishUS locale;
    EXPECT_EQ(QSLocalizedStringForNumberWithTemplate(1234, QSNumberTemplateCount), "1,234");
    // Percent takes a fraction, so 0.25 and not 25 stands for 25%.
    EXPECT_EQ(QSLocalizedStringForNumberWithTemplate(0.25, QSNumberTemplatePercent), "25%");
    EXPECT_EQ(QSLocalizedStringForNumberWithTemplate(3.14159, QSNumberTemplateDecimal), "3.14");
}

TEST(QSFormatting, LastUpdatedTextByDay)
{
    EnglishUS locale;
    BSClock::setControlled(newYork(3, 10, 15, 0).timeIntervalSinceReferenceDate());
    const auto cache = QSDateCache::create(newYorkCalendar());
    EXPECT_EQ(QSLastUpdatedText(std::nullopt, cache), "No Data");
    // 14:59:30 is thirty seconds before the controlled time of 15:00.
    EXPECT_EQ(QSLastUpdatedText(newYork(3, 10, 14, 59) + 30, cache), "Just now");
    // A search backwards from position 0 can match at the start alone, so this tests the prefix
    // and leaves the space and AM/PM after the time open.
    EXPECT_EQ(QSLastUpdatedText(newYork(3, 10, 9, 5), cache).rfind("Today, 9:05", 0), 0u);
    EXPECT_EQ(QSLastUpdatedText(newYork(3, 9, 9, 5), cache).rfind("Yesterday, 9:05", 0), 0u);
    // Four days back the weekday is enough; the January date on the next line is too old for that
    // and is written out in full.
    EXPECT_EQ(QSLastUpdatedText(newYork(3, 6, 9, 5), cache), "Friday");
    EXPECT_EQ(QSLastUpdatedText(newYork(1, 6, 9, 5), cache), "Jan 6, 2026");
}

TEST(QSFormatting, AttributedJoiningKeepsPartAttributes)
{
    EnglishUS locale;
    const auto bold = TKFont::boldSystemFontOfSize(20);
    const std::vector<TKAttributedString> parts
        = {TKAttributedString("120", TKTextAttributes(bold)), TKAttributedString("80")};
    const auto joined = QSUIJoinAttributedStringsWithFormat("%@ / %@ mmHg", parts);
    EXPECT_EQ(joined.string(), "120 / 80 mmHg");
    EXPECT_EQ(joined.attributesAtIndex(0).font, bold);
    // Numbered placeholders let a format change the order of the parts, as a translation may need,
    // and a doubled percent sign yields a single one.
    const auto reordered = QSUIJoinAttributedStringsWithFormat("%2$@-%1$@ %%", parts);
    EXPECT_EQ(reordered.string(), "80-120 %");
    EXPECT_EQ(QSUIJoinAttributedStringsForLocale(parts).string(), "12080");
    EXPECT_EQ(QSUIBloodPressureSystolicDiastolicSeparatorString(), "/");
    EXPECT_EQ(QSUILocalizedWorkoutTypeName(1), "American football");
    EXPECT_EQ(QSWheelchairUseDisplayName(2), "Yes");
}

TEST(QSUIFunctions, PixelsComparisonsAndPredicates)
{
    const auto screen = TKScreen::mainScreen();
    const double scale = screen->scale();
    EXPECT_DOUBLE_EQ(QSUIOnePixel(), 1.0 / scale);
    // With a scale of 2, 1.3 points are 2.6 pixels, rounded down to 2 pixels or 1.0 point.
    EXPECT_DOUBLE_EQ(QSUIFloorToScreenScale(1.3), std::floor(1.3 * scale) / scale);
    // The rect spans 0.3 to 10.4 on both axes. Rounding has to go outwards, so that the result
    // still covers all of it.
    const TKRect integral = QSUIRectIntegralToScreenScale(TKRect{{0.3, 0.3}, {10.1, 10.1}});
    EXPECT_LE(integral.origin.x, 0.3);
    EXPECT_GE(integral.origin.x + integral.size.width, 10.4);
    EXPECT_TRUE(QSUIEqualCGFloats(1.0, 1.0 + 1e-9));
    EXPECT_FALSE(QSUIEqualCGFloats(1.0, 1.001));

    const std::optional<double> none;
    // An empty value is passed over rather than treated as zero; the result is empty just when
    // both are.
    EXPECT_EQ(QSUIObjectMin(none, std::optional<double>(3.0)), 3.0);
    EXPECT_EQ(QSUIObjectMax(std::optional<double>(2.0), std::optional<double>(3.0)), 3.0);
    EXPECT_FALSE(QSUIObjectMin(none, none));
    EXPECT_FALSE(QSUIObjectIsLarger(none, std::optional<double>(1.0)));
    EXPECT_TRUE(QSUIObjectsAreEqual(none, none));
    const QSValueRange<double> range(1.0, 4.0);
    // A missing bound adds nothing to a union: the lower bound stays 1 and the upper one grows
    // from 4 to 9.
    EXPECT_EQ(range.unionRange(QSValueRange<double>(none, 9.0)), QSValueRange<double>(1.0, 9.0));
    EXPECT_TRUE(range.containsValue(4.0));
    EXPECT_FALSE(range.containsValue(4.5));
    const QSValueRange<QSQuantity> quantities(
        QSQuantity(QSUnit::unitFromString("kg"), 1), QSQuantity(QSUnit::unitFromString("kg"), 2));
    // Quantities are compared across units: 1500 g is 1.5 kg, between 1 and 2 kg.
    EXPECT_TRUE(quantities.containsValue(QSQuantity(QSUnit::unitFromString("g"), 1500)));
    EXPECT_EQ(QSUIArrayLargestValue(std::vector<std::optional<double>>{1.0, none, 7.0}), 7.0);

    const auto a = QSPredicate::truePredicate();
    // With one side missing, the other predicate comes back itself, not wrapped in a compound.
    EXPECT_EQ(QSUIPredicateMatchingPredicates(a, nullptr), a);
    EXPECT_EQ(QSUIPredicateMatchingPredicates(nullptr, a), a);
    EXPECT_FALSE(QSUIPredicateMatchingPredicates(nullptr, nullptr));
    EXPECT_TRUE(QSUIPredicateMatchingPredicates(a, a));
    EXPECT_EQ(QSUIMidDate(BSDate(10), BSDate(20)), BSDate(15));
    EXPECT_TRUE(QSBloodPressureUpArrowImage());
    EXPECT_TRUE(QSBloodPressureDownArrowImage());
    EXPECT_TRUE(QSHealthKeyColor());
}

TEST(QSAdditions, CalendarDays)
{
    const BSCalendar calendar = newYorkCalendar();
    // A sleep day runs from noon to noon, so 08:00 still belongs to the one begun on the 9th,
    // while 13:00 opens the next.
    EXPECT_EQ(qs_startOfSleepDayForDate(calendar, newYork(3, 10, 8, 0)), newYork(3, 9, 12, 0));
    EXPECT_EQ(qs_startOfSleepDayForDate(calendar, newYork(3, 10, 13, 0)), newYork(3, 10, 12, 0));
    EXPECT_EQ(qs_startOfTomorrowForDate(calendar, newYork(3, 10, 13, 0)), newYork(3, 11, 0, 0));
    EXPECT_EQ(qs_yesterdayAtNoonForDate(calendar, newYork(3, 10, 13, 0)), newYork(3, 9, 12, 0));
    EXPECT_EQ(qs_startOfMonthForDate(calendar, newYork(3, 10, 13, 0)), newYork(3, 1, 0, 0));
    // New York's clocks went forward on 8 March, a day of 23 hours. Going back 48 hours from
    // midnight on the 10th would give 23:00 on the 7th, so the step must be made in calendar days.
    EXPECT_EQ(qs_startOfWeekWithFirstWeekday(calendar, 1, newYork(3, 10, 13, 0)), newYork(3, 8, 0, 0)); // Sunday
    EXPECT_EQ(
        qs_startOfWeekWithFirstWeekday(calendar, 3, newYork(3, 10, 13, 0)), newYork(3, 10, 0, 0)); // Tuesday itself
    EXPECT_EQ(qs_oneDay().day(), 1);
    // Drops to the whole minute, not the whole second: 125.7 seconds are 2 minutes and 5.7
    // seconds, which leaves 120.
    EXPECT_EQ(qs_dateWithTruncatedSecond(BSDate(125.7)), BSDate(120));
    const auto spacing = qs_attributedStringForSpacing(6);
    EXPECT_DOUBLE_EQ(spacing.attributesAtIndex(0).kern, 6);
}
