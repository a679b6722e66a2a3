/*
 * Checks how values become text: which number formatter and formatter class a type gets, how
 * attributed parts are put together, what two locales produce, and the order, labels and defaults
 * of category values. Types are found by code and data units by identifier, so most bare numbers
 * in the tables are lookup keys. The locale tests run once per locale, with pick choosing the
 * expected text, and ask the fixture's unit controller for the preferred unit before a formatter
 * is made.
 */
#include "BSLocale.h"
#include "BSTestSupport.h"
#include "BSTimeZone.h"
#include "KZCategoryValues.h"
#include "KZDataUnitValueFormatter.h"
#include "KZEnumeratedDataUnitValueFormatter.h"
#include "KZFormatterTestSupport.h"
#include "KZFormatters.h"
#include "KZFormatting.h"
#include "KZHeightDataUnitValueFormatter.h"
#include "KZNumberFormatters.h"
#include "KZQuantityDataPrefixedUnitValueFormatter.h"
#include "KZQuantityDataUnitValueFormatter.h"
#include "KZTimePeriodDataUnitValueFormatter.h"
#include "QSCharacteristics.h"
#include "QSDataUnitController.h"
#include "QSFormatting.h"
#include "QSHealthStore.h"
#include "QSUnitController.h"

#include <gtest/gtest.h>

