#pragma once

#include "QSUnit.h"

#include <compare>
#include <memory>
#include <optional>
#include <string>

// An amount in a unit. Plain value.
class QSQuantity final {
public:
    QSQuantity(QSUnit unit, double value)
        : _unit(std::move(unit))
        , _value(value)
    {
    }
    [[nodiscard]] static QSQuantity quantityWithUnit(const QSUnit& unit, double value)
    {
        return QSQuantity(unit, value);
    }

    [[nodiscard]] const QSUnit& unit() const { return _unit; }
    [[nodiscard]] bool isCompatibleWithUnit(const QSUnit& unit) const { return _unit.isCompatibleWithUnit(unit); }
    // The value in `unit`. Throws std::invalid_argument for an incompatible unit: asking a
    // mass in metres is a programming error, never a silent 0.
    [[nodiscard]] double doubleValueForUnit(const QSUnit& unit) const;
    // The same, for callers that cannot know the unit beforehand.
    [[nodiscard]] std::optional<double> tryDoubleValueForUnit(const QSUnit& unit, BSErrorRef* error = nullptr) const;
    // Orders compatible quantities by their amount; throws std::invalid_argument otherwise.
    [[nodiscard]] std::strong_ordering compare(const QSQuantity& other) const;
    [[nodiscard]] std::string description() const;

    // Equal when compatible and the same amount.
    bool operator==(const QSQuantity& other) const;

    // For storage: the value as saved, not converted.
    [[nodiscard]] double _rawValue() const { return _value; }

private:
    QSUnit _unit;
    double _value;
};
