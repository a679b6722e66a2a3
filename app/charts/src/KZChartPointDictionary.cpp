/*
 * Holds a date with several keyed y values and answers for their minimum, maximum and average.
 * Numbers are turned into doubles both at construction and when the values are replaced, which
 * equality and hashing build on. Entries that aren't numbers stay in the dictionary but are left
 * out of the list the minimum and maximum are folded from.
 */
#include "KZChartPointDictionary.h"

#include "KZChartValues.h"

#include <cmath>
#include <functional>

namespace {

// Dictionary points hold doubles only, so that equal numbers compare equal whatever kind of
// number they were handed in as.
BSValueDictionary normalisedNumbers(const BSValueDictionary& dictionary)
{
    BSValueDictionary result;
    for (const auto& [key, value] : dictionary) {
        if (auto number = value.asDouble()) {
            result.set(key, *number);
        } else {
            result.set(key, value);
        }
    }
    return result;
}

} // namespace

KZChartPointDictionary::KZChartPointDictionary(BSDate xValue, BSValueDictionary yValue)
    : _xValue(xValue)
    , _yValue(normalisedNumbers(yValue))
{
}

std::shared_ptr<KZChartPointDictionary> KZChartPointDictionary::chartPointWithXValue(
    BSDate xValue, BSValueDictionary yValue)
{
    return std::make_shared<KZChartPointDictionary>(xValue, std::move(yValue));
}

BSValue KZChartPointDictionary::yValueForKey(const std::string& key) const { return _yValue.get(key); }

std::vector<double> KZChartPointDictionary::allYValues() const
{
    std::vector<double> values;
    values.reserve(_yValue.size());
    for (const auto& entry : _yValue) {
        if (auto number = entry.second.asDouble()) {
            values.push_back(*number);
        }
    }
    return values;
}

std::optional<double> KZChartPointDictionary::maxYValue() const { return KZChartLargestValue(allYValues()); }

std::optional<double> KZChartPointDictionary::minYValue() const { return KZChartSmallestValue(allYValues()); }

std::optional<double> KZChartPointDictionary::averageYValue() const
{
    // Style 1 answers with the minimum, 0 with the mean and any other style with the maximum: for
    // 2, 4 and 9 that is 2, 5 or 9.
    if (_averageStyle == 1) {
        return minYValue();
    }
    if (_averageStyle != 0) {
        return maxYValue();
    }
    double sum = 0;
    for (const auto& entry : _yValue) {
        sum += entry.second.doubleValue();
    }
    // No entries, or a sum that is NaN or infinite, means there is no average; the check also
    // keeps the division below from dividing by zero.
    if (_yValue.empty() || !std::isfinite(sum)) {
        return std::nullopt;
    }
    return sum / static_cast<double>(_yValue.size());
}

void KZChartPointDictionary::setYValue(BSValue yValue)
{
    // A value that isn't a dictionary empties the point; the former numbers aren't kept.
    const auto* dictionary = yValue.dictionaryPointer();
    _yValue = dictionary ? normalisedNumbers(*dictionary) : BSValueDictionary();
}

bool KZChartPointDictionary::isEqual(const KZChartPoint& other) const
{
    if (this == &other) {
        return true;
    }
    // The cast gives null for a point that isn't a dictionary point, which makes the two unequal.
    const auto* dictionary = dynamic_cast<const KZChartPointDictionary*>(&other);
    return dictionary != nullptr && dictionary->isEqualToChartPointDictionary(this);
}

bool KZChartPointDictionary::isEqualToChartPointDictionary(const KZChartPointDictionary* other) const
{
    if (other == nullptr) {
        return false;
    }
    return _xValue == other->_xValue && _yValue == other->_yValue && _averageStyle == other->_averageStyle;
}

std::size_t KZChartPointDictionary::hash() const
{
    // Order-independent, like the dictionary's equality.
    std::size_t dictionaryHash = _yValue.size();
    for (const auto& [key, value] : _yValue) {
        dictionaryHash ^= std::hash<std::string>{}(key) ^ std::hash<BSValue>{}(value);
    }
    // Mixes in the same three fields that equality compares. A field added to one has to be added
    // to the other, or equal points could hash differently.
    return std::hash<BSDate>{}(_xValue) ^ dictionaryHash ^ static_cast<std::size_t>(_averageStyle);
}

std::string KZChartPointDictionary::description() const
{
    return "<KZChartPointDictionary x=" + _xValue.description() + " y=" + BSValue(_yValue).description() + ">";
}