namespace {

// The gap of a spacing part: a zero-width space that carries the kern.
const std::string gap = "\u200B";

// Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. A
// failed lookup is reported with its identifier.
QSDataUnitRef dataUnit(int64_t identifier)
{
    auto unit = QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(identifier);
    EXPECT_TRUE(unit) << identifier;
    return unit;
}

// Type codes are a different numbering from the data unit identifiers above: height is code 2 here
// but identifier 3 there, and stand hours are 70 here but 75 there.
QSObjectTypeRef typeWithCode(int64_t code)
{
    auto type = QSObjectType::dataTypeWithCode(code);
    EXPECT_TRUE(type) << code;
    return type;
}

TEST(KZFormatters, NumberFormatterByTypeCodeAndContext)
{
    // Types without a formatter of their own should get the very formatter this rule holds, so
    // those checks compare pointers.
    const auto rule = QSDecimalPrecisionRule::ruleWithDecimalPrecision(1);
    for (auto context : {KZValueFormattingContextDefault, KZValueFormattingContextList}) {
        // The cast gives null for a formatter of another class, so the assertion below checks the
        // class as well as the presence.
        auto standHours = std::dynamic_pointer_cast<const KZTimePeriodNumberFormatter>(
            kz_numberFormatterForUnit(*typeWithCode(70), std::nullopt, rule, context));
        ASSERT_TRUE(standHours);
        EXPECT_TRUE(standHours->shouldRoundToHours());
        for (int64_t code : {63, 79, 99}) {
            auto formatter = std::dynamic_pointer_cast<const KZTimePeriodNumberFormatter>(
                kz_numberFormatterForUnit(*typeWithCode(code), std::nullopt, rule, context));
            ASSERT_TRUE(formatter) << code;
            EXPECT_FALSE(formatter->shouldRoundToHours());
        }
        // Height takes the shared instance and leaves the decimal rule aside.
        EXPECT_EQ(kz_numberFormatterForUnit(*typeWithCode(2), QSUnit::meterUnit(), rule, context),
            KZHeightNumberFormatter::sharedInstance());
        EXPECT_EQ(kz_numberFormatterForUnit(*typeWithCode(62), QSUnit::degreeCelsiusUnit(), rule, context),
            rule->numberFormatter());
    }
    // For these types the context decides: a list gets the formatter that scales distances, while
    // a call without a context gets the rule's own.
    for (int64_t code : {8, 83, 110}) {
        EXPECT_TRUE(std::dynamic_pointer_cast<const KZNaturalScaleDistanceMeasurementFormatter>(
            kz_numberFormatterForUnit(*typeWithCode(code), QSUnit::meterUnit(), rule, KZValueFormattingContextList)))
            << code;
        EXPECT_EQ(kz_numberFormatterForUnit(*typeWithCode(code), QSUnit::meterUnit(), rule), rule->numberFormatter())
            << code;
    }
}

TEST(KZFormatters, ValueFormatterClassByTypeCode)
{
    struct Case {
        int64_t code;
        KZDataUnitValueFormatterClass formatterClass;
    };
    // A formatter class is represented by the address of its factory function, so comparing
    // classes means comparing function pointers.
    const auto quantity = &KZMakeDataUnitValueFormatter<KZQuantityDataUnitValueFormatter>;
    const auto timePeriod = &KZMakeDataUnitValueFormatter<KZTimePeriodDataUnitValueFormatter>;
    const auto enumerated = &KZMakeDataUnitValueFormatter<KZEnumeratedDataUnitValueFormatter>;
    const Case cases[] = {{2, &KZMakeDataUnitValueFormatter<KZHeightDataUnitValueFormatter>}, {62, quantity},
        {100, quantity}, {93, quantity}, {63, timePeriod}, {70, timePeriod}, {79, timePeriod}, {99, timePeriod},
        {91, enumerated}, {92, enumerated}, {95, enumerated}};
    for (const auto& c : cases) {
        EXPECT_EQ(kz_valueFormatterClass(*typeWithCode(c.code)), c.formatterClass) << c.code;
    }
    // A new formatter every time, of the type's class.
    auto sleep = dataUnit(58);
    auto first = kz_valueFormatterForUnit(*sleep, std::nullopt);
    // The first formatter is still alive here, so a different address proves that a second object
    // was made.
    EXPECT_NE(first, kz_valueFormatterForUnit(*sleep, std::nullopt));
    EXPECT_TRUE(std::dynamic_pointer_cast<KZTimePeriodDataUnitValueFormatter>(first));
}

TEST(KZFormatters, TimePeriodParts)
{
    // Built without a number formatter; the time texts below are expected to come out all the
    // same.
    KZTimePeriodDataUnitValueFormatter formatter(nullptr);
    const auto value = TKFont::systemFontOfSize(20);
    const auto unit = TKFont::systemFontOfSize(10);
    struct Case {
        double seconds;
        std::string text;
    };
    // Seconds round to the nearest minute, with halves going up: 29 s is 0.48 min and gives 0, 30
    // s is 0.5 min and gives 1. A single part has the gap between number and label. With both
    // parts there is no gap but a plain space between them: 3660 s is 61 min, so 1hr 1min.
    const Case cases[] = {
        {29, "0" + gap + "min"},
        {30, "1" + gap + "min"},
        {3599, "1" + gap + "hr"}, // 59.98 minutes round to a whole hour
        {3600, "1" + gap + "hr"},
        {3660, "1hr 1min"},
        {5400, "1hr 30min"},
        {7200, "2" + gap + "hr"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatter.attributedStringFromValue(c.seconds, nullptr, nullptr, value, unit).string(), c.text)
            << c.seconds;
    }
    // Numbers in the value font, labels in the unit font.
    const auto text = formatter.attributedStringFromValue(3660, nullptr, nullptr, value, unit);
    // Has to end the test when there are no runs, as front() on an empty list is undefined.
    ASSERT_FALSE(text.runs().empty());
    EXPECT_EQ(text.runs().front().attributes.font, value);
    EXPECT_EQ(formatter.stringFromValue(3660, nullptr, nullptr), "1hr 1min");
}

TEST(KZFormatters, ShareHelpers)
{
    const auto font = TKFont::systemFontOfSize(12);
    EXPECT_EQ(KZFontAttributes(font).font, font);
    EXPECT_FALSE(KZFontAttributes(nullptr).font);
    // The parts come back as value, gap and unit, and keep their places when something is absent.
    // Without a unit, both the gap and the unit are empty; with a spacing of 0, only the gap is.
    auto parts = KZAttributedValueAndUnitParts("5", std::string("km"), font, font, 2);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1].string(), gap);
    EXPECT_EQ(parts[2].string(), "km");
    parts = KZAttributedValueAndUnitParts("5", std::nullopt, font, font, 2);
    EXPECT_EQ(parts[1].string(), "");
    EXPECT_EQ(parts[2].string(), "");
    parts = KZAttributedValueAndUnitParts("5", std::string("km"), font, font, 0);
    EXPECT_EQ(parts[1].string(), "");
}

// Value formatters of real data units in the user's preferred units: imperial in en_US,
// metric in de_DE.
class KZValueFormatterLocaleTest : public KZFormatterLocaleTest {
protected:
    // The value is taken to be in the preferred unit already and is not converted: 72.5 gives 72.5
    // lb in one locale and 72,5 kg in the other.
    [[nodiscard]] std::string plain(
        int64_t identifier, double value, KZValueFormattingContext context = KZValueFormattingContextDefault) const
    {
        auto unit = dataUnit(identifier);
        return kz_valueFormatterForUnit(*unit, unitController->unitForDataUnit(unit), context)
            ->stringFromValue(value, unit, unitController);
    }
    // Taking the string drops the fonts, so these checks cover the text and the gap only.
    [[nodiscard]] std::string attributed(int64_t identifier, double value) const
    {
        auto unit = dataUnit(identifier);
        const auto font = TKFont::systemFontOfSize(17);
        return kz_valueFormatterForUnit(*unit, unitController->unitForDataUnit(unit))
            ->attributedStringFromValue(value, unit, unitController, font, font)
            .string();
    }
};

