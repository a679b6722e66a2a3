/*
 * Builds chart read-out formatters, renders them and compares the resulting characters with
 * expected texts. The parameterised tests run once per locale; where the locales differ, pick
 * takes the en_US text first and the de_DE text second. Data units are looked up by numeric
 * identifier in the shared controller, while the unit controller for these tests comes from the
 * fixture. The last two tests stand outside the fixture: one installs its own locale override and
 * has to remove it again, the other needs no locale at all.
 */
#include "BSLocale.h"
#include "BSTestSupport.h"
#include "BSTimeZone.h"
#include "KZChartAxisTexts.h"
#include "KZFormatterTestSupport.h"
#include "KZFormatting.h"
#include "KZInteractiveChartDataFormatter.h"
#include "KZNumberFormatters.h"
#include "QSDataUnitController.h"
#include "QSFormatting.h"
#include "QSHealthStore.h"
#include "QSUnitController.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A failed lookup is reported with the identifier, but EXPECT_TRUE does not end the test, so the
// empty reference is still returned to the caller.
QSDataUnitRef dataUnit(int64_t identifier)
{
    auto unit = QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(identifier);
    EXPECT_TRUE(unit) << identifier;
    return unit;
}

// Attachments (the blood-pressure arrows) read as U+FFFC, spacings as a zero-width space.
const std::string arrow = "\uFFFC";
const std::string gap = "\u200B";

class KZReadOutLocaleTest : public KZFormatterLocaleTest {
protected:
    // Renders with the major font at 25 and the minor at 20, then drops the attributes through
    // string(). The tests using it therefore compare characters only; a change of font or colour
    // would go unnoticed here.
    [[nodiscard]] std::string text(const KZInteractiveChartDataFormatter& formatter, int64_t identifier) const
    {
        return formatter
            .formattedStringWithMajorFont(
                TKFont::systemFontOfSize(25), TKFont::systemFontOfSize(20), unitController, dataUnit(identifier))
            .string();
    }
};

TEST_P(KZReadOutLocaleTest, SingleValuesAndMinMax)
{
    struct Case {
        int64_t dataUnit;
        double value;
        bool prefixed;
        std::string text;
    };
    // The unit name agrees in number with the stored value.
    const std::vector<Case> cases = {
        {7, 1, false, "1 step"},
        {7, 8432, false, pick("8,432 steps", "8.432 steps")},
        {7, 12, true, "steps: 12"},
        {6, 72, false, "72 BPM"},
    };
    // Each case gets a fresh formatter, so the prefixed flag of one case cannot leak into the
    // next. The streamed unit and value identify the failing row.
    for (const auto& c : cases) {
        KZInteractiveChartSinglePointFormatter formatter;
        formatter.setValue(c.value);
        formatter.setPrefixedUnit(c.prefixed);
        EXPECT_EQ(text(formatter, c.dataUnit), c.text) << c.dataUnit << " " << c.value;
    }

    KZInteractiveChartMinMaxFormatter minMax;
    minMax.setMinValue(1);
    minMax.setMaxValue(112);
    // Always the unit's form for 2, even for a minimum of 1.
    EXPECT_EQ(text(minMax, 7), "min: 1 max: 112 steps");
    // The same formatter is rendered again, so the bounds 1 and 112 stay and only the unit moves
    // to the front. It is followed by two spaces and no colon, unlike the single value's "steps:
    // 12".
    minMax.setPrefixedUnit(true);
    EXPECT_EQ(text(minMax, 7), "steps  min: 1 max: 112");
}

