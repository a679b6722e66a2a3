#pragma once

#include "BSError.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Metric prefixes of `unitWithMetricPrefix`.
enum QSMetricPrefix : int64_t {
    QSMetricPrefixNone = 0,
    QSMetricPrefixPico,
    QSMetricPrefixNano,
    QSMetricPrefixMicro,
    QSMetricPrefixMilli,
    QSMetricPrefixCenti,
    QSMetricPrefixDeci,
    QSMetricPrefixDeca,
    QSMetricPrefixHecto,
    QSMetricPrefixKilo,
    QSMetricPrefixMega,
    QSMetricPrefixGiga,
    QSMetricPrefixTera,
};

// The platform's measurement-unit equivalent of a simple unit (what unit formatters name).
struct QSFoundationUnit {
    std::string dimension; // "mass", "length", "volume", "duration", "energy", "temperature", "pressure"
    std::string symbol; // the unit's own symbol, e.g. "kg"
    bool operator==(const QSFoundationUnit&) const = default;
};

// A unit of measure, parsed from its text: simple units with metric prefixes ("kg", "mL",
// "kcal"), imperial units ("lb", "mi", "fl_oz_us"), temperatures ("degC", "degF", "K"), "count",
// "%", "IU", molar units with a molar mass ("mmol<180.15588>") and products, quotients and
// powers of them ("count/min", "mg/dL", "kg/m^2", "m·s^-1"). Plain value; equal units are
// equal by meaning of their parts, whatever spelling they were given in.
class QSUnit final {
public:
    // Throws std::invalid_argument for text that is not a unit.
    [[nodiscard]] static QSUnit unitFromString(std::string_view text);
    // nullopt (and *error) for text that is not a unit.
    [[nodiscard]] static std::optional<QSUnit> tryUnitFromString(std::string_view text, BSErrorRef* error = nullptr);

    [[nodiscard]] static QSUnit gramUnitWithMetricPrefix(QSMetricPrefix prefix);
    [[nodiscard]] static QSUnit gramUnit() { return gramUnitWithMetricPrefix(QSMetricPrefixNone); }
    [[nodiscard]] static QSUnit poundUnit();
    [[nodiscard]] static QSUnit meterUnitWithMetricPrefix(QSMetricPrefix prefix);
    [[nodiscard]] static QSUnit meterUnit() { return meterUnitWithMetricPrefix(QSMetricPrefixNone); }
    [[nodiscard]] static QSUnit mileUnit();
    [[nodiscard]] static QSUnit footUnit();
    [[nodiscard]] static QSUnit inchUnit();
    [[nodiscard]] static QSUnit literUnitWithMetricPrefix(QSMetricPrefix prefix);
    [[nodiscard]] static QSUnit secondUnitWithMetricPrefix(QSMetricPrefix prefix);
    [[nodiscard]] static QSUnit secondUnit() { return secondUnitWithMetricPrefix(QSMetricPrefixNone); }
    [[nodiscard]] static QSUnit minuteUnit();
    [[nodiscard]] static QSUnit hourUnit();
    [[nodiscard]] static QSUnit dayUnit();
    [[nodiscard]] static QSUnit kilocalorieUnit();
    [[nodiscard]] static QSUnit jouleUnitWithMetricPrefix(QSMetricPrefix prefix);
    [[nodiscard]] static QSUnit degreeCelsiusUnit();
    [[nodiscard]] static QSUnit degreeFahrenheitUnit();
    [[nodiscard]] static QSUnit kelvinUnit();
    [[nodiscard]] static QSUnit millimeterOfMercuryUnit();
    [[nodiscard]] static QSUnit countUnit();
    [[nodiscard]] static QSUnit percentUnit();
    [[nodiscard]] static QSUnit internationalUnit();

    // The canonical text; unitFromString(unitString()) == *this.
    [[nodiscard]] const std::string& unitString() const;
    [[nodiscard]] std::string description() const { return unitString(); }

    [[nodiscard]] QSUnit unitMultipliedByUnit(const QSUnit& other) const;
    [[nodiscard]] QSUnit unitDividedByUnit(const QSUnit& other) const;
    [[nodiscard]] QSUnit unitRaisedToPower(int power) const;
    [[nodiscard]] QSUnit reciprocalUnit() const;

    [[nodiscard]] bool isNull() const; // "count" to the power 0 and no other part: a pure number
    // Whether values of both units measure the same thing (mass and molar mass with a molar
    // weight count as the same).
    [[nodiscard]] bool isCompatibleWithUnit(const QSUnit& other) const;
    [[nodiscard]] bool _isMetricDistance() const;
    // Converts a value of this unit into `unit`; nullopt (and *error) when they are not
    // compatible. Never answers a silent 0.
    [[nodiscard]] std::optional<double> _valueByConvertingValue(
        double value, const QSUnit& unit, BSErrorRef* error = nullptr) const;
    // nullopt for compound units and units without a measurement equivalent ("count", "%", "IU").
    [[nodiscard]] std::optional<QSFoundationUnit> foundationUnit() const;

    bool operator==(const QSUnit& other) const;
    [[nodiscard]] size_t hash() const;

    struct Factor;
    struct Representation;

private:
    explicit QSUnit(std::shared_ptr<const Representation> representation);
    [[nodiscard]] static QSUnit _fromFactors(std::vector<Factor> factors);

    std::shared_ptr<const Representation> _representation;
};

template <> struct std::hash<QSUnit> {
    size_t operator()(const QSUnit& unit) const noexcept { return unit.hash(); }
};
