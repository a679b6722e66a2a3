/*
 * Pins down how locale identifiers are normalised, where the current locale and system time zone
 * come from, and what regional settings and zone offsets result. The tests of current values
 * change environment variables through scoped guards and then set an override, which has to win
 * until it is cleared with nullopt. The system zone also needs an explicit reset after each change
 * of TZ, whereas the locale follows its variables without one.
 */
#include "BSLocale.h"

#include "BSTestSupport.h"
#include "BSTimeZone.h"

#include <gtest/gtest.h>

namespace {

TEST(BSLocale, IdentifiersAreCanonical)
{
    struct Case {
        const char* given;
        const char* identifier;
        const char* language;
        const char* region;
    };
    // The encoding suffix is dropped and a hyphen becomes an underscore, while C and POSIX share
    // one identifier. A language without a region yields an empty country code, not a guessed one.
    for (const Case& c : {Case{"de_DE.UTF-8", "de_DE", "de", "DE"}, Case{"en-GB", "en_GB", "en", "GB"},
             Case{"C", "en_US_POSIX", "en", "US"}, Case{"POSIX", "en_US_POSIX", "en", "US"},
             Case{"fr", "fr", "fr", ""}}) {
        const BSLocale locale(c.given);
        // The streamed input names the failing row, since all rows share these assertions.
        EXPECT_EQ(locale.localeIdentifier(), c.identifier) << c.given;
        EXPECT_EQ(locale.languageCode(), c.language) << c.given;
        EXPECT_EQ(locale.countryCode(), c.region) << c.given;
    }
}

TEST(BSLocale, CurrentComesFromOverrideThenEnvironment)
{
    // LC_ALL and LC_MESSAGES take precedence over LANG, so both are unset to let LANG decide
    // whatever the machine has configured.
    BSTestScopedEnvironment all("LC_ALL", std::nullopt);
    BSTestScopedEnvironment messages("LC_MESSAGES", std::nullopt);
    BSTestScopedEnvironment lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(BSLocale::currentLocale().localeIdentifier(), "de_DE");
    {
        // The guard ends with this block, and the later return to de_DE depends on that.
        BSTestScopedEnvironment overriding("LC_ALL", "en_GB.UTF-8");
        EXPECT_EQ(BSLocale::currentLocale().localeIdentifier(), "en_GB");
    }
    BSLocale::setCurrentLocaleOverride("fr_FR");
    EXPECT_EQ(BSLocale::currentLocale().localeIdentifier(), "fr_FR");
    // Clearing the override brings back the environment's answer, not a fixed default.
    BSLocale::setCurrentLocaleOverride(std::nullopt);
    EXPECT_EQ(BSLocale::currentLocale().localeIdentifier(), "de_DE");
    // With none of the three variables set, the result is the same as for the C locale. This guard
    // is destroyed before lang, so the two changes to LANG unwind in the right order.
    BSTestScopedEnvironment none("LANG", std::nullopt);
    EXPECT_EQ(BSLocale::currentLocale().localeIdentifier(), "en_US_POSIX");
}

TEST(BSLocale, RegionalPreferences)
{
    struct Case {
        const char* identifier;
        bool metric;
        bool twentyFour;
        int64_t firstWeekday;
        int64_t minimumDays;
    };
    // Weekdays count from 1 for Sunday, so 2 means the week starts on Monday. A minimum of 4 days
    // makes the first week the one holding most of its days in the new year.
    for (const Case& c : {Case{"en_US", false, false, 1, 1}, Case{"de_DE", true, true, 2, 4},
             Case{"en_GB", true, true, 2, 4}, Case{"fr_FR", true, true, 2, 4}}) {
        const BSLocale locale(c.identifier);
        EXPECT_EQ(locale.usesMetricSystem(), c.metric) << c.identifier;
        EXPECT_EQ(locale.uses24HourTime(), c.twentyFour) << c.identifier;
        EXPECT_EQ(locale.firstWeekday(), c.firstWeekday) << c.identifier;
        EXPECT_EQ(locale.minimumDaysInFirstWeek(), c.minimumDays) << c.identifier;
    }
    // Saturday comes before Sunday, and the comparison depends on that order.
    EXPECT_EQ(BSLocale("de_DE").weekendDays(), (std::vector<int64_t>{7, 1}));
    // The name is written in the receiver's language, not in that of the locale being named.
    EXPECT_EQ(BSLocale("en_US").localizedStringForLocaleIdentifier("de_DE"), "German (Germany)");
}

TEST(BSTimeZone, NamedFixedAndUnknownZones)
{
    const auto berlin = BSTimeZone::timeZoneWithName("Europe/Berlin");
    ASSERT_TRUE(berlin);
    const BSDate winter = BSDate::dateWithTimeIntervalSince1970(1704067200); // 2024-01-01 UTC
    const BSDate summer = BSDate::dateWithTimeIntervalSince1970(1719792000); // 2024-07-01 UTC
    // Berlin is at UTC+1 in winter and UTC+2 in summer; the daylight saving offset is just the
    // difference, 7200 - 3600 = 3600.
    EXPECT_EQ(berlin->secondsFromGMTForDate(winter), 3600);
    EXPECT_EQ(berlin->secondsFromGMTForDate(summer), 7200);
    EXPECT_FALSE(berlin->isDaylightSavingTimeForDate(winter));
    EXPECT_TRUE(berlin->isDaylightSavingTimeForDate(summer));
    EXPECT_DOUBLE_EQ(berlin->daylightSavingTimeOffsetForDate(summer), 3600);
    // 2024-03-31 01:00 UTC.
    EXPECT_EQ(
        berlin->nextDaylightSavingTimeTransitionAfterDate(winter), BSDate::dateWithTimeIntervalSince1970(1711846800));

    // The minus sign covers hours and minutes together: -(18000 + 1800) = -19800 seconds, hence
    // the name GMT-0530.
    const auto fixed = BSTimeZone::timeZoneForSecondsFromGMT(-(5 * 3600 + 30 * 60));
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->name(), "GMT-0530");
    EXPECT_EQ(fixed->secondsFromGMTForDate(summer), -(5 * 3600 + 30 * 60));
    // A fixed offset has no transitions, so the result is empty.
    EXPECT_FALSE(fixed->nextDaylightSavingTimeTransitionAfterDate(winter));
    // Nineteen hours is out of range and gives no zone instead of a clamped one.
    EXPECT_FALSE(BSTimeZone::timeZoneForSecondsFromGMT(19 * 3600));
    EXPECT_FALSE(BSTimeZone::timeZoneWithName("Mars/Olympus_Mons"));
    EXPECT_FALSE(BSTimeZone::timeZoneWithName(""));
    EXPECT_EQ(BSTimeZone::timeZoneWithName("GMT+02:00")->secondsFromGMTForDate(winter), 7200);
    // An abbreviation resolves to a regional zone that observes daylight saving, not to a fixed
    // offset of -5 hours.
    EXPECT_EQ(BSTimeZone::timeZoneWithAbbreviation("EST")->name(), "America/New_York");
    EXPECT_EQ(BSTimeZone::timeZoneWithName("America/New_York")->abbreviationForDate(winter), "EST");
    EXPECT_TRUE(*berlin == *BSTimeZone::timeZoneWithName("Europe/Berlin"));
    EXPECT_FALSE(*berlin == BSTimeZone::GMT());
}

