#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class RQXConnection;

// One value of the message service: what crosses a connection (null, boolean, signed and
// unsigned 64-bit integers, double, string, data, date, UUID, array, dictionary, error) plus
// the in-process kinds an event handler receives (a connection; the error events).
//
// A plain value: copies share their immutable contents. Dictionaries keep their keys sorted,
// so a value encodes to the same bytes every time.
class RQXValue final {
public:
    enum class Type : uint8_t {
        None = 0, // no value at all (an absent entry); never on the wire
        Null = 1,
        Bool = 2,
        Int64 = 3,
        UInt64 = 4,
        Double = 5,
        String = 6,
        Data = 7,
        Date = 8, // nanoseconds since 1970-01-01 UTC
        UUID = 9,
        Array = 10,
        Dictionary = 11,
        Error = 12, // a dictionary of entries, "RQXErrorDescription" among them
        Connection = 13, // in-process only: a new connection handed to a listener's handler
    };

    using Array = std::vector<RQXValue>;
    using Dictionary = std::map<std::string, RQXValue, std::less<>>;
    using Bytes = std::vector<uint8_t>;
    using UUIDBytes = std::array<uint8_t, 16>;

    RQXValue() = default; // Type::None

    [[nodiscard]] static RQXValue null();
    [[nodiscard]] static RQXValue boolean(bool value);
    [[nodiscard]] static RQXValue int64(int64_t value);
    [[nodiscard]] static RQXValue uint64(uint64_t value);
    [[nodiscard]] static RQXValue real(double value);
    [[nodiscard]] static RQXValue string(std::string value);
    [[nodiscard]] static RQXValue data(Bytes value);
    [[nodiscard]] static RQXValue date(int64_t nanosecondsSince1970);
    [[nodiscard]] static RQXValue uuid(const UUIDBytes& bytes);
    [[nodiscard]] static RQXValue array(Array elements);
    [[nodiscard]] static RQXValue dictionary(Dictionary entries = {});
    // An error object with its description entry and any further entries.
    [[nodiscard]] static RQXValue error(std::string description, Dictionary entries = {});
    [[nodiscard]] static RQXValue connection(std::shared_ptr<RQXConnection> connection);

    [[nodiscard]] Type type() const { return _type; }
    [[nodiscard]] bool isNone() const { return _type == Type::None; }
    [[nodiscard]] bool isDictionary() const { return _type == Type::Dictionary; }
    [[nodiscard]] bool isError() const { return _type == Type::Error; }
    explicit operator bool() const { return _type != Type::None; }

    // Typed reads; a value of another type gives the fallback.
    [[nodiscard]] bool boolValue(bool fallback = false) const;
    [[nodiscard]] int64_t int64Value(int64_t fallback = 0) const;
    [[nodiscard]] uint64_t uint64Value(uint64_t fallback = 0) const;
    [[nodiscard]] double doubleValue(double fallback = 0) const;
    [[nodiscard]] const std::string& stringValue() const; // empty unless String
    [[nodiscard]] const Bytes& dataValue() const; // empty unless Data
    [[nodiscard]] int64_t dateValue() const { return _type == Type::Date ? _i : 0; }
    [[nodiscard]] UUIDBytes uuidValue() const;
    [[nodiscard]] const Array& arrayValue() const; // empty unless Array
    [[nodiscard]] const Dictionary& dictionaryValue() const; // entries of a Dictionary or an Error
    [[nodiscard]] std::shared_ptr<RQXConnection> connectionValue() const;

    // Dictionary (and error) access: the entry or a None value.
    [[nodiscard]] const RQXValue& operator[](std::string_view key) const;
    [[nodiscard]] bool contains(std::string_view key) const;
    // Dictionary of the given type under the key; std::nullopt when absent or of another type.
    [[nodiscard]] std::optional<int64_t> int64ForKey(std::string_view key) const;
    [[nodiscard]] std::optional<bool> boolForKey(std::string_view key) const;
    [[nodiscard]] std::optional<std::string> stringForKey(std::string_view key) const;
    // Returns a copy with key set (None removes it). Only for dictionaries and errors.
    [[nodiscard]] RQXValue withValue(std::string_view key, RQXValue value) const;
    // Sets an entry in place (copy on write). Only for dictionaries and errors.
    void set(std::string_view key, RQXValue value);

    // The description entry of an error ("" for anything else).
    [[nodiscard]] std::string errorDescription() const;

    // Deep equality (connections compare by identity).
    bool operator==(const RQXValue& other) const;

private:
    friend struct RQXValueWireAccess;

    Type _type = Type::None;
    int64_t _i = 0; // Bool, Int64, UInt64 (bit pattern), Date
    double _d = 0;
    std::shared_ptr<const std::string> _string;
    std::shared_ptr<const Bytes> _bytes; // Data, UUID
    std::shared_ptr<const Array> _array;
    std::shared_ptr<const Dictionary> _dictionary; // Dictionary, Error
    std::shared_ptr<RQXConnection> _connection;
    // Not part of the value: the id of a received request that wants a reply, and the id of
    // the request that a reply answers.
    uint64_t _wireRequestId = 0;
    uint64_t _wireReplyTo = 0;
};

// Key of an error object's description text.
inline constexpr const char* kRQXErrorKeyDescription = "RQXErrorDescription";

// The error events of connections and listeners. Compare with ==.
[[nodiscard]] const RQXValue& RQXErrorConnectionInvalid();
[[nodiscard]] const RQXValue& RQXErrorConnectionInterrupted();
[[nodiscard]] const RQXValue& RQXErrorTerminationImminent();

// Short text of a type, for diagnostics ("dictionary", "int64"...).
[[nodiscard]] const char* RQXTypeName(RQXValue::Type type);
