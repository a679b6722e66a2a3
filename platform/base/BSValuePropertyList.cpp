// Property-list reading and writing of BSValue on libplist.
#include "BSError.h"
#include "BSValue.h"

#include <plist/plist.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Limits the recursion of both toNode and fromNode, so deeply nested input ends in an error
// instead of exhausting the stack. The root is depth 0, so depth 512 is still accepted and 513
// fails.
constexpr int kMaximumDepth = 512;

// plist_t is a plain void pointer, hence unique_ptr<void> with this deleter. Freeing a container
// node also frees its children, so only the root of a tree may be held this way.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPointer = std::unique_ptr<void, PlistDeleter>;

// Thrown by the helpers below to leave any recursion depth at once. Both public functions catch it
// and turn it into a BSError, so it does not reach their callers.
struct Failure {
    int64_t code;
    std::string message;
};

// libplist keeps dates as whole seconds plus microseconds in 32-bit fields.
plist_t newDate(BSDate date)
{
    const double seconds = date.timeIntervalSinceReferenceDate();
    // Flooring keeps the microseconds non-negative before the reference date too: -1.25 becomes
    // whole -2 and micro 750000.
    double whole = std::floor(seconds);
    double micro = std::round((seconds - whole) * 1e6);
    // Rounding can reach a full second: 1.9999997 gives micro 1000000, which is carried over to
    // make 2 and 0.
    if (micro >= 1e6) {
        whole += 1;
        micro = 0;
    }
    // Has to come before the casts, because converting an out-of-range double to int32_t is
    // undefined. NaN passes both range comparisons, so it needs the isfinite test.
    if (!std::isfinite(seconds) || whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max()) {
        throw Failure {BSPropertyListWriteInvalidError, "date " + date.description() + " is out of the property-list date range"};
    }
    return plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>(micro));
}

BSDate readDate(plist_t node)
{
    int32_t seconds = 0;
    int32_t micro = 0;
    plist_get_date_val(node, &seconds, &micro);
    // Before the reference date the library truncates towards zero and keeps the fraction's
    // magnitude, so the fraction counts backwards there.
    const double fraction = std::abs(static_cast<double>(micro)) / 1e6;
    // For example, seconds -1 with micro 250000 gives -1.25, while seconds 1 with the same
    // fraction gives 1.25.
    return BSDate(seconds < 0 ? seconds - fraction : seconds + fraction);
}

// Builds a new node tree that the caller owns. Children are built first and then handed to their
// container, which owns them from then on. Kinds that a property list cannot represent throw
// Failure.
plist_t toNode(const BSValue& value, int depth)
{
    if (depth > kMaximumDepth) {
        throw Failure {BSPropertyListWriteInvalidError, "value is nested too deeply"};
    }
    switch (value.type()) {
    case BSValueTypeNull: throw Failure {BSPropertyListWriteInvalidError, "a property list cannot hold null"};
    case BSValueTypeBool: return plist_new_bool(value.requireBool() ? 1 : 0);
    // The cast keeps the bit pattern, so -1 travels as all ones and the signed cast in fromNode
    // turns it back into -1.
    case BSValueTypeInteger: return plist_new_uint(static_cast<uint64_t>(value.requireInt64()));
    case BSValueTypeUnsignedInteger: {
        // The library writes every integer as signed 64-bit; larger values would come back negative.
        const auto number = value.asInt64();
        // asInt64 is empty when the value does not fit: 9223372036854775807 is written, one more
        // is refused.
        if (!number) {
            throw Failure {BSPropertyListWriteInvalidError, "integer " + value.description() + " is too large for a property list"};
        }
        return plist_new_uint(static_cast<uint64_t>(*number));
    }
    case BSValueTypeDouble: return plist_new_real(value.requireDouble());
    case BSValueTypeString: {
        const std::string& text = value.requireString();
        // The library receives a C string, so everything after an embedded NUL would be dropped
        // silently.
        if (text.find('\0') != std::string::npos) {
            throw Failure {BSPropertyListWriteInvalidError, "a property-list string cannot contain NUL"};
        }
        return plist_new_string(text.c_str());
    }
    case BSValueTypeData: {
        const BSData& data = value.requireData();
        return plist_new_data(reinterpret_cast<const char*>(data.data()), data.size());
    }
    case BSValueTypeDate: return newDate(value.requireDate());
    case BSValueTypeArray: {
        // Held by a smart pointer while it is filled, so a Failure from a nested item frees the
        // part already built. release() passes ownership to the caller on success.
        PlistPointer array(plist_new_array());
        for (const BSValue& item : value.requireArray()) {
            plist_array_append_item(array.get(), toNode(item, depth + 1));
        }
        return array.release();
    }
    case BSValueTypeDictionary: {
        PlistPointer dictionary(plist_new_dict());
        for (const auto& [key, item] : value.requireDictionary()) {
            // Without this check the keys "a\0b" and "a\0c" would both be cut to "a" and one entry
            // would replace the other.
            if (key.find('\0') != std::string::npos) {
                throw Failure {BSPropertyListWriteInvalidError, "a property-list key cannot contain NUL"};
            }
            plist_dict_set_item(dictionary.get(), key.c_str(), toNode(item, depth + 1));
        }
        return dictionary.release();
    }
    }
    // Reached only if type() matches none of the cases above, each of which returns or throws.
    throw Failure {BSPropertyListWriteInvalidError, "unknown value kind"};
}

