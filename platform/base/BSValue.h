#pragma once

#include "BSDate.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

class BSError;
class BSValue;

// Raw bytes (the property-list "data" kind).
using BSData = std::vector<uint8_t>;
using BSValueArray = std::vector<BSValue>;

enum BSValueType : int {
    BSValueTypeNull = 0,
    BSValueTypeBool,
    BSValueTypeInteger, // signed 64-bit
    BSValueTypeUnsignedInteger, // unsigned 64-bit
    BSValueTypeDouble,
    BSValueTypeString,
    BSValueTypeData,
    BSValueTypeDate,
    BSValueTypeArray,
    BSValueTypeDictionary,
};

// Name of a kind for messages ("string", "dictionary", ...).
[[nodiscard]] const char* BSValueTypeName(BSValueType type);

enum BSPropertyListFormat : int {
    BSPropertyListXMLFormat = 0,
    BSPropertyListBinaryFormat,
};

// Options for JSON writing and reading (bit set).
enum BSJSONOptions : unsigned {
    BSJSONOptionsNone = 0,
    BSJSONPrettyPrinted = 1u << 0,
    // Dates become {"$date": seconds since 2001} and data {"$data": "<base64>"}, and reading
    // turns such one-key objects back into dates and data, so every kind survives a round
    // trip. Without it dates are written as ISO 8601 strings and data as base64 strings.
    BSJSONTypedValues = 1u << 1,
};

// A dictionary of property-list values with string keys that keeps insertion order.
// Replacing a key's value keeps its position; removing closes the gap. Equality ignores order.
class BSValueDictionary final {
public:
    using Entry = std::pair<std::string, BSValue>;
    using const_iterator = std::vector<Entry>::const_iterator;

    BSValueDictionary() = default;
    BSValueDictionary(std::initializer_list<Entry> entries);
    BSValueDictionary(const BSValueDictionary&);
    BSValueDictionary(BSValueDictionary&&) noexcept;
    BSValueDictionary& operator=(const BSValueDictionary&);
    BSValueDictionary& operator=(BSValueDictionary&&) noexcept;
    ~BSValueDictionary();

    // The value for key, or a null value when absent.
    [[nodiscard]] const BSValue& get(std::string_view key) const;
    [[nodiscard]] const BSValue& operator[](std::string_view key) const { return get(key); }
    // nullptr when absent.
    [[nodiscard]] const BSValue* find(std::string_view key) const;
    [[nodiscard]] BSValue* find(std::string_view key);
    [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }

    void set(std::string_view key, BSValue value);
    // Returns whether the key was there.
    bool remove(std::string_view key);
    void clear();

    // Keys in insertion order.
    [[nodiscard]] std::vector<std::string> keys() const;
    [[nodiscard]] std::size_t size() const { return _entries.size(); }
    [[nodiscard]] bool empty() const { return _entries.empty(); }
    [[nodiscard]] const std::vector<Entry>& entries() const { return _entries; }
    [[nodiscard]] const_iterator begin() const { return _entries.begin(); }
    [[nodiscard]] const_iterator end() const { return _entries.end(); }

    bool operator==(const BSValueDictionary& other) const;

private:
    void _rebuildIndex();

    std::vector<Entry> _entries;
    // Position of each key in _entries; built only once the dictionary grows past a few keys.
    std::unordered_map<std::string, std::size_t> _index;
};

// A property-list value: null, bool, signed or unsigned 64-bit integer, double, string (UTF-8),
// data, date, array or dictionary. Plain value semantics (copies are deep).
//
// Signed and unsigned integers of the same numeric value compare equal (JSON and property-list
// readers choose the signed kind whenever the value fits), integers never equal doubles.
class BSValue final {
public:
    using Array = BSValueArray;
    using Dictionary = BSValueDictionary;

