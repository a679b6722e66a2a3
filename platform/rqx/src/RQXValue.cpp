/*
 * Implements a tagged value whose type decides which member holds its content: numbers sit inline,
 * while strings, bytes, arrays and dictionaries sit behind shared pointers to const objects.
 * Copies therefore share content, and changing an entry builds a new dictionary rather than
 * altering the shared one. Reading a value as the wrong type gives a fallback or an empty object,
 * never a conversion. Lookups on a missing key give a value of type None, which the other key
 * methods treat as absence.
 */
#include "RQXValue.h"

#include "BSNoDestructor.h"

#include <cstring>

namespace {

// The accessors return references, so a type mismatch needs an object that outlives the call; this
// and the helpers below supply one.
const std::string& emptyString()
{
    static const std::string value;
    return value;
}

const RQXValue::Bytes& emptyBytes()
{
    static const RQXValue::Bytes value;
    return value;
}

const RQXValue::Array& emptyArray()
{
    static const RQXValue::Array value;
    return value;
}

const RQXValue::Dictionary& emptyDictionary()
{
    static const RQXValue::Dictionary value;
    return value;
}

const RQXValue& noneValue()
{
    static const RQXValue value;
    return value;
}

} // namespace

RQXValue RQXValue::null()
{
    RQXValue v;
    v._type = Type::Null;
    return v;
}

RQXValue RQXValue::boolean(bool value)
{
    RQXValue v;
    v._type = Type::Bool;
    v._i = value ? 1 : 0;
    return v;
}

RQXValue RQXValue::int64(int64_t value)
{
    RQXValue v;
    v._type = Type::Int64;
    v._i = value;
    return v;
}

RQXValue RQXValue::uint64(uint64_t value)
{
    RQXValue v;
    v._type = Type::UInt64;
    // The bits are copied unchanged into the signed field, so values above the int64 maximum
    // survive; uint64Value copies them back the same way.
    std::memcpy(&v._i, &value, sizeof value);
    return v;
}

RQXValue RQXValue::real(double value)
{
    RQXValue v;
    v._type = Type::Double;
    v._d = value;
    return v;
}

RQXValue RQXValue::string(std::string value)
{
    RQXValue v;
    v._type = Type::String;
    v._string = std::make_shared<const std::string>(std::move(value));
    return v;
}

RQXValue RQXValue::data(Bytes value)
{
    RQXValue v;
    v._type = Type::Data;
    v._bytes = std::make_shared<const Bytes>(std::move(value));
    return v;
}

RQXValue RQXValue::date(int64_t nanosecondsSince1970)
{
    RQXValue v;
    v._type = Type::Date;
    v._i = nanosecondsSince1970;
    return v;
}

RQXValue RQXValue::uuid(const UUIDBytes& bytes)
{
    RQXValue v;
    v._type = Type::UUID;
    // A UUID shares the _bytes field with Data; only _type tells the two apart.
    v._bytes = std::make_shared<const Bytes>(bytes.begin(), bytes.end());
    return v;
}

RQXValue RQXValue::array(Array elements)
{
    RQXValue v;
    v._type = Type::Array;
    v._array = std::make_shared<const Array>(std::move(elements));
    return v;
}

RQXValue RQXValue::dictionary(Dictionary entries)
{
    RQXValue v;
    v._type = Type::Dictionary;
    v._dictionary = std::make_shared<const Dictionary>(std::move(entries));
    return v;
}

RQXValue RQXValue::error(std::string description, Dictionary entries)
{
    // The description argument replaces any entry already stored under this key.
    entries[kRQXErrorKeyDescription] = RQXValue::string(std::move(description));
    RQXValue v;
    v._type = Type::Error;
    v._dictionary = std::make_shared<const Dictionary>(std::move(entries));
    return v;
}

RQXValue RQXValue::connection(std::shared_ptr<RQXConnection> connection)
{
    RQXValue v;
    v._type = Type::Connection;
    // The pointer is stored as given, so a null one still makes a value of type Connection.
    v._connection = std::move(connection);
    return v;
}

bool RQXValue::boolValue(bool fallback) const { return _type == Type::Bool ? _i != 0 : fallback; }

// No conversion between number types: a UInt64 holding 5 returns the fallback here.
int64_t RQXValue::int64Value(int64_t fallback) const { return _type == Type::Int64 ? _i : fallback; }

uint64_t RQXValue::uint64Value(uint64_t fallback) const
{
    if (_type != Type::UInt64) return fallback;
    uint64_t value;
    std::memcpy(&value, &_i, sizeof value);
    return value;
}

double RQXValue::doubleValue(double fallback) const { return _type == Type::Double ? _d : fallback; }

// The reference points into shared content and lasts only as long as some value still holds that
// content.
const std::string& RQXValue::stringValue() const { return _type == Type::String ? *_string : emptyString(); }

const RQXValue::Bytes& RQXValue::dataValue() const { return _type == Type::Data ? *_bytes : emptyBytes(); }

RQXValue::UUIDBytes RQXValue::uuidValue() const
{
    UUIDBytes bytes{};
    // Any other type leaves the result as sixteen zero bytes.
    if (_type == Type::UUID && _bytes->size() == bytes.size()) std::memcpy(bytes.data(), _bytes->data(), bytes.size());
    return bytes;
}

