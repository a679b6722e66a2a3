#pragma once

#include "BSLocale.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

enum BSNumberFormatterStyle : uint64_t {
    BSNumberFormatterNoStyle = 0,
    BSNumberFormatterDecimalStyle = 1,
    BSNumberFormatterPercentStyle = 3,
    BSNumberFormatterScientificStyle = 4,
};

enum BSNumberFormatterRoundingMode : uint64_t {
    BSNumberFormatterRoundCeiling = 0,
    BSNumberFormatterRoundFloor = 1,
    BSNumberFormatterRoundDown = 2,
    BSNumberFormatterRoundUp = 3,
    BSNumberFormatterRoundHalfEven = 4,
    BSNumberFormatterRoundHalfDown = 5,
    BSNumberFormatterRoundHalfUp = 6,
};

// Writes and reads numbers on ICU in a locale. Set up first, then use from any thread.
// Defaults: no style (integers, no grouping), current locale, rounding half-even.
class BSNumberFormatter final {
public:
    BSNumberFormatter();
    ~BSNumberFormatter();
    BSNumberFormatter(const BSNumberFormatter&) = delete;
    BSNumberFormatter& operator=(const BSNumberFormatter&) = delete;

    // Setting a style resets digits and grouping to the style's own (decimal: 0-3 fraction
    // digits with grouping; percent: 0 fraction digits, value 0.25 writes "25%").
    [[nodiscard]] BSNumberFormatterStyle numberStyle() const;
    void setNumberStyle(BSNumberFormatterStyle style);
    [[nodiscard]] BSLocale locale() const;
    void setLocale(const BSLocale& locale);

    [[nodiscard]] int64_t minimumFractionDigits() const;
    // Raises the maximum when it is below the new minimum.
    void setMinimumFractionDigits(int64_t digits);
    [[nodiscard]] int64_t maximumFractionDigits() const;
    // Lowers the minimum when it is above the new maximum.
    void setMaximumFractionDigits(int64_t digits);
    [[nodiscard]] int64_t minimumIntegerDigits() const;
    void setMinimumIntegerDigits(int64_t digits);
    [[nodiscard]] bool usesGroupingSeparator() const;
    void setUsesGroupingSeparator(bool uses);
    [[nodiscard]] BSNumberFormatterRoundingMode roundingMode() const;
    void setRoundingMode(BSNumberFormatterRoundingMode mode);
    // Rounds to a multiple of the increment (0.5 writes 2.26 as 2.5); 0 turns it off.
    [[nodiscard]] double roundingIncrement() const;
    void setRoundingIncrement(double increment);

    // Symbols of the locale.
    [[nodiscard]] std::string decimalSeparator() const;
    [[nodiscard]] std::string groupingSeparator() const;
    [[nodiscard]] std::string percentSymbol() const;

    [[nodiscard]] std::string stringFromNumber(double number) const;
    [[nodiscard]] std::string stringFromNumber(int64_t number) const;
    [[nodiscard]] std::string stringFromNumber(int number) const
    {
        return stringFromNumber(static_cast<int64_t>(number));
    }
    // nullopt unless the whole text (spaces at both ends aside) is a number in the formatter's
    // locale and style ("1.234,5" in de_DE; "25%" gives 0.25 in percent style).
    [[nodiscard]] std::optional<double> numberFromString(const std::string& text) const;

    // A one-off text in the current locale.
    [[nodiscard]] static std::string localizedStringFromNumber(double number, BSNumberFormatterStyle style);

    struct Impl;

private:
    friend struct BSNumberFormatterAccess;
    std::unique_ptr<Impl> _impl;
};