// Takes ownership of a buffer that the library allocated with malloc, and frees it after copying.
// A null buffer gives an empty string.
std::string takeString(char* text)
{
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

// Copies a node and everything below it into a BSValue. The node is only borrowed: items fetched
// from arrays and dictionaries still belong to their container and must not be freed here.
BSValue fromNode(plist_t node, int depth)
{
    if (depth > kMaximumDepth) {
        throw Failure {BSPropertyListReadCorruptError, "property list is nested too deeply"};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return BSValue(flag != 0);
    }
    case PLIST_UINT: {
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        // Integers always come back as the signed kind, the counterpart of the cast in toNode.
        return BSValue(static_cast<int64_t>(number));
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return BSValue(number);
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        return BSValue(takeString(text));
    }
    case PLIST_KEY: {
        char* text = nullptr;
        plist_get_key_val(node, &text);
        return BSValue(takeString(text));
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        // With a null buffer both ends of the range are null, which gives empty data whatever
        // length says.
        BSData data(reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + (bytes ? length : 0));
        std::free(bytes);
        return BSValue(std::move(data));
    }
    case PLIST_DATE: return BSValue(readDate(node));
    // BSValue has no kind for a UID, so it becomes an ordinary integer, and writing the value
    // again produces an integer node.
    case PLIST_UID: {
        uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        return BSValue(static_cast<int64_t>(uid));
    }
    case PLIST_ARRAY: {
        BSValue::Array array;
        const uint32_t count = plist_array_get_size(node);
        array.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            array.push_back(fromNode(plist_array_get_item(node, i), depth + 1));
        }
        return BSValue(std::move(array));
    }
    case PLIST_DICT: {
        BSValue::Dictionary dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            // A null item marks the end of the dictionary. The key is normally null then as well,
            // and freeing null does nothing.
            if (!item) {
                std::free(key);
                break;
            }
            std::string name = takeString(key);
            dictionary.set(name, fromNode(item, depth + 1));
        }
        // The iterator is a separate allocation that the caller has to free; it is not part of the
        // node tree.
        std::free(iterator);
        return BSValue(std::move(dictionary));
    }
    case PLIST_NONE: break;
    }
    // PLIST_NONE and any node kind without a case end up here.
    throw Failure {BSPropertyListReadCorruptError, "property list holds an unknown kind of node"};
}

// Callers may pass a null error pointer when they only care whether the call succeeded.
void report(BSErrorRef* error, const Failure& failure)
{
    if (error) {
        *error = BSError::withDescription(BSBaseErrorDomain, failure.code, failure.message);
    }
}

} // namespace

// Converts the whole value into a node tree first and encodes it afterwards, so a value that
// cannot be represented fails before any output exists. Only Failure is caught; other exceptions,
// such as std::bad_alloc, pass through.
std::optional<BSData> BSValue::toPropertyList(BSPropertyListFormat format, BSErrorRef* error) const
{
    try {
        PlistPointer root(toNode(*this, 0));
        char* bytes = nullptr;
        uint32_t length = 0;
        if (format == BSPropertyListBinaryFormat) {
            plist_to_bin(root.get(), &bytes, &length);
        } else {
            plist_to_xml(root.get(), &bytes, &length);
        }
        // The null buffer left in place by a failed encoder is what signals the error; the return
        // codes are not consulted.
        if (!bytes) {
            throw Failure {BSPropertyListWriteInvalidError, "the property list could not be encoded"};
        }
        BSData data(reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + length);
        // The bytes are already copied into data, and each encoder's buffer goes back through its
        // matching free function.
        if (format == BSPropertyListBinaryFormat) {
            plist_to_bin_free(bytes);
        } else {
            plist_to_xml_free(bytes);
        }
        return data;
    } catch (const Failure& failure) {
        report(error, failure);
    }
    return std::nullopt;
}

// Parses into a node tree, copies that into a BSValue and frees the tree on return, so the result
// does not depend on bytes or on the tree.
std::optional<BSValue> BSValue::fromPropertyList(std::string_view bytes, BSErrorRef* error, BSPropertyListFormat* format)
{
    try {
        // The library takes 32-bit lengths; the cast below would otherwise cut a larger size and
        // parse only part of the input.
        if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
            throw Failure {BSPropertyListReadCorruptError, "property list is too large"};
        }
        const auto length = static_cast<uint32_t>(bytes.size());
        const bool binary = plist_is_binary(bytes.data(), length) != 0;
        plist_t node = nullptr;
        if (binary) {
            // The parsers leave node null on failure. Empty input skips parsing altogether, so
            // both cases meet in the null check on root.
            plist_from_bin(bytes.data(), length, &node);
        } else if (!bytes.empty()) {
            plist_from_xml(bytes.data(), length, &node);
        }
        PlistPointer root(node);
        if (!root) {
            throw Failure {BSPropertyListReadCorruptError, "the data is not a property list"};
        }
        BSValue value = fromNode(root.get(), 0);
        // Set only after the whole tree has been converted; on failure the caller's variable keeps
        // its old value.
        if (format) {
            *format = binary ? BSPropertyListBinaryFormat : BSPropertyListXMLFormat;
        }
        return value;
    } catch (const Failure& failure) {
        report(error, failure);
    }
    return std::nullopt;
}

std::optional<BSValue> BSValue::fromPropertyList(std::span<const uint8_t> bytes, BSErrorRef* error, BSPropertyListFormat* format)
{
    return fromPropertyList(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error, format);
}