TEST_P(KZReadOutLocaleTest, BloodPressureWithArrows)
{
    // The numbers field packs both expected halves into one string, systolic before the bar and
    // diastolic after it.
    struct Case {
        std::optional<QSValueRange<double>> systolic;
        std::optional<QSValueRange<double>> diastolic;
        std::string numbers;
    };
    const std::string separator = QSUIBloodPressureSystolicDiastolicSeparatorString();
    // In the second case the systolic bounds differ by 1e-8, below 2^-23 (about 1.2e-7), so "120"
    // is expected rather than a range.
    const std::vector<Case> cases = {
        {QSValueRange<double>(118, 131), QSValueRange<double>(76, 84), "118\u2013131|76\u201384"},
        // Equal within 2^-23: one number.
        {QSValueRange<double>(120, 120 + 1e-8), QSValueRange<double>(80, 80), "120|80"},
        // A missing range reads as no data; the other one still shows.
        {QSValueRange<double>(125, 125), std::nullopt, "125|" + KZNoDataString()},
    };
    for (const auto& c : cases) {
        KZInteractiveChartBloodPressureFormatter formatter;
        formatter.setSystolicRange(c.systolic);
        formatter.setDiastolicRange(c.diastolic);
        // For "120|80" the bar is at index 3: the first three characters give "120" and everything
        // from index 4 gives "80". The en dashes take several bytes in UTF-8, but none of those
        // bytes can equal the bar, so the split is also right for ranges.
        const std::string systolic = c.numbers.substr(0, c.numbers.find('|'));
        const std::string diastolic = c.numbers.substr(c.numbers.find('|') + 1);
        // The unit in its form for 1.
        const std::string expected = arrow + gap + systolic + gap + separator + gap + arrow + gap + diastolic + " "
            + unitController->localizedDisplayNameForDataUnit(dataUnit(13), 1);
        EXPECT_EQ(text(formatter, 13), expected) << c.numbers;
    }
}

TEST_P(KZReadOutLocaleTest, TimePeriodsAndCategoryValues)
{
    // The period is 25920 seconds, that is 7 hours and 12 minutes. Clearing the prefix on the same
    // formatter must remove the colon and space along with the word.
    KZInteractiveChartStaticPrefixTimePeriodFormatter asleep;
    asleep.setTimePeriod(7 * 3600 + 12 * 60);
    asleep.setTimePeriodPrefix(std::string("Asleep"));
    EXPECT_EQ(text(asleep, 58), "Asleep: 7hr 12min");
    asleep.setTimePeriodPrefix(std::string());
    EXPECT_EQ(text(asleep, 58), "7hr 12min");

    // Here the caller sets no prefix text: the label "In Bed" is looked up from value 0 of the
    // data unit. The expected text for a whole hour keeps a zero-width space between number and
    // unit.
    KZInteractiveChartEnumeratedValuePrefixedTimePeriodFormatter inBed;
    inBed.setValue(0);
    inBed.setTimePeriod(3600);
    EXPECT_EQ(text(inBed, 58), "In Bed: 1" + gap + "hr");

    struct Case {
        int64_t dataUnit;
        int64_t value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {80, 3, "Medium"},
        {78, 2, "Positive"},
        // No labels: the data unit's name.
        {79, 1, dataUnit(79)->displayName()},
        // Labels without this value: the value itself.
        {80, 9, "9"},
    };
    for (const auto& c : cases) {
        KZInteractiveChartCategoryValueFormatter formatter;
        formatter.setValue(c.value);
        EXPECT_EQ(text(formatter, c.dataUnit), c.text) << c.dataUnit << " " << c.value;
    }

    // The data unit is still passed in, but its name must not appear: this formatter shows only
    // the number, grouped for the locale.
    KZInteractiveChartNumberFormatter count;
    count.setValue(1234);
    count.setNumberFormatter(KZNumberFormatterWithNoDecimals());
    EXPECT_EQ(text(count, 79), pick("1,234", "1.234"));
}

