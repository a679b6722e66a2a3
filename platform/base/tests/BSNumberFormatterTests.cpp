#include "BSNumberFormatter.h"

#include "BSMeasurementFormatter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<BSNumberFormatter> decimal(const std::string& locale, int64_t minimum, int64_t maximum)
{
    auto f = std::make_unique<BSNumberFormatter>();
    f->setLocale(BSLocale(locale));
    f->setNumberStyle(BSNumberFormatterDecimalStyle);
    f->setMinimumFractionDigits(minimum);
    f->setMaximumFractionDigits(maximum);
    return f;
}

TEST(BSNumberFormatter, DecimalsAndGroupingPerLocale)
{
    struct Case {
        const char* locale;
        int64_t minimum, maximum;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {"en_US", 2, 2, 1234.5, "1,234.50"},
        {"de_DE", 2, 2, 1234.5, "1.234,50"},
        {"en_US", 0, 0, 1234.5, "1,234"}, // half-even
        {"en_US", 0, 0, 1235.5, "1,236"},
        {"de_DE", 0, 1, 0.25, "0,2"},
        {"en_US", 1, 3, 2.0, "2.0"},
        {"en_US", 0, 3, 2.12345, "2.123"},
        {"fr_FR", 1, 1, 12345.67, "12\u202f345,7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decimal(c.locale, c.minimum, c.maximum)->stringFromNumber(c.value), c.expected)
            << c.locale << " " << c.value;
    }
}

TEST(BSNumberFormatter, DefaultsAndOptions)
{
    BSNumberFormatter plain;
    plain.setLocale(BSLocale("en_US"));
    EXPECT_EQ(plain.stringFromNumber(12345.6), "12346");
    EXPECT_EQ(plain.stringFromNumber(int64_t{-42}), "-42");

    auto f = decimal("en_US", 0, 2);
    f->setUsesGroupingSeparator(false);
    EXPECT_EQ(f->stringFromNumber(98765.432), "98765.43");
    f->setRoundingMode(BSNumberFormatterRoundUp);
    EXPECT_EQ(f->stringFromNumber(1.001), "1.01");
    f->setRoundingMode(BSNumberFormatterRoundFloor);
    EXPECT_EQ(f->stringFromNumber(-1.001), "-1.01");
    f->setRoundingMode(BSNumberFormatterRoundHalfUp);
    f->setRoundingIncrement(0.5);
    EXPECT_EQ(f->stringFromNumber(2.26), "2.5");
    f->setRoundingIncrement(0);
    f->setMinimumIntegerDigits(3);
    EXPECT_EQ(f->stringFromNumber(7.5), "007.5");

    // Minimum and maximum keep each other consistent.
    auto g = decimal("en_US", 0, 1);
    g->setMinimumFractionDigits(3);
    EXPECT_EQ(g->maximumFractionDigits(), 3);
    g->setMaximumFractionDigits(1);
    EXPECT_EQ(g->minimumFractionDigits(), 1);
}

TEST(BSNumberFormatter, Percent)
{
    BSNumberFormatter f;
    f.setLocale(BSLocale("en_US"));
    f.setNumberStyle(BSNumberFormatterPercentStyle);
    EXPECT_EQ(f.stringFromNumber(0.256), "26%");
    EXPECT_EQ(f.numberFromString("25%"), 0.25);
    f.setLocale(BSLocale("de_DE"));
    EXPECT_EQ(f.stringFromNumber(0.256), "26\u00a0%");
    EXPECT_EQ(f.percentSymbol(), "%");
}

TEST(BSNumberFormatter, ParsingFollowsTheLocaleAndWantsTheWholeText)
{
    auto us = decimal("en_US", 0, 3);
    auto de = decimal("de_DE", 0, 3);
    EXPECT_EQ(us->numberFromString("1,234.5"), 1234.5);
    EXPECT_EQ(de->numberFromString("1.234,5"), 1234.5);
    EXPECT_EQ(de->numberFromString(" -0,75 "), -0.75);
    EXPECT_EQ(us->numberFromString("72"), 72.0);
    EXPECT_FALSE(us->numberFromString("12abc"));
    EXPECT_FALSE(us->numberFromString(""));
    EXPECT_FALSE(us->numberFromString("abc"));
    // A German comma is a decimal separator, never grouping.
    EXPECT_EQ(de->numberFromString("1,5"), 1.5);
    auto strict = decimal("en_US", 0, 3);
    strict->setUsesGroupingSeparator(false);
    EXPECT_FALSE(strict->numberFromString("1,234"));
    EXPECT_EQ(us->decimalSeparator(), ".");
    EXPECT_EQ(de->decimalSeparator(), ",");
    EXPECT_EQ(de->groupingSeparator(), ".");
}

TEST(BSMeasurementFormatter, UnitsInThreeStyles)
{
    BSMeasurementFormatter f;
    f.setLocale(BSLocale("en_US"));
    auto numbers = std::make_shared<BSNumberFormatter>();
    numbers->setNumberStyle(BSNumberFormatterDecimalStyle);
    numbers->setMaximumFractionDigits(1);
    f.setNumberFormatter(numbers);
    f.setUnitStyle(BSFormattingUnitStyleMedium);
    EXPECT_EQ(f.stringFromValue(5.25, "km"), "5.2 km");
    f.setUnitStyle(BSFormattingUnitStyleLong);
    EXPECT_EQ(f.stringFromValue(5.25, "km"), "5.2 kilometers");
    EXPECT_EQ(f.stringFromValue(1, "lb"), "1 pound");
    EXPECT_EQ(f.stringFromUnit("kg"), "kilograms");
    f.setUnitStyle(BSFormattingUnitStyleShort);
    EXPECT_EQ(f.stringFromValue(70, "kg"), "70kg");
    f.setLocale(BSLocale("de_DE"));
    f.setUnitStyle(BSFormattingUnitStyleMedium);
    EXPECT_EQ(f.stringFromValue(1234.5, "kg"), "1.234,5 kg");
}

TEST(BSMeasurementFormatter, UnknownUnitsAreWrittenWithTheirSymbol)
{
    BSMeasurementFormatter f;
    f.setLocale(BSLocale("en_US"));
    EXPECT_EQ(f.stringFromValue(72, "count/min"), "72 count/min");
    EXPECT_EQ(f.stringFromUnit("count/min"), "count/min");
    EXPECT_FALSE(BSMeasurementFormatter::hasMeasurementUnitForSymbol("count/min"));
    EXPECT_TRUE(BSMeasurementFormatter::hasMeasurementUnitForSymbol("mmHg"));
}

} // namespace