const RQXValue::Array& RQXValue::arrayValue() const { return _type == Type::Array ? *_array : emptyArray(); }

const RQXValue::Dictionary& RQXValue::dictionaryValue() const
{
    // An error is a dictionary with a description entry, so its entries are read the same way.
    return (_type == Type::Dictionary || _type == Type::Error) ? *_dictionary : emptyDictionary();
}

std::shared_ptr<RQXConnection> RQXValue::connectionValue() const
{
    return _type == Type::Connection ? _connection : nullptr;
}

// Never inserts, and works on any type: a value without entries acts like an empty dictionary, so
// lookups can be chained. A reference to a found entry may dangle after set() on this value, which
// swaps the dictionary out.
const RQXValue& RQXValue::operator[](std::string_view key) const
{
    const Dictionary& entries = dictionaryValue();
    auto it = entries.find(key);
    return it == entries.end() ? noneValue() : it->second;
}

// A stored Null counts as present; an entry of type None does not.
bool RQXValue::contains(std::string_view key) const { return !(*this)[key].isNone(); }

// Unlike int64Value with a fallback, this separates a missing or wrongly typed entry from a stored
// 0.
std::optional<int64_t> RQXValue::int64ForKey(std::string_view key) const
{
    const RQXValue& v = (*this)[key];
    if (v.type() != Type::Int64) return std::nullopt;
    return v.int64Value();
}

std::optional<bool> RQXValue::boolForKey(std::string_view key) const
{
    const RQXValue& v = (*this)[key];
    if (v.type() != Type::Bool) return std::nullopt;
    return v.boolValue();
}

std::optional<std::string> RQXValue::stringForKey(std::string_view key) const
{
    const RQXValue& v = (*this)[key];
    if (v.type() != Type::String) return std::nullopt;
    return v.stringValue();
}

// Returns a changed copy and leaves this value alone; on a type without entries the copy is simply
// unchanged.
RQXValue RQXValue::withValue(std::string_view key, RQXValue value) const
{
    RQXValue copy = *this;
    copy.set(key, std::move(value));
    return copy;
}

void RQXValue::set(std::string_view key, RQXValue value)
{
    if (_type != Type::Dictionary && _type != Type::Error) return;
    // Copies the whole map first, because other values may share the current one and must not see
    // the change. Each call costs time in proportion to the number of entries.
    auto entries = std::make_shared<Dictionary>(*_dictionary);
    // Setting None removes the key; setting Null stores an entry.
    if (value.isNone())
        entries->erase(std::string(key));
    else
        (*entries)[std::string(key)] = std::move(value);
    _dictionary = std::move(entries);
}

std::string RQXValue::errorDescription() const
{
    if (_type != Type::Error) return {};
    return (*this)[kRQXErrorKeyDescription].stringValue();
}

// Types must match first, so Int64 1 and UInt64 1 differ. Containers compare by content,
// connections by identity.
bool RQXValue::operator==(const RQXValue& other) const
{
    if (_type != other._type) return false;
    switch (_type) {
    case Type::None:
    case Type::Null: return true;
    case Type::Bool:
    case Type::Int64:
    case Type::UInt64:
    case Type::Date: return _i == other._i;
    // Two NaNs count as equal, unlike with plain ==, so a value holding NaN equals its own copy.
    case Type::Double: return _d == other._d || (_d != _d && other._d != other._d);
    case Type::String: return *_string == *other._string;
    case Type::Data:
    case Type::UUID: return *_bytes == *other._bytes;
    case Type::Array: return *_array == *other._array;
    case Type::Dictionary:
    case Type::Error: return *_dictionary == *other._dictionary;
    case Type::Connection: return _connection == other._connection;
    }
    // Reached only if _type holds something outside the enumeration.
    return false;
}

const RQXValue& RQXErrorConnectionInvalid()
{
    // Never destroyed: threads of connections may still report it while the process exits.
    static const BSNoDestructor<RQXValue> value(RQXValue::error("Connection invalid"));
    return *value;
}

const RQXValue& RQXErrorConnectionInterrupted()
{
    // Never destroyed: threads of connections may still report it while the process exits.
    static const BSNoDestructor<RQXValue> value(RQXValue::error("Connection interrupted"));
    return *value;
}

const RQXValue& RQXErrorTerminationImminent()
{
    // Never destroyed: threads of connections may still report it while the process exits.
    static const BSNoDestructor<RQXValue> value(RQXValue::error("Termination imminent"));
    return *value;
}

const char* RQXTypeName(RQXValue::Type type)
{
    switch (type) {
    case RQXValue::Type::None: return "none";
    case RQXValue::Type::Null: return "null";
    case RQXValue::Type::Bool: return "bool";
    case RQXValue::Type::Int64: return "int64";
    case RQXValue::Type::UInt64: return "uint64";
    case RQXValue::Type::Double: return "double";
    case RQXValue::Type::String: return "string";
    case RQXValue::Type::Data: return "data";
    case RQXValue::Type::Date: return "date";
    case RQXValue::Type::UUID: return "uuid";
    case RQXValue::Type::Array: return "array";
    case RQXValue::Type::Dictionary: return "dictionary";
    case RQXValue::Type::Error: return "error";
    case RQXValue::Type::Connection: return "connection";
    }
    return "unknown";
}