TEST_P(KZValueFormatterLocaleTest, PlainValues)
{
    struct Case {
        int64_t dataUnit;
        double value;
        std::string text;
    };
    // The height is given in feet or centimetres depending on the locale: 5.5 feet is 5 feet and
    // half of 12 inches, hence 5′ 6″. For units 80 and 77 the value is a category number, not an
    // amount. Category 0 of unit 80 has no label and falls back to No Data.
    const std::vector<Case> cases = {
        {7, 1, "1 step"},
        {7, 1234, pick("1,234 steps", "1.234 steps")},
        {22, 72.5, pick("72.5 lb", "72,5 kg")},
        {3, us() ? 5.5 : 180, pick("5′ 6″", "180,00 cm")},
        {58, 3660, "1hr 1min"},
        {80, 2, "Light"},
        {80, 0, "No Data"},
        {77, 5, "Egg White"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain(c.dataUnit, c.value), c.text) << c.dataUnit << " " << c.value;
    }
}

TEST_P(KZValueFormatterLocaleTest, AttributedValues)
{
    EXPECT_EQ(attributed(7, 2), "2" + gap + "steps");
    EXPECT_EQ(attributed(22, 72.5), pick("72.5" + gap + "lb", "72,5" + gap + "kg"));
    // Feet and inches carry their own marks and take no gap, while centimetres are written as
    // number, gap and unit.
    EXPECT_EQ(attributed(3, us() ? 6 : 180), pick("6′ 0″", "180,00" + gap + "cm"));
    EXPECT_EQ(attributed(58, 3600), "1" + gap + "hr");
    EXPECT_EQ(attributed(78, 2), "Positive");
    // Value 7 lies outside the values 1 to 3 that unit 78 offers, so the fallback text appears.
    EXPECT_EQ(attributed(78, 7), "No Data");
}

TEST_P(KZValueFormatterLocaleTest, HeightFollowsThePreferredUnit)
{
    auto height = dataUnit(3);
    // An explicit preference has to win over the locale: metres are then used in en_US and feet in
    // de_DE, with only the decimal sign still following the locale.
    unitController->updatePreferredUnit(QSUnit::meterUnit(), height);
    EXPECT_EQ(plain(3, 1.8), pick("1.80 m", "1,80 m"));
    unitController->updatePreferredUnit(QSUnit::footUnit(), height);
    EXPECT_EQ(plain(3, 5.5), "5′ 6″");
}

TEST_P(KZValueFormatterLocaleTest, PrefixedUnitAndEmptyUnitName)
{
    auto weight = dataUnit(22);
    const auto font = TKFont::systemFontOfSize(17);
    // Unlike the other formatters, this one puts the unit in front, followed by a colon.
    KZQuantityDataPrefixedUnitValueFormatter prefixed(
        kz_numberFormatterForUnit(*weight, unitController->unitForDataUnit(weight)));
    EXPECT_EQ(prefixed.attributedStringFromValue(72.5, weight, unitController, font, font).string(),
        pick("lb: 72.5", "kg: 72,5"));
    // Without a unit name the plain form is the number alone.
    KZQuantityDataUnitValueFormatter quantity(
        kz_numberFormatterForUnit(*weight, QSUnit::gramUnitWithMetricPrefix(QSMetricPrefixKilo)));
    EXPECT_EQ(quantity.stringFromValue(72.5, weight, nullptr), pick("72.5", "72,5"));
}

TEST_P(KZValueFormatterLocaleTest, DistancesInListsCarryTheirOwnUnit)
{
    auto distance = dataUnit(85);
    // Tells whether the formatted text already names its unit. That depends on both arguments: the
    // same distance says no in the default context, and unit 22 says no even in a list.
    EXPECT_TRUE(KZFormatterIncludesUnit(distance, KZValueFormattingContextList, unitController));
    EXPECT_FALSE(KZFormatterIncludesUnit(distance, KZValueFormattingContextDefault, unitController));
    EXPECT_FALSE(KZFormatterIncludesUnit(dataUnit(22), KZValueFormattingContextList, unitController));
    // A small distance stays in miles or kilometers instead of moving to a smaller unit, and keeps
    // its two decimals.
    EXPECT_EQ(KZStringForValueWithFormattingContext(
                  0.05, distance, unitController, false, nullptr, KZValueFormattingContextList),
        pick("0.05 miles", "0,05 kilometers"));
    // The default context gives the number alone, rounded to two decimals.
    EXPECT_EQ(KZStringForValue(12.345, distance, unitController, false, nullptr), pick("12.35", "12,35"));
}