    BSValue() = default;
    BSValue(std::nullptr_t) { }
    BSValue(bool value)
        : _storage(value)
    {
    }
    template <std::integral T>
    requires(!std::same_as<T, bool>) BSValue(T value)
    {
        if constexpr (std::is_signed_v<T>) {
            _storage = static_cast<int64_t>(value);
        } else {
            _storage = static_cast<uint64_t>(value);
        }
    }
    template <std::floating_point T>
    BSValue(T value)
        : _storage(static_cast<double>(value))
    {
    }
    BSValue(const char* value)
        : _storage(std::string(value ? value : ""))
    {
    }
    BSValue(std::string value)
        : _storage(std::move(value))
    {
    }
    BSValue(std::string_view value)
        : _storage(std::string(value))
    {
    }
    BSValue(BSData value)
        : _storage(std::move(value))
    {
    }
    BSValue(BSDate value)
        : _storage(value)
    {
    }
    BSValue(Array value)
        : _storage(std::move(value))
    {
    }
    BSValue(Dictionary value)
        : _storage(std::move(value))
    {
    }
    // Any other pointer would silently become a bool.
    template <class T> BSValue(T*) = delete;

    [[nodiscard]] static BSValue array(std::initializer_list<BSValue> items = {}) { return BSValue(Array(items)); }
    [[nodiscard]] static BSValue dictionary(std::initializer_list<Dictionary::Entry> entries = {})
    {
        return BSValue(Dictionary(entries));
    }
    [[nodiscard]] static BSValue data(std::span<const uint8_t> bytes)
    {
        return BSValue(BSData(bytes.begin(), bytes.end()));
    }
    [[nodiscard]] static BSValue data(std::string_view bytes) { return BSValue(BSData(bytes.begin(), bytes.end())); }

    [[nodiscard]] BSValueType type() const { return static_cast<BSValueType>(_storage.index()); }
    [[nodiscard]] bool isNull() const { return type() == BSValueTypeNull; }
    [[nodiscard]] bool isBool() const { return type() == BSValueTypeBool; }
    // Signed or unsigned.
    [[nodiscard]] bool isInteger() const
    {
        return type() == BSValueTypeInteger || type() == BSValueTypeUnsignedInteger;
    }
    [[nodiscard]] bool isDouble() const { return type() == BSValueTypeDouble; }
    // Integer or double.
    [[nodiscard]] bool isNumber() const { return isInteger() || isDouble(); }
    [[nodiscard]] bool isString() const { return type() == BSValueTypeString; }
    [[nodiscard]] bool isData() const { return type() == BSValueTypeData; }
    [[nodiscard]] bool isDate() const { return type() == BSValueTypeDate; }
    [[nodiscard]] bool isArray() const { return type() == BSValueTypeArray; }
    [[nodiscard]] bool isDictionary() const { return type() == BSValueTypeDictionary; }

    // Lenient accessors: nullopt / nullptr on a wrong kind, never throw. Numbers convert
    // between kinds only when the value is exactly representable (3.0 is an int64, 3.5 is not).
    [[nodiscard]] std::optional<bool> asBool() const;
    [[nodiscard]] std::optional<int64_t> asInt64() const;
    [[nodiscard]] std::optional<uint64_t> asUInt64() const;
    [[nodiscard]] std::optional<double> asDouble() const;
    [[nodiscard]] std::optional<std::string> asString() const;
    [[nodiscard]] std::optional<BSDate> asDate() const;
    [[nodiscard]] const std::string* stringPointer() const { return std::get_if<std::string>(&_storage); }
    [[nodiscard]] const BSData* dataPointer() const { return std::get_if<BSData>(&_storage); }
    [[nodiscard]] const Array* arrayPointer() const { return std::get_if<Array>(&_storage); }
    [[nodiscard]] Array* arrayPointer() { return std::get_if<Array>(&_storage); }
    [[nodiscard]] const Dictionary* dictionaryPointer() const { return std::get_if<Dictionary>(&_storage); }
    [[nodiscard]] Dictionary* dictionaryPointer() { return std::get_if<Dictionary>(&_storage); }

    // With a default for the wrong kind.
    [[nodiscard]] bool boolValue(bool defaultValue = false) const { return asBool().value_or(defaultValue); }
    [[nodiscard]] int64_t int64Value(int64_t defaultValue = 0) const { return asInt64().value_or(defaultValue); }
    [[nodiscard]] uint64_t uint64Value(uint64_t defaultValue = 0) const { return asUInt64().value_or(defaultValue); }
    [[nodiscard]] double doubleValue(double defaultValue = 0.0) const { return asDouble().value_or(defaultValue); }
    [[nodiscard]] std::string stringValue(std::string_view defaultValue = {}) const;
    [[nodiscard]] BSDate dateValue(BSDate defaultValue = BSDate()) const { return asDate().value_or(defaultValue); }

