// JSON reading and writing of BSValue (nlohmann-json, order-preserving objects).
#include "BSBase64.h"
#include "BSError.h"
#include "BSValue.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace {

using Json = nlohmann::ordered_json;

// With typed values on, toJson wraps a date as {"$date": seconds since the reference date} and
// typedValue looks for the same key, so both directions must change together.
constexpr char kDateKey[] = "$date";
constexpr char kDataKey[] = "$data";
// Deeper input is refused rather than risking the stack on hostile text.
constexpr int kMaximumDepth = 512;

// Thrown from any depth of toJson's recursion and turned into an error by BSValue::toJSON, so
// partly built JSON is simply dropped.
struct WriteFailure {
    std::string message;
};

std::string isoString(BSDate date)
{
    // "2023-11-14 22:13:20.250 +0000" -> "2023-11-14T22:13:20.250Z"; whole seconds drop ".000".
    std::string text = date.description();
    // The description has to end in this suffix, because rfind would otherwise give npos, a length
    // resize cannot take. toJson refuses non-finite dates before it calls here.
    text.resize(text.rfind(" +0000"));
    // With the zone cut off, the first space left is the one between day and time.
    text[text.find(' ')] = 'T';
    if (text.ends_with(".000")) {
        text.resize(text.size() - 4);
    }
    return text + "Z";
}

// Converts a value and, by recursion, its children, passing typed down unchanged. Without typed,
// dates and data become plain strings, and fromJson gives them back as strings.
Json toJson(const BSValue& value, bool typed)
{
    switch (value.type()) {
    case BSValueTypeNull: return nullptr;
    case BSValueTypeBool: return value.requireBool();
    case BSValueTypeInteger: return value.requireInt64();
    case BSValueTypeUnsignedInteger: return value.requireUInt64();
    case BSValueTypeDouble: {
        const double number = value.requireDouble();
        // The library's dump would write NaN or infinity as null without complaint, so the loss is
        // turned into a failure here.
        if (!std::isfinite(number)) {
            throw WriteFailure{"JSON cannot hold the number " + value.description()};
        }
        return number;
    }
    case BSValueTypeString: return value.requireString();
    case BSValueTypeData: {
        std::string text = BSBase64Encode(value.requireData());
        if (!typed) {
            return text;
        }
        Json object = Json::object();
        object[kDataKey] = std::move(text);
        return object;
    }
    case BSValueTypeDate: {
        // Stands before the typed test because neither form can take such a date: one needs a
        // calendar day, the other a JSON number.
        if (!std::isfinite(value.requireDate().timeIntervalSinceReferenceDate())) {
            throw WriteFailure{"JSON cannot hold the date " + value.description()};
        }
        if (!typed) {
            return isoString(value.requireDate());
        }
        Json object = Json::object();
        object[kDateKey] = value.requireDate().timeIntervalSinceReferenceDate();
        return object;
    }
    case BSValueTypeArray: {
        Json array = Json::array();
        for (const BSValue& item : value.requireArray()) {
            array.push_back(toJson(item, typed));
        }
        return array;
    }
    case BSValueTypeDictionary: {
        Json object = Json::object();
        for (const auto& [key, item] : value.requireDictionary()) {
            object[key] = toJson(item, typed);
        }
        return object;
    }
    }
    return nullptr;
}

// An empty result means an ordinary object, not an error, and fromJson then reads it as a
// dictionary. {"$date": 0} gives the reference date itself, while {"$date": 0, "x": 1} has two
// members and stays a dictionary.
std::optional<BSValue> typedValue(const Json& object)
{
    if (object.size() != 1) {
        return std::nullopt;
    }
    const auto entry = object.begin();
    const std::string& key = entry.key();
    const Json& item = entry.value();
    if (key == kDateKey && item.is_number()) {
        return BSValue(BSDate(item.get<double>()));
    }
    if (key == kDataKey && item.is_string()) {
        // Text that does not decode falls through, so the object survives as a dictionary holding
        // a string.
        if (auto bytes = BSBase64Decode(item.get_ref<const std::string&>())) {
            return BSValue(std::move(*bytes));
        }
    }
    return std::nullopt;
}

// An empty result from one child ends the whole conversion, and fromJSON reports it as too deep
// nesting. The root has depth 0, so a value at depth 512 still converts and one at 513 does not.
std::optional<BSValue> fromJson(const Json& json, bool typed, int depth)
{
    if (depth > kMaximumDepth) {
        return std::nullopt;
    }
    switch (json.type()) {
    case Json::value_t::null: return BSValue();
    case Json::value_t::boolean: return BSValue(json.get<bool>());
    case Json::value_t::number_integer: return BSValue(json.get<int64_t>());
    case Json::value_t::number_unsigned: {
        const auto number = json.get<uint64_t>();
        // The parser marks non-negative integers as unsigned. Those that fit become signed, so 5
        // reads as a plain integer and only 9223372036854775808 and above stay unsigned.
        if (number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return BSValue(static_cast<int64_t>(number));
        }
        return BSValue(number);
    }
    // Integers beyond 64 bits arrive here too: 18446744073709551616 is parsed as a double.
    case Json::value_t::number_float: return BSValue(json.get<double>());
    case Json::value_t::string: return BSValue(json.get<std::string>());
    case Json::value_t::array: {
        BSValue::Array array;
        array.reserve(json.size());
        for (const Json& item : json) {
            auto value = fromJson(item, typed, depth + 1);
            if (!value) {
                return std::nullopt;
            }
            array.push_back(std::move(*value));
        }
        return BSValue(std::move(array));
    }
    case Json::value_t::object: {
        if (typed) {
            if (auto value = typedValue(json)) {
                return value;
            }
        }
        BSValue::Dictionary dictionary;
        for (const auto& [key, item] : json.items()) {
            auto value = fromJson(item, typed, depth + 1);
            if (!value) {
                return std::nullopt;
            }
            dictionary.set(key, std::move(*value));
        }
        return BSValue(std::move(dictionary));
    }
    // Parsing JSON text yields neither kind; the cases complete the switch.
    case Json::value_t::binary:
    case Json::value_t::discarded: break;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> BSValue::toJSON(unsigned options, BSErrorRef* error) const
{
    try {
        const Json json = toJson(*this, (options & BSJSONTypedValues) != 0);
        // An indent of -1 gives compact output on one line. dump can throw as well, so it has to
        // stay inside the try.
        return json.dump((options & BSJSONPrettyPrinted) ? 2 : -1);
    } catch (const WriteFailure& failure) {
        if (error) {
            *error = BSError::withDescription(BSBaseErrorDomain, BSJSONWriteInvalidError, failure.message);
        }
    } catch (const Json::exception& exception) {
        // Invalid UTF-8 in a string.
        if (error) {
            *error = BSError::withDescription(BSBaseErrorDomain, BSJSONWriteInvalidError, exception.what());
        }
    }
    return std::nullopt;
}

std::optional<BSValue> BSValue::fromJSON(std::string_view text, unsigned options, BSErrorRef* error)
{
    try {
        const Json json = Json::parse(text.begin(), text.end());
        if (auto value = fromJson(json, (options & BSJSONTypedValues) != 0, 0)) {
            return value;
        }
        if (error) {
            *error
                = BSError::withDescription(BSBaseErrorDomain, BSJSONReadCorruptError, "JSON text is nested too deeply");
        }
    } catch (const Json::exception& exception) {
        if (error) {
            *error = BSError::withDescription(BSBaseErrorDomain, BSJSONReadCorruptError, exception.what());
        }
    }
    return std::nullopt;
}