TEST_P(KZReadOutLocaleTest, EnumeratedValues)
{
    // The inputs are positions in the stacked order, not stored values. Position 0 is value 5 (Egg
    // White) and position 4 is value 1 (Dry), so {4, 3, 2} reads values 1, 2 and 3. Labels are
    // joined in the order given, not sorted.
    struct Case {
        std::vector<int64_t> positions;
        std::string text;
    };
    // Stacked order of cervical mucus: 5, 4, 3, 2, 1.
    const std::vector<Case> cases = {
        {{0}, "Egg White"},
        {{0, 4}, "Egg White, Dry"},
        {{4, 3, 2}, "Dry, Sticky, Creamy"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        KZInteractiveChartEnumeratedValueFormatter formatter;
        formatter.setValues(c.positions);
        EXPECT_EQ(text(formatter, 77), c.text);
    }
}

// For the sleep bound, 13 h 30 min after noon is 1:30 the next morning. The en_US text has a
// narrow no-break space before AM, so an ordinary space there would fail the comparison.
TEST_P(KZReadOutLocaleTest, AxisTexts)
{
    // Sleep bounds on the dashboard are times of day since noon; the interactive sleep axis
    // carries durations and reads hours. Others use their unit's formatter, clamped.
    EXPECT_EQ(kz_dashboardChartBoundStringFromValue(dataUnit(58), 13 * 3600 + 30 * 60, nullptr, unitController),
        pick("1:30\u202fAM", "01:30"));
    EXPECT_EQ(kz_interactiveChartAxisStringFromValue(dataUnit(58), 8 * 3600, nullptr, unitController),
        KZStringForTimePeriod(8 * 3600, false));
    // The same 8 hours go through both functions: one reads them as a duration, the other as a
    // time of day, 8 in the evening. Equal texts would mean that the two meanings had been mixed
    // up.
    EXPECT_NE(kz_interactiveChartAxisStringFromValue(dataUnit(58), 8 * 3600, nullptr, unitController),
        kz_dashboardChartBoundStringFromValue(dataUnit(58), 8 * 3600, nullptr, unitController));
    EXPECT_EQ(
        kz_dashboardChartBoundStringFromValue(dataUnit(7), 12000, nullptr, unitController), pick("12,000", "12.000"));
    EXPECT_EQ(kz_dashboardChartBoundStringFromValue(dataUnit(6), 72, nullptr, unitController), "72");
    EXPECT_FALSE(_kz_numberFormatterForCharting(*dataUnit(6)));
    EXPECT_TRUE(_kz_numberFormatterForCharting(*dataUnit(58)));
}

// Each TEST_P above runs once per name listed. pick offers just two texts, so another locale also
// needs its own expectations.
INSTANTIATE_TEST_SUITE_P(Locales, KZReadOutLocaleTest, ::testing::Values("en_US", "de_DE"));

TEST(KZReadOut, RightToLeftLocaleReversesTheParts)
{
    BSTestHealthProfile profile;
    // Set before the unit controller is created and kept until both strings exist, so the text and
    // the unit name compared with it are made under the same locale.
    BSLocale::setCurrentLocaleOverride(std::string("ar_EG"));
    auto store = std::make_shared<QSHealthStore>();
    auto unitController = QSUnitController::create(store);
    KZInteractiveChartSinglePointFormatter formatter;
    formatter.setValue(1);
    const std::string text = formatter
                                 .formattedStringWithMajorFont(TKFont::systemFontOfSize(25),
                                     TKFont::systemFontOfSize(20), unitController, dataUnit(7))
                                 .string();
    // This name is the expected start of the text. rfind with position 0 can match only at the
    // very beginning, so a result of 0 proves that the text starts with the unit.
    const std::string unit = unitController->localizedDisplayNameForDataUnit(dataUnit(7), 1);
    // Cleared before the checks, once both strings are made, so that later tests do not inherit
    // the Arabic locale.
    BSLocale::setCurrentLocaleOverride(std::nullopt);
    // The unit comes first, the value last.
    EXPECT_EQ(text.rfind(unit, 0), 0U) << text;
    EXPECT_NE(text.back(), ' ') << text;
}

TEST(KZReadOut, BaseFormatterAndEnumeratedNumberFormatter)
{
    // The base class has no text of its own and must throw, so a subclass has to supply the
    // formatting.
    KZInteractiveChartDataFormatter base;
    EXPECT_THROW((void)base.formattedStringWithMajorFont(nullptr, nullptr, nullptr, dataUnit(7)), std::logic_error);

    // A value without a label gives nullopt here, whereas the category value formatter above falls
    // back to the number itself, as with 9.
    KZEnumeratedDataUnitNumberFormatter formatter(*dataUnit(78));
    EXPECT_EQ(formatter.stringFromNumber(3, nullptr, nullptr), std::optional<std::string>("Indeterminate"));
    EXPECT_EQ(formatter.stringFromNumber(0, nullptr, nullptr), std::nullopt);
    EXPECT_FALSE(formatter.returnsUnitWithValueForDisplay());
}

} // namespace
