#pragma once

#include <string>
#include <utility>

// One captioned row of the sample details: the caption (key) over its value.
class KZDetailRowData final {
public:
    KZDetailRowData(std::string key, std::string value)
        : _key(std::move(key))
        , _value(std::move(value))
    {
    }

    [[nodiscard]] const std::string& key() const { return _key; }
    [[nodiscard]] const std::string& value() const { return _value; }

    bool operator==(const KZDetailRowData&) const = default;

private:
    std::string _key;
    std::string _value;
};
