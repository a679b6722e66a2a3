/*
 * Converts values between the base library's property-list form and the message service's form by
 * walking them recursively, one function per direction. Both walks carry the nesting level, and a
 * single element that cannot be converted makes the whole result nullopt, so a caller never gets a
 * partly filled container. The two directions are not exact inverses: a UUID comes back as data,
 * and dates pass through floating-point seconds.
 */
#include "RQXBSValue.h"

#include "RQXWire.h"

#include <cmath>

namespace {

// `depth` is the level of `value` itself, with the outermost value at 1. Only containers test it,
// so a scalar inside an array at level 32 is converted although it is passed 33.
std::optional<RQXValue> fromBS(const BSValue& value, int depth)
{
    switch (value.type()) {
    case BSValueTypeNull: return RQXValue::null();
    case BSValueTypeBool: return RQXValue::boolean(value.requireBool());
    case BSValueTypeInteger: return RQXValue::int64(value.requireInt64());
    case BSValueTypeUnsignedInteger: {
        // Readers choose the signed kind whenever it fits; keep that on the wire too.
        const uint64_t u = value.requireUInt64();
        // 5 stored as unsigned becomes an int64; 2^63, one above INT64_MAX, stays a uint64. The
        // cast cannot overflow after this test.
        if (u <= static_cast<uint64_t>(INT64_MAX)) return RQXValue::int64(static_cast<int64_t>(u));
        return RQXValue::uint64(u);
    }
    case BSValueTypeDouble: return RQXValue::real(value.requireDouble());
    case BSValueTypeString: return RQXValue::string(value.requireString());
    case BSValueTypeData: return RQXValue::data(value.requireData());
    case BSValueTypeDate: {
        const double seconds = value.requireDate().timeIntervalSince1970();
        // Rounding keeps a product that lands just below a whole nanosecond from being cut down by
        // the cast; 1.5 seconds gives 1500000000.
        const double nanoseconds = std::round(seconds * 1e9);
        // Casting a double outside the int64 range is undefined, so the limit sits a little below
        // 2^63 (about 9.22e18), roughly 291 years either side of 1970. NaN fails the comparison
        // and is refused too.
        if (!(std::fabs(nanoseconds) < 9.2e18)) return std::nullopt;
        return RQXValue::date(static_cast<int64_t>(nanoseconds));
    }
    case BSValueTypeArray: {
        if (depth > kRQXMaxNestingDepth) return std::nullopt;
        RQXValue::Array elements;
        for (const BSValue& element : value.requireArray()) {
            auto converted = fromBS(element, depth + 1);
            if (!converted) return std::nullopt;
            elements.push_back(std::move(*converted));
        }
        return RQXValue::array(std::move(elements));
    }
    case BSValueTypeDictionary: {
        // A container at level 32 passes and one at level 33 is refused, which also bounds the
        // recursion.
        if (depth > kRQXMaxNestingDepth) return std::nullopt;
        RQXValue::Dictionary entries;
        for (const auto& [key, element] : value.requireDictionary()) {
            auto converted = fromBS(element, depth + 1);
            if (!converted) return std::nullopt;
            entries[key] = std::move(*converted);
        }
        return RQXValue::dictionary(std::move(entries));
    }
    }
    // Reached only for a type without a case above; the switch has no default.
    return std::nullopt;
}

std::optional<BSValue> toBS(const RQXValue& value, int depth)
{
    using Type = RQXValue::Type;
    switch (value.type()) {
    // None of these has a property-list form, so an error nested in a dictionary makes the whole
    // dictionary fail.
    case Type::None:
    case Type::Error:
    case Type::Connection: return std::nullopt;
    case Type::Null: return BSValue();
    case Type::Bool: return BSValue(value.boolValue());
    case Type::Int64: return BSValue(value.int64Value());
    case Type::UInt64: return BSValue(value.uint64Value());
    case Type::Double: return BSValue(value.doubleValue());
    case Type::String: return BSValue(value.stringValue());
    case Type::Data: return BSValue(BSData(value.dataValue()));
    case Type::Date:
        // A double holds 53 bits, so a present-day date keeps less than full nanosecond precision
        // and may differ slightly after a round trip.
        return BSValue(BSDate::dateWithTimeIntervalSince1970(static_cast<double>(value.dateValue()) / 1e9));
    case Type::UUID: {
        // uuidValue returns by value; the local copy makes begin and end refer to the same array.
        auto bytes = value.uuidValue();
        return BSValue(BSData(bytes.begin(), bytes.end()));
    }
    case Type::Array: {
        if (depth > kRQXMaxNestingDepth) return std::nullopt;
        BSValue::Array elements;
        for (const RQXValue& element : value.arrayValue()) {
            auto converted = toBS(element, depth + 1);
            if (!converted) return std::nullopt;
            elements.push_back(std::move(*converted));
        }
        return BSValue(std::move(elements));
    }
    case Type::Dictionary: {
        if (depth > kRQXMaxNestingDepth) return std::nullopt;
        BSValue::Dictionary entries;
        for (const auto& [key, element] : value.dictionaryValue()) {
            auto converted = toBS(element, depth + 1);
            if (!converted) return std::nullopt;
            entries.set(key, std::move(*converted));
        }
        return BSValue(std::move(entries));
    }
    }
    return std::nullopt;
}

} // namespace

// Starting at 1 counts the outermost container as the first level, as RQXEncodeValue does by
// default.
std::optional<RQXValue> RQXValueCreateFromBSValue(const BSValue& value) { return fromBS(value, 1); }

std::optional<BSValue> BSValueCreateFromRQXValue(const RQXValue& value) { return toBS(value, 1); }
