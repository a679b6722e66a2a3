#pragma once

#include "BSLocale.h"
#include "BSNumberFormatter.h"

#include <memory>
#include <optional>
#include <string>

enum BSFormattingUnitStyle : int64_t {
    BSFormattingUnitStyleShort = 1, // "5km", "5°C"
    BSFormattingUnitStyleMedium = 2, // "5 km"
    BSFormattingUnitStyleLong = 3, // "5 kilometers"
};

enum BSMeasurementFormatterUnitOptions : uint64_t {
    // Write the value in the unit given, never a locale's preferred one.
    BSMeasurementFormatterUnitOptionsProvidedUnit = 1ULL << 0,
};

// Writes a value with a unit in the locale's words. Units are named by the health store's
// unit symbols ("kg", "km", "mi", "lb", "degC", "kcal", "count/min", "mmHg", "%", ...); a unit
// ICU has no name for is written "value symbol". Set up first, then use from any thread.
class BSMeasurementFormatter final {
public:
    BSMeasurementFormatter();
    ~BSMeasurementFormatter();
    BSMeasurementFormatter(const BSMeasurementFormatter&) = delete;
    BSMeasurementFormatter& operator=(const BSMeasurementFormatter&) = delete;

    [[nodiscard]] BSFormattingUnitStyle unitStyle() const;
    void setUnitStyle(BSFormattingUnitStyle style);
    [[nodiscard]] uint64_t unitOptions() const;
    void setUnitOptions(uint64_t options);
    [[nodiscard]] BSLocale locale() const;
    void setLocale(const BSLocale& locale);
    // Digits, grouping and rounding of the number; null gives at most 2 fraction digits.
    [[nodiscard]] std::shared_ptr<const BSNumberFormatter> numberFormatter() const;
    void setNumberFormatter(std::shared_ptr<const BSNumberFormatter> formatter);

    // "5.25 km" / "5.25 kilometers"; unknown units "5.25 foo".
    [[nodiscard]] std::string stringFromValue(double value, const std::string& unitSymbol) const;
    // The unit's own name in the style ("km", "kilometers"); the symbol for unknown units.
    [[nodiscard]] std::string stringFromUnit(const std::string& unitSymbol) const;
    // Whether the symbol has a localised name (the "platform measurement-unit equivalent").
    [[nodiscard]] static bool hasMeasurementUnitForSymbol(const std::string& unitSymbol);

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};
