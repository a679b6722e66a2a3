/*
 * Formats one fixed moment in several locales and zones and compares the text exactly, then parses
 * text back to the same moment. The formatters are built with a locale and zone first and given a
 * template, a pattern or styles afterwards, and some tests change the locale or zone later to see
 * what is recomputed. The expected strings depend on the locale data of ICU. The relative-date
 * test pins the process-wide clock, since its words depend on the current day.
 */
#include "BSDateFormatter.h"

#include "BSCalendar.h"
#include "BSClock.h"
#include "BSDateIntervalFormatter.h"

#include <gtest/gtest.h>

namespace {

// ICU writes a narrow no-break space before the day period ("3:05 PM").
const std::string kNarrowSpace = "\u202f";

BSTimeZone berlin() { return *BSTimeZone::timeZoneWithName("Europe/Berlin"); }

// Wednesday 12 June 2024, 15:05 in Berlin (13:05 UTC).
BSDate sampleDate() { return BSDate::dateWithTimeIntervalSince1970(1718197500); }

// The formatter comes back with neither style nor pattern, so each test chooses one. The zone
// defaults to Berlin, where the sample reads 15:05.
std::unique_ptr<BSDateFormatter> formatter(const std::string& locale, const BSTimeZone& zone = berlin())
{
    auto result = std::make_unique<BSDateFormatter>();
    result->setLocale(BSLocale(locale));
    result->setTimeZone(zone);
    return result;
}

TEST(BSDateFormatter, TemplatesFollowTheLocale)
{
    struct Case {
        const char* locale;
        const char* dateTemplate;
        std::string expected;
    };
    // In a template the letter j asks for the hour in the locale's own cycle, so one template
    // gives 3:05 PM in the US and 15:05 in Germany. The order of the fields and the punctuation
    // come from the locale too.
    const Case cases[] = {
        {"en_US", "yMMMd", "Jun 12, 2024"},
        {"de_DE", "yMMMd", "12. Juni 2024"},
        {"en_GB", "yMMMd", "12 Jun 2024"},
        {"en_US", "jm", "3:05" + kNarrowSpace + "PM"},
        {"de_DE", "jm", "15:05"},
        {"en_GB", "jm", "15:05"},
        {"en_US", "MMMMEEEEd", "Wednesday, June 12"},
        {"de_DE", "MMMMEEEEd", "Mittwoch, 12. Juni"},
    };
    for (const Case& c : cases) {
        auto f = formatter(c.locale);
        f->setLocalizedDateFormatFromTemplate(c.dateTemplate);
        EXPECT_EQ(f->stringFromDate(sampleDate()), c.expected) << c.locale << " " << c.dateTemplate;
    }
}

TEST(BSDateFormatter, ChangingTheLocaleRebuildsTheTemplate)
{
    auto f = formatter("en_US");
    f->setLocalizedDateFormatFromTemplate("jm");
    EXPECT_EQ(f->dateFormat(), "h:mm" + kNarrowSpace + "a");
    // The formatter remembers the template and not just the pattern made from it, so a new locale
    // yields a new pattern without another template call.
    f->setLocale(BSLocale("de_DE"));
    EXPECT_EQ(f->dateFormat(), "HH:mm");
    EXPECT_EQ(BSDateFormatter::dateFormatFromTemplate("yMd", BSLocale("de_DE")), "d.M.y");
}

TEST(BSDateFormatter, TwentyFourHourDetection)
{
    EXPECT_FALSE(BSDateFormatter::localeUses24HourTime(BSLocale("en_US")));
    EXPECT_TRUE(BSDateFormatter::localeUses24HourTime(BSLocale("de_DE")));
    EXPECT_TRUE(BSDateFormatter::localeUses24HourTime(BSLocale("en_GB")));
    EXPECT_FALSE(BSLocale::POSIXLocale().uses24HourTime());
}

TEST(BSDateFormatter, StylesPerLocale)
{
    auto us = formatter("en_US");
    us->setDateStyle(BSDateFormatterShortStyle);
    // With only a date style set, the time is left out altogether.
    EXPECT_EQ(us->stringFromDate(sampleDate()), "6/12/24");
    us->setTimeStyle(BSDateFormatterShortStyle);
    EXPECT_EQ(us->stringFromDate(sampleDate()), "6/12/24, 3:05" + kNarrowSpace + "PM");
    auto de = formatter("de_DE");
    de->setDateStyle(BSDateFormatterMediumStyle);
    EXPECT_EQ(de->stringFromDate(sampleDate()), "12.06.2024");
    de->setDateStyle(BSDateFormatterLongStyle);
    de->setTimeStyle(BSDateFormatterLongStyle);
    EXPECT_EQ(de->stringFromDate(sampleDate()), "12. Juni 2024 um 15:05:00 MESZ");
    // Without any style or pattern the result is an empty string, not some default format.
    BSDateFormatter none;
    EXPECT_EQ(none.stringFromDate(sampleDate()), "");
}

TEST(BSDateFormatter, FixedPOSIXFormatRoundTripsAndRejectsJunk)
{
    auto f = formatter("de_DE", *BSTimeZone::timeZoneWithName("America/New_York"));
    // This replaces the German locale but leaves the New York zone in place, so 13:05 UTC is
    // written as 09:05 with the offset -04:00.
    f->usePOSIXLocale();
    f->setDateFormat("yyyy-MM-dd'T'HH:mm:ssZZZZZ");
    EXPECT_EQ(f->stringFromDate(sampleDate()), "2024-06-12T09:05:00-04:00");
    EXPECT_EQ(f->dateFromString("2024-06-12T09:05:00-04:00"), sampleDate());
    // Space around the text is tolerated, and the offset in the text wins over the formatter's
    // zone: 15:05 at +02:00 is the same moment as 09:05 at -04:00.
    EXPECT_EQ(f->dateFromString(" 2024-06-12T15:05:00+02:00\n"), sampleDate());
    // The whole text has to match, so a valid date with words after it is refused.
    EXPECT_FALSE(f->dateFromString("2024-06-12T09:05:00-04:00 and more"));
    EXPECT_FALSE(f->dateFromString("yesterday"));
    EXPECT_FALSE(f->dateFromString(""));
    // Month 13 and day 45 are refused and do not roll over into a later date.
    EXPECT_FALSE(f->dateFromString("2024-13-45T09:05:00-04:00"));
}

TEST(BSDateFormatter, ParsesLocalisedText)
{
    auto f = formatter("de_DE");
    f->setDateFormat("d. MMMM y HH:mm");
    // The text carries no zone, so the wall time is read in the formatter's zone, Berlin.
    EXPECT_EQ(f->dateFromString("12. Juni 2024 15:05"), sampleDate());
}

TEST(BSDateFormatter, RelativeFormattingNamesNearDays)
{
    // Today is measured against the platform clock, so it is set to the sample moment.
    BSClock::setControlled(sampleDate().timeIntervalSinceReferenceDate());
    auto f = formatter("en_US");
    f->setDateStyle(BSDateFormatterMediumStyle);
    f->setDoesRelativeDateFormatting(true);
    EXPECT_EQ(f->stringFromDate(sampleDate()), "Today");
    EXPECT_EQ(f->stringFromDate(sampleDate() - 86400), "Yesterday");
    // Five days back has no relative name, and the formatter falls back to its medium date style.
    EXPECT_EQ(f->stringFromDate(sampleDate() - 5 * 86400), "Jun 7, 2024");
    f->setTimeStyle(BSDateFormatterShortStyle);
    // Only the date part becomes a word; the time keeps its own style.
    EXPECT_EQ(f->stringFromDate(sampleDate()), "Today, 3:05" + kNarrowSpace + "PM");
    EXPECT_EQ(f->stringFromDate(sampleDate() + 2 * 86400), "Jun 14, 2024, 3:05" + kNarrowSpace + "PM");
    auto de = formatter("de_DE");
    de->setDateStyle(BSDateFormatterMediumStyle);
    de->setDoesRelativeDateFormatting(true);
    EXPECT_EQ(de->stringFromDate(sampleDate() + 86400), "Morgen");
    BSClock::useSystemClock();
}

TEST(BSDateFormatter, SymbolsOfTheLocale)
{
    auto us = formatter("en_US");
    // Weekday lists start with Sunday at index 0 whatever the locale's first weekday, so index 6
    // is Saturday. Month lists count from 0 as well, which puts March at 2.
    const auto weekdays = us->veryShortStandaloneWeekdaySymbols();
    ASSERT_EQ(weekdays.size(), 7u);
    EXPECT_EQ(weekdays[0], "S");
    EXPECT_EQ(weekdays[1], "M");
    EXPECT_EQ(us->shortWeekdaySymbols()[6], "Sat");
    EXPECT_EQ(us->monthSymbols().size(), 12u);
    EXPECT_EQ(us->AMSymbol(), "AM");
    auto de = formatter("de_DE");
    EXPECT_EQ(de->standaloneMonthSymbols()[2], "März");
    EXPECT_EQ(de->weekdaySymbols()[0], "Sonntag");
}

TEST(BSDateFormatter, TimeZoneChangesTheWallTime)
{
    auto f = formatter("en_GB", *BSTimeZone::timeZoneWithName("Asia/Kolkata"));
    f->setDateFormat("HH:mm");
    // 13:05 UTC plus five and a half hours is 18:35. With the zone changed to three hours behind
    // UTC, the same pattern gives 10:05.
    EXPECT_EQ(f->stringFromDate(sampleDate()), "18:35");
    f->setTimeZone(*BSTimeZone::timeZoneForSecondsFromGMT(-3 * 3600));
    EXPECT_EQ(f->stringFromDate(sampleDate()), "10:05");
}

TEST(BSDateIntervalFormatter, SharesWhatBothEndsHaveInCommon)
{
    BSDateIntervalFormatter f;
    f.setTimeZone(berlin());
    f.setDateStyle(BSDateFormatterMediumStyle);
    f.setTimeStyle(BSDateFormatterNoStyle);
    f.setLocale(BSLocale("de_DE"));
    // Month and year are the same at both ends, so they are written once and only the day becomes
    // a range.
    EXPECT_EQ(f.stringFromDate(sampleDate(), sampleDate() + 2 * 86400), "12.–14. Juni 2024");
    f.setLocale(BSLocale("en_US"));
    // The US text has thin spaces around the dash where the German one has none, so they are
    // spelled as escapes to stay visible.
    EXPECT_EQ(f.stringFromDate(sampleDate(), sampleDate() + 2 * 86400), "Jun 12\u2009–\u200914, 2024");
    // Equal ends collapse to a single date.
    EXPECT_EQ(f.stringFromDate(sampleDate(), sampleDate()), "Jun 12, 2024");
    // The template takes over from the styles, so only times appear. Both ends are in the
    // afternoon, and PM is written once.
    f.setDateTemplate("jm");
    EXPECT_EQ(
        f.stringFromDateInterval(BSDateInterval(sampleDate(), 3600)), "3:05\u2009–\u20094:05" + kNarrowSpace + "PM");
}

} // namespace