TEST(BSTimeZone, SystemZoneFromTZAndDefaultOverride)
{
    {
        BSTestScopedEnvironment tz("TZ", ":Asia/Tokyo");
        // Without the reset, a system zone determined earlier could still be in use. The leading
        // colon in TZ is not part of the zone name.
        BSTimeZone::resetSystemTimeZone();
        EXPECT_EQ(BSTimeZone::systemTimeZone().name(), "Asia/Tokyo");
        EXPECT_EQ(BSTimeZone::defaultTimeZone().name(), "Asia/Tokyo");
        BSTimeZone::setDefaultTimeZone(*BSTimeZone::timeZoneWithName("Europe/Berlin"));
        EXPECT_EQ(BSTimeZone::defaultTimeZone().name(), "Europe/Berlin");
        // Overriding the default must leave the system zone alone.
        EXPECT_EQ(BSTimeZone::systemTimeZone().name(), "Asia/Tokyo");
        BSTimeZone::setDefaultTimeZone(std::nullopt);
    }
    {
        // A path into the zone database is accepted too, and the name is what follows the zoneinfo
        // directory.
        BSTestScopedEnvironment tz("TZ", "/usr/share/zoneinfo/America/New_York");
        BSTimeZone::resetSystemTimeZone();
        EXPECT_EQ(BSTimeZone::systemTimeZone().name(), "America/New_York");
    }
    // Runs after the guard has ended, so later tests do not inherit New York.
    BSTimeZone::resetSystemTimeZone();
}

} // namespace
