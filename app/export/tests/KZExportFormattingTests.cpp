/*
 * Checks the functions that turn numbers, file names, coded values and dates into the export's
 * strings. Most tests run a table of inputs against expected texts, while the date test takes
 * BSDateFormatter as its reference. The tests do not depend on each other; the one that changes
 * the process-wide numeric locale puts it back.
 */
#include "KZExportFormatting.h"

#include "BSCalendar.h"
#include "BSDateFormatter.h"
#include "BSTimeZone.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <limits>

TEST(KZExportFormatting, DoublesReadBackExactly)
{
    // Covers the ends of the range, from the smallest subnormal 5e-324 to the largest double, and
    // values that need many digits. With six significant digits 123.4567 would come out as 123.457
    // and not read back.
    const double values[] = {72.5, 0.1, 1.0 / 3.0, 123.4567, 1500000.0, 1e-7, 6.02214076e23, -0.0, 5e-324,
        std::numeric_limits<double>::max(), 98.60000000000001};
    for (double value : values) {
        const std::string text = KZExportStringFromDouble(value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        EXPECT_EQ(text.find(','), std::string::npos) << text;
    }
    // Reading back is not enough: 0.10000000000000001 also gives 0.1, so the short spelling is
    // checked as well.
    EXPECT_EQ(KZExportStringFromDouble(72.5), "72.5");
    EXPECT_EQ(KZExportStringFromDouble(0.1), "0.1");
    EXPECT_EQ(KZExportStringFromDouble(123.4567), "123.4567");
    EXPECT_EQ(KZExportStringFromDouble(std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(KZExportFormatting, DoublesIgnoreTheNumericLocale)
{
    // Only takes effect where a locale with a decimal comma is installed; harmless elsewhere.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied before the change, because a later setlocale call may overwrite the string it
    // returned.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(KZExportStringFromDouble(1.25), "1.25");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(KZExportFormatting, FileNamesFromTextsAreSafe)
{
    // The expected names fit two rules: separators and line breaks become underscores, and so does
    // a leading dot. "../../etc/passwd" thus turns into ".._.._etc_passwd" and then
    // "_._.._etc_passwd". Outer blanks go, and a name with nothing left takes the fallback.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"export", "export"},
        {"Export des données", "Export des données"},
        {"../../etc/passwd", "_._.._etc_passwd"},
        {"a/b\\c", "a_b_c"},
        {"..", "_."},
        {".", "_"},
        {".hidden", "_hidden"},
        {"", "fallback"},
        {"   ", "fallback"},
        {"  padded  ", "padded"},
        {"line\nbreak", "line_break"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KZExportSafeFileName(c.text, "fallback"), c.expected) << c.text;
    }
}

TEST(KZExportFormatting, ValueNames)
{
    // Zero is not a valid value everywhere: it has a name under codes 64 and 97 but none under 91
    // and 99. A missing name is nullopt, not an empty text.
    const struct {
        int64_t code;
        int64_t value;
        std::optional<std::string> name;
    } cases[] = {
        {63, 1, "QSCategoryValueSleepAnalysisAsleep"},
        {64, 0, "QSBiologicalSexNotSet"},
        {64, 4, std::nullopt},
        {66, 8, "QSBloodTypeONegative"},
        {88, 6, "QSFitzpatrickSkinTypeVI"},
        {91, 0, std::nullopt},
        {91, 5, "QSCategoryValueCervicalMucusQualityEggWhite"},
        {95, 1, "QSCategoryValueMenstrualFlowUnspecified"},
        {97, 0, "QSCategoryValueNotApplicable"},
        {99, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KZExportValueNameForCode(c.code, c.value), c.name) << c.code << " " << c.value;
    }
}

TEST(KZExportFormatting, FixedOffsetDatesMatchThePOSIXFormatter)
{
    // Seconds from the start of 2001 in UTC. Among them are fractions on both sides of zero, where
    // -0.5 still belongs to the last second of 2000, the start of 1970 and the half second before
    // it, noon of the leap day 2000-02-29, the first moment of 1583 and a date in the 9900s.
    const double dates[] = {0.0, -0.5, 0.999, 1e9 + 0.25, -978307200.0, -978307200.5, 4.0e9, -13000000000.0,
        951782400.0 - 978307200.0 + 43200.0, 2.5e11, -12212553600.0 - 978307200.0};
    // Includes offsets that are not whole hours: 19800 is +0530 and -34200 is -0930.
    const int64_t offsets[] = {0, 3600, -18000, 19800, -34200, 50400};
    for (int64_t offset : offsets) {
        const BSTimeZone zone = *BSTimeZone::timeZoneForSecondsFromGMT(offset);
        for (bool compact : {false, true}) {
            BSDateFormatter formatter;
            formatter.usePOSIXLocale();
            BSCalendar calendar = BSCalendar::calendarWithIdentifier(BSCalendarIdentifierGregorian);
            calendar.setTimeZone(zone);
            formatter.setCalendar(calendar);
            formatter.setTimeZone(zone);
            formatter.setDateFormat(compact ? "yyyyMMddHHmmssZZZ" : "yyyy-MM-dd HH:mm:ss ZZZ");
            for (double seconds : dates) {
                const BSDate date = BSDate::dateWithTimeIntervalSinceReferenceDate(seconds);
                // The function may decline a date, so only the texts it does give are compared
                // with the formatter's.
                if (std::optional<std::string> text = KZExportFixedOffsetDateString(date, offset, compact)) {
                    EXPECT_EQ(*text, formatter.stringFromDate(date)) << seconds << " " << offset;
                }
            }
        }
    }
    // This date falls in 1557, before the Gregorian calendar began in 1582, and must be declined.
    EXPECT_FALSE(
        KZExportFixedOffsetDateString(BSDate::dateWithTimeIntervalSinceReferenceDate(-14000000000.0), 0, false));
    // Midnight UTC at the start of 2001, moved back 18000 seconds or five hours, lands on the
    // evening of the previous year.
    EXPECT_EQ(KZExportFixedOffsetDateString(BSDate::dateWithTimeIntervalSinceReferenceDate(0.0), -18000, false),
        "2000-12-31 19:00:00 -0500");
}
