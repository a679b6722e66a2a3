/*
 * Converts loosely typed catalogue values into strings, numbers, units, intervals and ranges, and
 * stops at the first bad one. Readers taking a dictionary and a key fall back to a default when
 * the value is null, while those taking a value and a field name require it and use the name just
 * for the message. The compound readers build on the simple ones, so a bad part of a range is
 * reported under a name such as "weight.min".
 */
#pragma once

// Readers of catalogue fields, shared by data units and categories. Every reader throws
// std::invalid_argument naming the field when the value has the wrong kind.

#include "BSDateComponents.h"
#include "BSValue.h"
#include "QSDataUnitChartingRules.h"
#include "QSQuantity.h"
#include "QSUnit.h"
#include "QSValueRange.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qs_catalogue {

// Being noreturn, it lets the readers dereference a value straight after their check without an
// else branch.
[[noreturn]] inline void fail(const std::string& field, const std::string& what)
{
    throw std::invalid_argument("catalogue field \"" + field + "\": " + what);
}

inline std::string string(const BSValue& dictionary, const std::string& key, const std::string& defaultValue = {})
{
    const BSValue& value = dictionary.get(key);
    // Null alone selects the default. An empty string is a value and is returned as it is, and any
    // other kind throws.
    if (value.isNull()) {
        return defaultValue;
    }
    if (!value.isString()) {
        fail(key, "expected a string");
    }
    return *value.stringPointer();
}

inline bool boolean(const BSValue& dictionary, const std::string& key, bool defaultValue)
{
    const BSValue& value = dictionary.get(key);
    if (value.isNull()) {
        return defaultValue;
    }
    if (!value.isBool()) {
        fail(key, "expected true or false");
    }
    return *value.asBool();
}

inline double number(const BSValue& value, const std::string& field)
{
    if (!value.isNumber()) {
        fail(field, "expected a number");
    }
    return *value.asDouble();
}

inline int64_t integer(const BSValue& value, const std::string& field)
{
    if (!value.isInteger()) {
        fail(field, "expected an integer");
    }
    return *value.asInt64();
}

inline double number(const BSValue& dictionary, const std::string& key, double defaultValue)
{
    const BSValue& value = dictionary.get(key);
    // Calls the two-argument overload, so a value that is present but of the wrong kind throws
    // instead of quietly becoming the default.
    return value.isNull() ? defaultValue : number(value, key);
}

inline int64_t integer(const BSValue& dictionary, const std::string& key, int64_t defaultValue)
{
    const BSValue& value = dictionary.get(key);
    return value.isNull() ? defaultValue : integer(value, key);
}

inline QSUnit unit(const BSValue& value, const std::string& field)
{
    if (!value.isString()) {
        fail(field, "expected a unit string");
    }
    // Two different failures are told apart: a value that is not a string, and a string that does
    // not parse as a unit.
    auto parsed = QSUnit::tryUnitFromString(*value.stringPointer());
    if (!parsed) {
        fail(field, "\"" + *value.stringPointer() + "\" is not a unit");
    }
    return *parsed;
}

// A field given once for every time scope, or as an array of five (year ... hour).
template <class T>
QSPerTimeScope<T> perTimeScope(const BSValue& dictionary, const std::string& key, T defaultValue,
    const std::function<T(const BSValue&, const std::string&)>& read)
{
    QSPerTimeScope<T> result;
    // Filled beforehand, so a null field gives the default in every scope.
    result.fill(defaultValue);
    const BSValue& value = dictionary.get(key);
    if (value.isNull()) {
        return result;
    }
    if (value.isArray()) {
        // A short array is refused, not padded. Elements are matched by position, so in [1, 2, 3,
        // 4, 5] the year gets 1 and the hour 5.
        if (value.size() != static_cast<size_t>(QSDataUnitTimeScopeCount)) {
            fail(key, "expected one value per time scope (5)");
        }
        for (size_t index = 0; index < result.size(); ++index) {
            // A null inside the array goes to the reader like any other element and does not take
            // the default.
            result[index] = read(value.at(index), key);
        }
    } else {
        result.fill(read(value, key));
    }
    return result;
}

// "1 day", "7 day", "1 month", "1 hour", "30 minute".
inline BSDateComponents dateComponents(const BSValue& value, const std::string& field)
{
    if (!value.isString()) {
        fail(field, "expected an interval such as \"1 day\"");
    }
    const std::string& text = *value.stringPointer();
    const auto space = text.find(' ');
    if (space == std::string::npos) {
        fail(field, "expected an interval such as \"1 day\"");
    }
    int64_t count = 0;
    try {
        size_t used = 0;
        count = std::stoll(text.substr(0, space), &used);
        // The whole text before the space must be digits that stoll consumed. "7 day" has its
        // space at 1 and uses 1 character; "7x day" uses 1 of 2 and fails, as does "1.5 day".
        if (used != space || count <= 0) {
            fail(field, "bad interval count in \"" + text + "\"");
        }
    } catch (const std::logic_error&) {
        // Catches stoll's errors for text that is no number or is too large. The invalid_argument
        // thrown by fail above is a logic_error too, and leaves here with the same message.
        fail(field, "bad interval count in \"" + text + "\"");
    }
    // Takes everything after the first space and compares it exactly, so "2 days" or a double
    // space is refused.
    const std::string unitName = text.substr(space + 1);
    BSDateComponents components;
    if (unitName == "year") {
        components.setYear(count);
    } else if (unitName == "month") {
        components.setMonth(count);
    } else if (unitName == "week") {
        // Weeks are stored as days: "2 week" becomes 14 days.
        components.setDay(7 * count);
    } else if (unitName == "day") {
        components.setDay(count);
    } else if (unitName == "hour") {
        components.setHour(count);
    } else if (unitName == "minute") {
        components.setMinute(count);
    } else {
        fail(field, "unknown interval unit in \"" + text + "\"");
    }
    return components;
}

// {"unit": "kg", "min": 0, "max": 500}; a missing or null end is open.
inline QSValueRange<QSQuantity> quantityRange(
    const BSValue& value, const std::string& field, const QSUnit* defaultUnit = nullptr)
{
    if (!value.isDictionary()) {
        fail(field, "expected {\"unit\", \"min\", \"max\"}");
    }
    const BSValue& unitValue = value.get("unit");
    if (unitValue.isNull() && !defaultUnit) {
        fail(field, "a range needs a unit");
    }
    // The range's own unit wins over the default, and both ends share the one chosen.
    const QSUnit rangeUnit = unitValue.isNull() ? *defaultUnit : unit(unitValue, field + ".unit");
    std::optional<QSQuantity> minimum;
    std::optional<QSQuantity> maximum;
    // Tests for null and not for zero, so a minimum of 0 is a real bound.
    if (!value.get("min").isNull()) {
        minimum = QSQuantity(rangeUnit, number(value.get("min"), field + ".min"));
    }
    if (!value.get("max").isNull()) {
        maximum = QSQuantity(rangeUnit, number(value.get("max"), field + ".max"));
    }
    // Equal ends pass and make a range of a single value. With one end open there is nothing to
    // compare.
    if (minimum && maximum && minimum->compare(*maximum) > 0) {
        fail(field, "minimum above maximum");
    }
    return QSValueRange<QSQuantity>(minimum, maximum);
}

} // namespace qs_catalogue
