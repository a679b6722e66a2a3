/*
 * Converts, compares and prints a value held with its unit; when conversion is impossible,
 * doubleValueForUnit and compare throw, tryDoubleValueForUnit returns empty and equality is false
 * for incompatible units.
 */
#include "QSQuantity.h"

#include "BSError.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

double QSQuantity::doubleValueForUnit(const QSUnit& unit) const
{
    auto value = _unit._valueByConvertingValue(_value, unit);
    if (!value) {
        throw std::invalid_argument(
            "Attempt to convert incompatible units: " + _unit.unitString() + ", " + unit.unitString());
    }
    return *value;
}

std::optional<double> QSQuantity::tryDoubleValueForUnit(const QSUnit& unit, BSErrorRef* error) const
{
    return _unit._valueByConvertingValue(_value, unit, error);
}

std::strong_ordering QSQuantity::compare(const QSQuantity& other) const
{
    const double mine = _value;
    // The other value is brought into this quantity's unit, so the raw numbers can be compared.
    const double theirs = other.doubleValueForUnit(_unit);
    if (mine < theirs) {
        return std::strong_ordering::less;
    }
    if (mine > theirs) {
        return std::strong_ordering::greater;
    }
    return std::strong_ordering::equal;
}

std::string QSQuantity::description() const
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", _value);
    return std::string(buffer) + " " + _unit.unitString();
}

bool QSQuantity::operator==(const QSQuantity& other) const
{
    if (!_unit.isCompatibleWithUnit(other._unit)) {
        return false;
    }
    if (_unit == other._unit) {
        return _value == other._value;
    }
    const double theirs = other.doubleValueForUnit(_unit);
    // Conversion can leave rounding error, so a relative tolerance applies: 1000 and
    // 1000.0000000005 differ by 5e-10, under the limit of about 1e-9. Values in the same unit must
    // match exactly.
    return std::fabs(_value - theirs) <= 1e-12 * std::max(std::fabs(_value), std::fabs(theirs));
}
