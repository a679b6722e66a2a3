/*
 * Checks how units are read from text, how values convert between them, and how quantities in
 * different units compare. Most cases build a QSUnit from text and convert or compare it, with
 * QSQuantity pairing a unit with a value on top. A mismatch of dimension must show up as an empty
 * result with an error, or as an exception, and never pass for a number. The tests share no state,
 * so their order does not matter.
 */
#include "QSUnit.h"

#include "BSError.h"
#include "QSError.h"
#include "QSQuantity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <unordered_set>

namespace {

struct QSConversionCase {
    const char* from;
    double value;
    const char* to;
    double expected;
};

} // namespace

TEST(QSUnit, ConvertsBetweenCompatibleUnits)
{
    // In the glucose-style row, the number in angle brackets acts as grams per mole: 180.15588 mg
    // is 1 mmol, and a litre holds ten decilitres, so the result is 10. The temperature rows need
    // an offset as well as a factor: 100 * 9 / 5 + 32 = 212.
    const QSConversionCase cases[] = {
        {"kg", 1, "g", 1000},
        {"lb", 1, "kg", 0.45359237},
        {"km", 1.5, "m", 1500},
        {"mi", 1, "km", 1.609344},
        {"ft", 1, "in", 12},
        {"in", 1, "cm", 2.54},
        {"degC", 100, "degF", 212},
        {"degF", 32, "degC", 0},
        {"degC", 0, "K", 273.15},
        {"kcal", 1, "kJ", 4.184},
        {"Cal", 1, "kcal", 1},
        {"hr", 1.5, "min", 90},
        {"min", 1, "s", 60},
        {"count/min", 60, "count/s", 1},
        {"%", 50, "count", 0.5},
        {"mmHg", 1, "Pa", 133.322387415},
        {"L", 1, "mL", 1000},
        {"mg/dL", 180.15588, "mmol<180.15588>/L", 10},
        {"mcg", 1000, "mg", 1},
        {"dam", 1, "m", 10},
        {"fl_oz_us", 1, "mL", 29.5735295625},
        {"kg/m^2", 1, "g/cm^2", 0.1},
    };
    for (const auto& testCase : cases) {
        const QSUnit from = QSUnit::unitFromString(testCase.from);
        const QSUnit to = QSUnit::unitFromString(testCase.to);
        auto converted = from._valueByConvertingValue(testCase.value, to);
        // The result is dereferenced next, so a failed conversion has to end the test here.
        ASSERT_TRUE(converted) << testCase.from << " -> " << testCase.to;
        // The tolerance is relative for large results and has a floor for small ones: 1.5e-6 for
        // 1500, but 1e-9 for 0, where a purely relative one would allow no rounding at all.
        EXPECT_NEAR(*converted, testCase.expected, 1e-9 * std::max(1.0, std::fabs(testCase.expected)))
            << testCase.from << " -> " << testCase.to;
    }
}