    // Checked accessors: throw std::invalid_argument on a wrong kind (a programming error or
    // input that was already validated).
    [[nodiscard]] bool requireBool() const;
    [[nodiscard]] int64_t requireInt64() const;
    [[nodiscard]] uint64_t requireUInt64() const;
    [[nodiscard]] double requireDouble() const;
    [[nodiscard]] const std::string& requireString() const;
    [[nodiscard]] const BSData& requireData() const;
    [[nodiscard]] BSDate requireDate() const;
    [[nodiscard]] const Array& requireArray() const;
    [[nodiscard]] Array& requireArray();
    [[nodiscard]] const Dictionary& requireDictionary() const;
    [[nodiscard]] Dictionary& requireDictionary();

    // Dictionary conveniences. get/[] return a null value when this is not a dictionary or the
    // key is absent. set turns a null value into a dictionary first; on other kinds it throws
    // std::invalid_argument. remove returns whether the key was there.
    [[nodiscard]] const BSValue& get(std::string_view key) const;
    [[nodiscard]] const BSValue& operator[](std::string_view key) const { return get(key); }
    [[nodiscard]] bool contains(std::string_view key) const;
    void set(std::string_view key, BSValue value);
    bool remove(std::string_view key);
    // Keys in insertion order (empty when not a dictionary).
    [[nodiscard]] std::vector<std::string> keys() const;

    // Array conveniences: at returns a null value out of range or when not an array; append
    // turns a null value into an array first.
    [[nodiscard]] const BSValue& at(std::size_t index) const;
    void append(BSValue value);
    // Element count of an array, dictionary, string (bytes) or data; 0 for scalars.
    [[nodiscard]] std::size_t size() const;

    // A readable, stable rendering for logs and test failures: strings quoted, dictionaries in
    // insertion order, e.g. {"name" = "Ann"; "age" = 42; "tags" = ("a", "b")}.
    [[nodiscard]] std::string description() const;

    // JSON text (UTF-8). Dates and data map as BSJSONOptions says; non-finite doubles cannot be
    // written. Errors (null result) carry a BSError with a readable description.
    [[nodiscard]] std::optional<std::string> toJSON(
        unsigned options = BSJSONOptionsNone, std::shared_ptr<const BSError>* error = nullptr) const;
    // Integers that fit int64 are read as signed, larger ones as unsigned; numbers with a
    // fraction or exponent as doubles.
    [[nodiscard]] static std::optional<BSValue> fromJSON(
        std::string_view json, unsigned options = BSJSONOptionsNone, std::shared_ptr<const BSError>* error = nullptr);

    // Property lists (XML or binary). A plist cannot hold null, non-finite dates or unsigned
    // integers above the int64 range (writing fails with an error); XML keeps dates to the
    // whole second, binary keeps the exact double.
    [[nodiscard]] std::optional<BSData> toPropertyList(
        BSPropertyListFormat format, std::shared_ptr<const BSError>* error = nullptr) const;
    // Detects XML or binary.
    [[nodiscard]] static std::optional<BSValue> fromPropertyList(std::span<const uint8_t> bytes,
        std::shared_ptr<const BSError>* error = nullptr, BSPropertyListFormat* format = nullptr);
    [[nodiscard]] static std::optional<BSValue> fromPropertyList(std::string_view bytes,
        std::shared_ptr<const BSError>* error = nullptr, BSPropertyListFormat* format = nullptr);

    bool operator==(const BSValue& other) const;

    // The null value that lookups return by reference.
    [[nodiscard]] static const BSValue& null();

private:
    [[noreturn]] void _throwWrongKind(BSValueType expected) const;

    std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, BSData, BSDate, Array, Dictionary>
        _storage;
};

template <> struct std::hash<BSValue> {
    std::size_t operator()(const BSValue& value) const noexcept;
};
