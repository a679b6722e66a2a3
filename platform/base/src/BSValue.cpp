/*
 * Implements a variant value that holds null, a bool, a number, a string, data, a date, an array
 * or a dictionary, together with the dictionary type it nests. The "as" methods return an empty
 * optional when the value does not fit; the "require" methods build on them or on the typed
 * pointers and throw std::invalid_argument instead. Lookups by key or index that miss return a
 * shared null, so reads can be chained without checks. Dictionaries keep their entries in
 * insertion order and add a hash index once they grow. Equality and hashing must change together,
 * because equal values have to hash alike.
 */
#include "BSValue.h"

#include "BSDoubleText.h"
#include "BSNoDestructor.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace {

// Linear search beats hashing for the small dictionaries most values are.
constexpr std::size_t kIndexThreshold = 12;

template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// Accepts only whole doubles that int64_t can hold, which keeps the cast in asInt64() well
// defined. 3.0 passes; 3.5, NaN and infinity do not.
bool isExactInt64(double value)
{
    // 2^63 is exactly representable; the range check must exclude it.
    return std::isfinite(value) && std::trunc(value) == value && value >= -9223372036854775808.0
        && value < 9223372036854775808.0;
}

// The excluded upper bound is 2^64. The largest uint64_t, 2^64 - 1, has no exact double and would
// round up to that same bound, so it cannot be used as an inclusive limit.
bool isExactUInt64(double value)
{
    return std::isfinite(value) && std::trunc(value) == value && value >= 0.0 && value < 18446744073709551616.0;
}

