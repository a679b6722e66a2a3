#pragma once

#include "BSValue.h"

#include <cstdint>
#include <memory>
#include <string>

// A keyed archive of property-list values for state restoration. Each restorable controller
// gets its own coder; the application keeps them in one property list in its data directory.
class TKCoder final {
public:
    TKCoder()
        : _values(BSValue::dictionary())
    {
    }
    explicit TKCoder(BSValue values);

    void encodeInteger(int64_t value, const std::string& key) { _values.set(key, value); }
    void encodeBool(bool value, const std::string& key) { _values.set(key, value); }
    void encodeDouble(double value, const std::string& key) { _values.set(key, value); }
    // Property-list objects only (strings, numbers, dates, data, arrays, dictionaries).
    void encodeObject(const BSValue& value, const std::string& key) { _values.set(key, value); }

    [[nodiscard]] bool containsValueForKey(const std::string& key) const;
    // 0 / false / 0.0 when absent or of another type.
    [[nodiscard]] int64_t decodeIntegerForKey(const std::string& key) const;
    [[nodiscard]] bool decodeBoolForKey(const std::string& key) const;
    [[nodiscard]] double decodeDoubleForKey(const std::string& key) const;
    // Null when absent.
    [[nodiscard]] BSValue decodeObjectForKey(const std::string& key) const;

    [[nodiscard]] const BSValue& values() const { return _values; }

private:
    BSValue _values;
};