// The expected texts are written as pairs, so a third locale would need new expectations and not
// just another value here.
INSTANTIATE_TEST_SUITE_P(Locales, KZValueFormatterLocaleTest, ::testing::Values("en_US", "de_DE"));

TEST(KZCategoryValues, OrdersAndDefaults)
{
    // The two lists are the orders for data entry and for stacked charts. The sections value holds
    // unless the unit is charted as a horizontal line, when 1 is expected instead.
    struct Case {
        int64_t dataUnit;
        std::vector<int64_t> addData;
        std::vector<int64_t> stacked;
        int64_t sections;
    };
    // The two orders are independent: units 77 and 80 reverse the entry order in the chart, 78
    // swaps its first two values, and 58 and 75 keep theirs. Units 22 and 90 offer no values for
    // entry but still have one chart section, with the value 0.
    const Case cases[] = {
        {58, {0, 1, 2}, {0, 1, 2}, 3},
        {75, {1, 0}, {1, 0}, 2},
        {77, {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, 5},
        {78, {1, 2, 3}, {2, 1, 3}, 3},
        {80, {1, 2, 3, 4}, {4, 3, 2, 1}, 4},
        {22, {}, {0}, 1},
        {90, {}, {0}, 1},
    };
    for (const auto& c : cases) {
        auto unit = dataUnit(c.dataUnit);
        EXPECT_EQ(kz_valueOrderForAddDataViewController(*unit), c.addData) << c.dataUnit;
        EXPECT_EQ(kz_valueOrderForStackedCharts(*unit), c.stacked) << c.dataUnit;
        // Unit 58 alone has a preset value. It is 0, which has to be told apart from having none.
        EXPECT_EQ(kz_defaultValueForAddDataViewController(*unit),
            c.dataUnit == 58 ? std::optional<int64_t>(0) : std::nullopt);
        // Read from the unit's own charting rules, so the test follows those rules instead of
        // fixing which units are drawn as a line.
        const bool horizontalLine
            = unit->chartingRules()->chartStyleForTimeScope(3) == QSDataUnitChartStyleHorizontalLine;
        EXPECT_EQ(kz_stackedChartSectionsCount(*unit), horizontalLine ? 1 : c.sections) << c.dataUnit;
    }
}

TEST(KZCategoryValues, LabelsAndDisplayNames)
{
    EXPECT_FALSE(kz_enumeratedValueLabels(*dataUnit(22)));
    auto menstruation = dataUnit(80);
    auto labels = kz_enumeratedValueLabels(*menstruation);
    ASSERT_TRUE(labels);
    // The map has no entry for 0, and the display name for it is null as well. The No Data text
    // expected for this value elsewhere therefore comes from the value formatter.
    EXPECT_EQ(labels->count(0), 0u);
    EXPECT_EQ(kz_displayNameForEnumValue(*menstruation, 4), "Heavy");
    EXPECT_EQ(kz_displayNameForEnumValue(*menstruation, 0), std::nullopt);
    // For this unit 0 is a real category with a name, unlike 0 for unit 80.
    EXPECT_EQ(kz_displayNameForEnumValue(*dataUnit(58), 0), "In Bed");
    // Workouts name their activity type.
    EXPECT_EQ(kz_displayNameForEnumValue(*dataUnit(72), 37), QSUILocalizedWorkoutTypeName(37));
    // A unit that counts steps has no names for its values, so even a valid number gives null.
    EXPECT_EQ(kz_displayNameForEnumValue(*dataUnit(7), 1), std::nullopt);
}

TEST(KZCategoryValues, StandLabelFollowsTheWheelchairCharacteristic)
{
    // Declared before the store, so that it is in place when the store is built and outlives it.
    BSTestHealthProfile profile;
    QSHealthStore store;
    auto standHours = dataUnit(75);
    // Set explicitly, so that the first label does not depend on the profile's initial value.
    ASSERT_TRUE(store._setWheelchairUse(QSWheelchairUseNo, nullptr));
    EXPECT_EQ(kz_displayNameForEnumValue(*standHours, 0), "Stood");
    ASSERT_TRUE(store._setWheelchairUse(QSWheelchairUseYes, nullptr));
    // The unit was fetched before the change, so the label has to be worked out on each call and
    // not stored with the unit.
    EXPECT_EQ(kz_displayNameForEnumValue(*standHours, 0), "Rolled");
    EXPECT_EQ(kz_displayNameForEnumValue(*standHours, 1), "Idle");
    ASSERT_TRUE(store._setWheelchairUse(QSWheelchairUseNo, nullptr));
}

} // namespace
