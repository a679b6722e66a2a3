/*
 * Holds a date with a single y value that may be absent. Absence is passed on as an empty list or
 * an empty value, not as 0, so that a missing reading doesn't pull a range down to zero. Two
 * points of the same date without a value are equal.
 */
#include "KZChartPointNumeric.h"

#include "KZChartDescription.h"

#include <functional>

namespace {

std::size_t hashOfOptional(const std::optional<double>& value)
{
    // An absent value hashes as 0; +0 and -0 are equal values.
    if (!value) {
        return 0;
    }
    return std::hash<double>{}(*value == 0.0 ? 0.0 : *value);
}

} // namespace

KZChartPointNumeric::KZChartPointNumeric(BSDate xValue, std::optional<double> yValue)
    : _xValue(xValue)
    , _yValue(yValue)
{
}

std::shared_ptr<KZChartPointNumeric> KZChartPointNumeric::chartPointWithXValue(
    BSDate xValue, std::optional<double> yValue)
{
    return std::make_shared<KZChartPointNumeric>(xValue, yValue);
}

// There is one value, so the key is ignored and that value answers for whatever key is asked.
BSValue KZChartPointNumeric::yValueForKey(const std::string&) const { return yValue(); }

std::vector<double> KZChartPointNumeric::allYValues() const
{
    if (!_yValue) {
        return {};
    }
    return {*_yValue};
}

BSValue KZChartPointNumeric::yValue() const { return _yValue ? BSValue(*_yValue) : BSValue(); }

bool KZChartPointNumeric::isEqual(const KZChartPoint& other) const
{
    if (this == &other) {
        return true;
    }
    // The cast gives null for a point that isn't numeric, so a dictionary point holding the same
    // number is still unequal.
    const auto* numeric = dynamic_cast<const KZChartPointNumeric*>(&other);
    return numeric != nullptr && numeric->isEqualToChartPointNumeric(this);
}

bool KZChartPointNumeric::isEqualToChartPointNumeric(const KZChartPointNumeric* other) const
{
    if (other == nullptr) {
        return false;
    }
    return _xValue == other->_xValue && _yValue == other->_yValue;
}

// Built from the two fields that equality compares, so that equal points hash alike.
std::size_t KZChartPointNumeric::hash() const { return std::hash<BSDate>{}(_xValue) ^ hashOfOptional(_yValue); }

std::string KZChartPointNumeric::description() const
{
    return "<KZChartPointNumeric x=" + _xValue.description()
        + " y=" + (_yValue ? KZChartDescriptionOfNumber(*_yValue) : "(null)") + ">";
}