// The seed is folded into each step, so the result depends on the order of the calls. Callers that
// need an order-independent hash must combine their parts another way, as the dictionary case
// does.
void hashCombine(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void appendQuoted(std::string& out, const std::string& text)
{
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// Appends to out rather than returning strings, so nested arrays and dictionaries all write into
// one buffer. The recursion goes as deep as the value is nested. Each case asks for the kind that
// type() has just reported, so the kind checks succeed.
void describe(const BSValue& value, std::string& out)
{
    switch (value.type()) {
    case BSValueTypeNull: out += "null"; break;
    case BSValueTypeBool: out += value.requireBool() ? "true" : "false"; break;
    case BSValueTypeInteger: out += std::to_string(value.requireInt64()); break;
    case BSValueTypeUnsignedInteger: out += std::to_string(value.requireUInt64()); break;
    case BSValueTypeDouble: out += BSShortestDoubleText(value.requireDouble()); break;
    case BSValueTypeString: appendQuoted(out, value.requireString()); break;
    case BSValueTypeData: {
        const BSData& data = value.requireData();
        out += '<';
        char buffer[4];
        for (std::size_t i = 0; i < data.size(); ++i) {
            // The space goes before bytes 4, 8, 12 and so on: the five bytes 01 to 05 print as
            // <01020304 05>.
            if (i > 0 && i % 4 == 0) {
                out += ' ';
            }
            std::snprintf(buffer, sizeof buffer, "%02x", data[i]);
            out += buffer;
        }
        out += '>';
        break;
    }
    case BSValueTypeDate: out += value.requireDate().description(); break;
    case BSValueTypeArray: {
        out += '(';
        bool first = true;
        for (const BSValue& item : value.requireArray()) {
            if (!first) {
                out += ", ";
            }
            first = false;
            describe(item, out);
        }
        out += ')';
        break;
    }
    case BSValueTypeDictionary: {
        out += '{';
        bool first = true;
        // Entries appear in insertion order, for example {"a" = 1; "b" = 2}, so two equal
        // dictionaries can have different descriptions.
        for (const auto& [key, item] : value.requireDictionary()) {
            if (!first) {
                out += "; ";
            }
            first = false;
            appendQuoted(out, key);
            out += " = ";
            describe(item, out);
        }
        out += '}';
        break;
    }
    }
}

} // namespace

const char* BSValueTypeName(BSValueType type)
{
    switch (type) {
    case BSValueTypeNull: return "null";
    case BSValueTypeBool: return "bool";
    case BSValueTypeInteger: return "integer";
    case BSValueTypeUnsignedInteger: return "unsigned integer";
    case BSValueTypeDouble: return "double";
    case BSValueTypeString: return "string";
    case BSValueTypeData: return "data";
    case BSValueTypeDate: return "date";
    case BSValueTypeArray: return "array";
    case BSValueTypeDictionary: return "dictionary";
    }
    // Reached only for a number that matches none of the enumerators, such as one cast from an
    // int.
    return "unknown";
}

// MARK: - BSValueDictionary

BSValueDictionary::BSValueDictionary(std::initializer_list<Entry> entries)
{
    // Going through set() means that a key listed twice keeps its first position and takes its
    // last value.
    for (const Entry& entry : entries) {
        set(entry.first, entry.second);
    }
}

BSValueDictionary::BSValueDictionary(const BSValueDictionary&) = default;
BSValueDictionary::BSValueDictionary(BSValueDictionary&&) noexcept = default;
BSValueDictionary& BSValueDictionary::operator=(const BSValueDictionary&) = default;
BSValueDictionary& BSValueDictionary::operator=(BSValueDictionary&&) noexcept = default;
BSValueDictionary::~BSValueDictionary() = default;

// The reference points into this dictionary or at the shared null, so do not hold it across a
// change to the dictionary.
const BSValue& BSValueDictionary::get(std::string_view key) const
{
    const BSValue* value = find(key);
    return value ? *value : BSValue::null();
}

const BSValue* BSValueDictionary::find(std::string_view key) const
{
    // The cast only lets both overloads share one search; the non-const version modifies nothing
    // itself.
    return const_cast<BSValueDictionary*>(this)->find(key);
}

// An empty _index means the dictionary is small and is searched in order; a filled one maps each
// key to its position in _entries. The returned pointer goes stale when entries are added or
// removed, because the vector may move them.
BSValue* BSValueDictionary::find(std::string_view key)
{
    if (!_index.empty()) {
        const auto found = _index.find(std::string(key));
        return found == _index.end() ? nullptr : &_entries[found->second].second;
    }
    for (Entry& entry : _entries) {
        if (entry.first == key) {
            return &entry.second;
        }
    }
    return nullptr;
}

void BSValueDictionary::set(std::string_view key, BSValue value)
{
    if (BSValue* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    _entries.emplace_back(std::string(key), std::move(value));
    // The thirteenth entry is the first to exceed the threshold of 12 and triggers a full build;
    // after that each new entry adds only its own position. Replacing a value above leaves its
    // position unchanged, so the index needs no update there.
    if (!_index.empty()) {
        _index.emplace(_entries.back().first, _entries.size() - 1);
    } else if (_entries.size() > kIndexThreshold) {
        _rebuildIndex();
    }
}

bool BSValueDictionary::remove(std::string_view key)
{
    for (auto it = _entries.begin(); it != _entries.end(); ++it) {
        if (it->first == key) {
            _entries.erase(it);
            // Erasing shifts every later entry down by one, which makes their recorded positions
            // wrong until the index is rebuilt. Going from 13 entries to 12 drops the index, and
            // find() returns to the linear search.
            if (!_index.empty()) {
                _rebuildIndex();
            }
            return true;
        }
    }
    return false;
}

void BSValueDictionary::clear()
{
    _entries.clear();
    _index.clear();
}

std::vector<std::string> BSValueDictionary::keys() const
{
    std::vector<std::string> result;
    result.reserve(_entries.size());
    for (const Entry& entry : _entries) {
        result.push_back(entry.first);
    }
    return result;
}

// Insertion order does not count. set() keeps keys unique, so with equal sizes a match for every
// entry here leaves no room for an extra key in the other dictionary.
bool BSValueDictionary::operator==(const BSValueDictionary& other) const
{
    if (_entries.size() != other._entries.size()) {
        return false;
    }
    for (const Entry& entry : _entries) {
        const BSValue* theirs = other.find(entry.first);
        if (!theirs || !(*theirs == entry.second)) {
            return false;
        }
    }
    return true;
}

void BSValueDictionary::_rebuildIndex()
{
    _index.clear();
    // Leaving the index empty is how find() and set() recognize a small dictionary, so it must not
    // be filled below the threshold.
    if (_entries.size() <= kIndexThreshold) {
        return;
    }
    _index.reserve(_entries.size());
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        _index.emplace(_entries[i].first, i);
    }
}

// MARK: - BSValue

const BSValue& BSValue::null()
{
    // Never destroyed: queue work still running while the process exits reads it (a destroyed
    // variant reads as valueless and every visit of it throws).
    static const BSNoDestructor<BSValue> value;
    return *value;
}

// Only a stored bool counts; an integer 1 gives an empty optional. BSUserDefaults::boolForKey adds
// its looser reading on top of this.
std::optional<bool> BSValue::asBool() const
{
    if (const bool* value = std::get_if<bool>(&_storage)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<int64_t> BSValue::asInt64() const
{
    // A bool lands in the generic lambda, not the int64_t one, because an exact template match
    // beats a conversion. For the number kinds both match exactly and the non-template lambda
    // wins. Removing the generic case would let a bool convert silently to a number.
    return std::visit(Overloaded{
                          [](int64_t value) -> std::optional<int64_t> { return value; },
                          [](uint64_t value) -> std::optional<int64_t> {
                              // 2^63 - 1 is the largest value that converts; 2^63 gives an empty
                              // optional instead of turning negative.
                              if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                                  return std::nullopt;
                              }
                              return static_cast<int64_t>(value);
                          },
                          [](double value) -> std::optional<int64_t> {
                              if (!isExactInt64(value)) {
                                  return std::nullopt;
                              }
                              return static_cast<int64_t>(value);
                          },
                          [](const auto&) -> std::optional<int64_t> { return std::nullopt; },
                      },
        _storage);
}

std::optional<uint64_t> BSValue::asUInt64() const
{
    return std::visit(Overloaded{
                          [](int64_t value) -> std::optional<uint64_t> {
                              // A cast would turn -1 into 2^64 - 1, so negative numbers are
                              // refused.
                              if (value < 0) {
                                  return std::nullopt;
                              }
                              return static_cast<uint64_t>(value);
                          },
                          [](uint64_t value) -> std::optional<uint64_t> { return value; },
                          [](double value) -> std::optional<uint64_t> {
                              if (!isExactUInt64(value)) {
                                  return std::nullopt;
                              }
                              return static_cast<uint64_t>(value);
                          },
                          [](const auto&) -> std::optional<uint64_t> { return std::nullopt; },
                      },
        _storage);
}

// Unlike the integer conversions, this one may round: doubles cannot hold every integer beyond
// 2^53, so 2^53 + 1 normally comes back as 2^53. Use the integer accessors where exact digits
// matter.
std::optional<double> BSValue::asDouble() const
{
    return std::visit(Overloaded{
                          [](int64_t value) -> std::optional<double> { return static_cast<double>(value); },
                          [](uint64_t value) -> std::optional<double> { return static_cast<double>(value); },
                          [](double value) -> std::optional<double> { return value; },
                          [](const auto&) -> std::optional<double> { return std::nullopt; },
                      },
        _storage);
}

std::optional<std::string> BSValue::asString() const
{
    if (const std::string* value = stringPointer()) {
        return *value;
    }
    return std::nullopt;
}

std::optional<BSDate> BSValue::asDate() const
{
    if (const BSDate* value = std::get_if<BSDate>(&_storage)) {
        return *value;
    }
    return std::nullopt;
}

std::string BSValue::stringValue(std::string_view defaultValue) const
{
    if (const std::string* value = stringPointer()) {
        return *value;
    }
    return std::string(defaultValue);
}

// Throws on every call, which is why the "require" methods can end with it and need no return
// value after it.
void BSValue::_throwWrongKind(BSValueType expected) const
{
    throw std::invalid_argument(
        std::string("BSValue: expected ") + BSValueTypeName(expected) + ", found " + BSValueTypeName(type()));
}

bool BSValue::requireBool() const
{
    if (const auto value = asBool()) {
        return *value;
    }
    _throwWrongKind(BSValueTypeBool);
}

int64_t BSValue::requireInt64() const
{
    if (const auto value = asInt64()) {
        return *value;
    }
    _throwWrongKind(BSValueTypeInteger);
}

uint64_t BSValue::requireUInt64() const
{
    if (const auto value = asUInt64()) {
        return *value;
    }
    _throwWrongKind(BSValueTypeUnsignedInteger);
}

double BSValue::requireDouble() const
{
    if (const auto value = asDouble()) {
        return *value;
    }
    _throwWrongKind(BSValueTypeDouble);
}

const std::string& BSValue::requireString() const
{
    if (const std::string* value = stringPointer()) {
        return *value;
    }
    _throwWrongKind(BSValueTypeString);
}

const BSData& BSValue::requireData() const
{
    if (const BSData* value = dataPointer()) {
        return *value;
    }
    _throwWrongKind(BSValueTypeData);
}

BSDate BSValue::requireDate() const
{
    if (const auto value = asDate()) {
        return *value;
    }
    _throwWrongKind(BSValueTypeDate);
}

const BSValue::Array& BSValue::requireArray() const
{
    if (const Array* value = arrayPointer()) {
        return *value;
    }
    _throwWrongKind(BSValueTypeArray);
}

// Gives direct access to the stored array, so changes through the reference change this value. The
// reference must not be used after the value is assigned another kind.
BSValue::Array& BSValue::requireArray()
{
    if (Array* value = arrayPointer()) {
        return *value;
    }
    _throwWrongKind(BSValueTypeArray);
}

const BSValue::Dictionary& BSValue::requireDictionary() const
{
    if (const Dictionary* value = dictionaryPointer()) {
        return *value;
    }
    _throwWrongKind(BSValueTypeDictionary);
}

BSValue::Dictionary& BSValue::requireDictionary()
{
    if (Dictionary* value = dictionaryPointer()) {
        return *value;
    }
    _throwWrongKind(BSValueTypeDictionary);
}

// A value that is not a dictionary behaves like an empty one, so get("a").get("b") gives null when
// either step is missing. A stored null looks the same as a missing key here; the dictionary's
// find() tells them apart.
const BSValue& BSValue::get(std::string_view key) const
{
    if (const Dictionary* dictionary = dictionaryPointer()) {
        return dictionary->get(key);
    }
    return null();
}

bool BSValue::contains(std::string_view key) const
{
    const Dictionary* dictionary = dictionaryPointer();
    return dictionary && dictionary->contains(key);
}

// A null value becomes an empty dictionary on the first set, so nested structures can be built
// from a default value. For any other kind that is not a dictionary, requireDictionary() throws
// and the value stays as it was.
void BSValue::set(std::string_view key, BSValue value)
{
    if (isNull()) {
        _storage = Dictionary();
    }
    requireDictionary().set(key, std::move(value));
}

// Unlike set(), this does not turn null into a dictionary. False means that nothing was removed,
// whether the key was absent or the value has no keys.
bool BSValue::remove(std::string_view key)
{
    Dictionary* dictionary = dictionaryPointer();
    return dictionary && dictionary->remove(key);
}

std::vector<std::string> BSValue::keys() const
{
    if (const Dictionary* dictionary = dictionaryPointer()) {
        return dictionary->keys();
    }
    return {};
}

// An index past the end and a value that is not an array both give the shared null, so callers
// need size() to tell the end from a stored null.
const BSValue& BSValue::at(std::size_t index) const
{
    const Array* array = arrayPointer();
    if (!array || index >= array->size()) {
        return null();
    }
    return (*array)[index];
}

// Mirrors set(): null becomes an empty array first, and other kinds that are not arrays throw.
void BSValue::append(BSValue value)
{
    if (isNull()) {
        _storage = Array();
    }
    requireArray().push_back(std::move(value));
}

// Strings count bytes, not characters, so a two-byte UTF-8 letter adds 2. Kinds without a length
// give 0, the same as an empty container. The fallback spells out std::size_t because std::visit
// needs the same return type from each lambda.
std::size_t BSValue::size() const
{
    return std::visit(Overloaded{
                          [](const std::string& value) { return value.size(); },
                          [](const BSData& value) { return value.size(); },
                          [](const Array& value) { return value.size(); },
                          [](const Dictionary& value) { return value.size(); },
                          [](const auto&) { return std::size_t{0}; },
                      },
        _storage);
}

std::string BSValue::description() const
{
    std::string out;
    describe(*this, out);
    return out;
}

bool BSValue::operator==(const BSValue& other) const
{
    if (isInteger() && other.isInteger()) {
        // Same numeric value, whichever of the two integer kinds holds it.
        const auto mine = asInt64();
        const auto theirs = other.asInt64();
        // Signed 5 and unsigned 5 both convert and compare equal. For -1 against 2^64 - 1 only the
        // first fits int64_t, so they differ without a wrapping comparison. When neither fits,
        // both are above 2^63 - 1 and are compared as unsigned.
        if (mine && theirs) {
            return *mine == *theirs;
        }
        if (mine || theirs) {
            return false;
        }
        return requireUInt64() == other.requireUInt64();
    }
    // Variants holding different kinds are unequal, so integer 1 and double 1.0 differ even though
    // asInt64() gives 1 for both. A NaN is not equal to itself.
    return _storage == other._storage;
}

std::size_t std::hash<BSValue>::operator()(const BSValue& value) const noexcept
{
    // Both integer kinds start from the same seed because equality treats them as one. Seeding
    // with the raw type would give signed 5 and unsigned 5 different hashes and break lookups in
    // hashed containers.
    std::size_t seed
        = std::hash<int>{}(value.isInteger() ? static_cast<int>(BSValueTypeInteger) : static_cast<int>(value.type()));
    switch (value.type()) {
    case BSValueTypeNull: break;
    case BSValueTypeBool: hashCombine(seed, std::hash<bool>{}(value.requireBool())); break;
    case BSValueTypeInteger:
    case BSValueTypeUnsignedInteger:
        // Equal signed and unsigned values hash alike.
        hashCombine(seed,
            std::hash<uint64_t>{}(value.asInt64() ? static_cast<uint64_t>(*value.asInt64()) : value.requireUInt64()));
        break;
    case BSValueTypeDouble: {
        const double number = value.requireDouble();
        // 0.0 and -0.0 compare equal but have different bits, so both are hashed as 0.0.
        hashCombine(seed, std::hash<double>{}(number == 0.0 ? 0.0 : number));
        break;
    }
    case BSValueTypeString: hashCombine(seed, std::hash<std::string>{}(value.requireString())); break;
    case BSValueTypeData: {
        const BSData& data = value.requireData();
        hashCombine(seed,
            std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
        break;
    }
    case BSValueTypeDate: hashCombine(seed, std::hash<BSDate>{}(value.requireDate())); break;
    case BSValueTypeArray:
        // Items are mixed in sequence because array equality depends on position; an empty array
        // leaves just the type seed.
        for (const BSValue& item : value.requireArray()) {
            hashCombine(seed, (*this)(item));
        }
        break;
    case BSValueTypeDictionary: {
        // Order-independent, like equality.
        std::size_t sum = 0;
        for (const auto& [key, item] : value.requireDictionary()) {
            std::size_t entry = std::hash<std::string>{}(key);
            // Key and value are joined before the sum. Adding them separately would give a = 1, b
            // = 2 the same total as a = 2, b = 1.
            hashCombine(entry, (*this)(item));
            sum += entry;
        }
        hashCombine(seed, sum);
        break;
    }
    }
    return seed;
}
