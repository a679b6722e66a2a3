/*
 * Converts values to JSON text and back by walking the tree recursively. Types that JSON lacks
 * travel as objects with a single marker key, such as `$data` or `$date`, which the reader turns
 * back into the typed value. Reading stops at the first bad element and reports why. Writing
 * always gives some text but can lose the type: non-finite numbers become null, a connection
 * becomes a fixed string, and an error reads back as a plain dictionary.
 */
#include "RQXJSON.h"

#include "BSBase64.h"
#include "RQXError.h"
#include "RQXWire.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace {

using Json = nlohmann::json;

std::string uuidText(const RQXValue::UUIDBytes& b)
{
    // 32 hex digits, 4 hyphens and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
        b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// Skips hyphens wherever they stand and accepts both cases. `high` keeps the first digit of a
// pair, or -1 between pairs: for "7f" it is 7, and the byte becomes 7 * 16 + 15 = 127.
std::optional<RQXValue::UUIDBytes> parseUUID(const std::string& text)
{
    RQXValue::UUIDBytes bytes{};
    size_t n = 0;
    int high = -1;
    for (char c : text) {
        if (c == '-') continue;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        if (high < 0) {
            high = digit;
        } else {
            if (n >= 16) return std::nullopt;
            bytes[n++] = static_cast<uint8_t>(high * 16 + digit);
            high = -1;
        }
    }
    // Refuses too few bytes as well as a digit left without its partner, as with 33 digits.
    if (n != 16 || high >= 0) return std::nullopt;
    return bytes;
}

std::optional<RQXValue> fromJson(const Json& j, int depth, std::string& error)
{
    // The outermost value has depth 1, so a container at the greatest allowed depth can still hold
    // plain values one level further down.
    if (depth > kRQXMaxNestingDepth + 1) {
        error = "nested too deeply";
        return std::nullopt;
    }
    switch (j.type()) {
    case Json::value_t::null: return RQXValue::null();
    case Json::value_t::boolean: return RQXValue::boolean(j.get<bool>());
    case Json::value_t::number_integer: return RQXValue::int64(j.get<int64_t>());
    // The parser uses this type for integers without a minus sign. Those that fit become Int64, so
    // 5 and -5 get the same type; 9223372036854775808 is one too large and stays UInt64.
    case Json::value_t::number_unsigned: {
        const uint64_t u = j.get<uint64_t>();
        if (u <= static_cast<uint64_t>(INT64_MAX)) return RQXValue::int64(static_cast<int64_t>(u));
        return RQXValue::uint64(u);
    }
    case Json::value_t::number_float: return RQXValue::real(j.get<double>());
    case Json::value_t::string: return RQXValue::string(j.get<std::string>());
    case Json::value_t::array: {
        RQXValue::Array elements;
        for (const Json& element : j) {
            auto v = fromJson(element, depth + 1, error);
            if (!v) return std::nullopt;
            elements.push_back(std::move(*v));
        }
        return RQXValue::array(std::move(elements));
    }
    case Json::value_t::object: {
        // A marker counts only as the sole key and with the right kind of value: {"$data": 5} is
        // an ordinary dictionary. A string under `$data` that isn't base64 is an error, though,
        // not a dictionary.
        if (j.size() == 1) {
            const std::string key = j.begin().key();
            const Json& inner = j.begin().value();
            if (key == "$data" && inner.is_string()) {
                auto bytes = BSBase64Decode(inner.get<std::string>());
                if (!bytes) {
                    error = "$data is not base64";
                    return std::nullopt;
                }
                return RQXValue::data(std::move(*bytes));
            }
            if (key == "$date" && inner.is_number()) {
                // Seconds in JSON, whole nanoseconds in the value: 1.5 becomes 1500000000.
                const double ns = std::round(inner.get<double>() * 1e9);
                // The bound lies just below the largest int64_t, so the cast is defined. Written
                // as a negation, the test would refuse NaN too; 1e300 seconds becomes infinity and
                // is refused.
                if (!(std::fabs(ns) < 9.2e18)) {
                    error = "$date out of range";
                    return std::nullopt;
                }
                return RQXValue::date(static_cast<int64_t>(ns));
            }
            if (key == "$uuid" && inner.is_string()) {
                auto bytes = parseUUID(inner.get<std::string>());
                if (!bytes) {
                    error = "$uuid is not a UUID";
                    return std::nullopt;
                }
                return RQXValue::uuid(*bytes);
            }
            // Keeps a small number unsigned, where a bare 5 would become Int64. toJson() doesn't
            // write this marker, so a small UInt64 comes back as Int64.
            if (key == "$uint64" && inner.is_number_unsigned()) return RQXValue::uint64(inner.get<uint64_t>());
        }
        RQXValue::Dictionary entries;
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& key = it.key();
            auto v = fromJson(it.value(), depth + 1, error);
            if (!v) return std::nullopt;
            entries[key] = std::move(*v);
        }
        return RQXValue::dictionary(std::move(entries));
    }
    default: error = "unsupported JSON value"; return std::nullopt;
    }
}

Json toJson(const RQXValue& value)
{
    using Type = RQXValue::Type;
    switch (value.type()) {
    case Type::None:
    case Type::Null: return nullptr;
    case Type::Bool: return value.boolValue();
    case Type::Int64: return value.int64Value();
    case Type::UInt64: return value.uint64Value();
    case Type::Double:
        // JSON has no way to write NaN or infinity.
        if (!std::isfinite(value.doubleValue())) return nullptr;
        return value.doubleValue();
    case Type::String: return value.stringValue();
    case Type::Data: return Json{{"$data", BSBase64Encode(value.dataValue())}};
    case Type::Date: return Json{{"$date", static_cast<double>(value.dateValue()) / 1e9}};
    case Type::UUID: return Json{{"$uuid", uuidText(value.uuidValue())}};
    case Type::Array: {
        Json out = Json::array();
        for (const RQXValue& element : value.arrayValue()) out.push_back(toJson(element));
        return out;
    }
    case Type::Dictionary: {
        Json out = Json::object();
        for (const auto& [key, element] : value.dictionaryValue()) out[key] = toJson(element);
        return out;
    }
    case Type::Error: {
        Json entries = Json::object();
        for (const auto& [key, element] : value.dictionaryValue()) entries[key] = toJson(element);
        return Json{{"$error", entries}};
    }
    case Type::Connection: return "(connection)";
    }
    return nullptr;
}

} // namespace

std::optional<RQXValue> RQXValueFromJSON(std::string_view json, BSErrorRef* error)
{
    // The last argument turns exceptions off; bad text gives a discarded value instead.
    Json parsed = Json::parse(json.begin(), json.end(), nullptr, false);
    if (parsed.is_discarded()) {
        if (error) *error = RQXMakeError(RQXErrorCodeMalformed, "not valid JSON");
        return std::nullopt;
    }
    std::string why;
    auto value = fromJson(parsed, 1, why);
    if (!value && error) *error = RQXMakeError(RQXErrorCodeMalformed, why);
    return value;
}

std::string RQXValueToJSON(const RQXValue& value)
{
    // Writes compact text on one line. Bytes that aren't valid UTF-8 are replaced, where the
    // default setting would throw.
    return toJson(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}