TEST(QSUnit, IncompatibleConversionIsAnErrorNotZero)
{
    BSErrorRef error;
    EXPECT_FALSE(QSUnit::unitFromString("kg")._valueByConvertingValue(1, QSUnit::unitFromString("m"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QSErrorDomain);
    // A quantity has no empty result to hand back, so the same mismatch throws here.
    EXPECT_THROW(
        (void)QSQuantity(QSUnit::unitFromString("kcal"), 3).doubleValueForUnit(QSUnit::unitFromString("count")),
        std::invalid_argument);
    EXPECT_FALSE(QSUnit::unitFromString("IU").isCompatibleWithUnit(QSUnit::unitFromString("g")));
}

TEST(QSUnit, EqualByMeaningAndHashable)
{
    EXPECT_EQ(QSUnit::unitFromString("count/min"), QSUnit::unitFromString("count·min^-1"));
    EXPECT_EQ(QSUnit::unitFromString("m·m"), QSUnit::unitFromString("m^2"));
    EXPECT_EQ(QSUnit::unitFromString("µg"), QSUnit::unitFromString("mcg"));
    EXPECT_NE(QSUnit::unitFromString("kg"), QSUnit::unitFromString("g"));
    EXPECT_EQ(QSUnit::gramUnitWithMetricPrefix(QSMetricPrefixKilo), QSUnit::unitFromString("kg"));
    std::unordered_set<QSUnit> units{
        QSUnit::unitFromString("kg"), QSUnit::unitFromString("kg"), QSUnit::unitFromString("lb")};
    // Equal units must also hash alike: the two "kg" entries collapse into one, leaving "kg" and
    // "lb".
    EXPECT_EQ(units.size(), 2u);
    for (const char* text :
        {"kg", "mg/dL", "count/min", "mmol<180.15588>/L", "kcal", "m^2", "degC", "%", "IU", "kg/m^2"}) {
        const QSUnit unit = QSUnit::unitFromString(text);
        // Compares units rather than text, so a unit may be written differently from how it was
        // read as long as it means the same.
        EXPECT_EQ(QSUnit::unitFromString(unit.unitString()), unit) << text << " -> " << unit.unitString();
        BSErrorRef error;
        EXPECT_EQ(QSUnit::tryUnitFromString(text, &error), unit) << text;
        EXPECT_FALSE(error) << text;
    }
    EXPECT_EQ(QSUnit::unitFromString("count/min").unitString(), "count/min");
    EXPECT_EQ(QSUnit::unitFromString("mmol<180.15588>/L").unitString(), "mmol<180.15588>/L");
}

TEST(QSUnit, RejectsTextThatIsNotAUnit)
{
    // Covers empty text, unknown symbols, a missing or zero exponent, an unclosed bracket, a molar
    // mass on grams or below zero, and an empty factor.
    for (const char* text : {"", "kgg", "m^", "m^0", "(m", "g<12>", "mol<-1>", "kg//m", "xyz"}) {
        EXPECT_THROW((void)QSUnit::unitFromString(text), std::invalid_argument) << text;
        BSErrorRef error;
        EXPECT_FALSE(QSUnit::tryUnitFromString(text, &error)) << text;
        EXPECT_TRUE(error) << text;
    }
}

TEST(QSUnit, MetricDistanceAndFoundationUnit)
{
    EXPECT_TRUE(QSUnit::unitFromString("km")._isMetricDistance());
    EXPECT_TRUE(QSUnit::unitFromString("m")._isMetricDistance());
    EXPECT_FALSE(QSUnit::unitFromString("mi")._isMetricDistance());
    // Built from metres, yet an area and not a distance.
    EXPECT_FALSE(QSUnit::unitFromString("m^2")._isMetricDistance());
    ASSERT_TRUE(QSUnit::unitFromString("kg").foundationUnit());
    EXPECT_EQ(QSUnit::unitFromString("kg").foundationUnit()->dimension, "mass");
    EXPECT_FALSE(QSUnit::unitFromString("count/min").foundationUnit());
    // A plain count has none either, so being a single unit is not enough.
    EXPECT_FALSE(QSUnit::unitFromString("count").foundationUnit());
}

TEST(QSQuantity, ComparesAcrossUnits)
{
    const QSQuantity kilogram(QSUnit::unitFromString("kg"), 1);
    const QSQuantity grams(QSUnit::unitFromString("g"), 1000);
    EXPECT_EQ(kilogram, grams);
    // 2 lb is 0.90718474 kg, just under the kilogram.
    EXPECT_EQ(kilogram.compare(QSQuantity(QSUnit::unitFromString("lb"), 2)), std::strong_ordering::greater);
    // Equality across dimensions is simply false, while ordering them, as on the next line,
    // throws.
    EXPECT_NE(kilogram, QSQuantity(QSUnit::unitFromString("m"), 1));
    EXPECT_THROW((void)kilogram.compare(QSQuantity(QSUnit::unitFromString("m"), 1)), std::invalid_argument);
    EXPECT_DOUBLE_EQ(QSQuantity(QSUnit::unitFromString("km"), 5).doubleValueForUnit(QSUnit::meterUnit()), 5000);
}
