#pragma once

#include "BSError.h"
#include "BSValue.h"
#include "RQXValue.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The agent's side of the message service: one owned message dictionary with typed access,
// keep-alive transactions, and the error model that crosses the service as a dictionary.

// Deepest chain of underlying errors converted to or from the message form; deeper links are
// dropped, so a peer cannot make the agent recurse without end.
inline constexpr int kVornikIDMaxErrorDepth = 8;

class RQXMessage final {
public:
    // A new, empty dictionary.
    RQXMessage();
    // A new dictionary of the given pairs (entries whose value is none are left out).
    RQXMessage(const char* const keys[], const RQXValue values[], size_t count);
    // Takes the object. `alreadyOwned` says the caller hands over its own reference (a reply
    // just made); values are shared either way in this implementation. A none object logs
    // "RQXMessage() passed a NULL message." and leaves the message empty.
    RQXMessage(const RQXValue& object, bool alreadyOwned);

    [[nodiscard]] bool isEmpty() const { return _object.isNone(); }
    [[nodiscard]] const RQXValue& object() const { return _object; }

    // Converts and stores the value; nothing for a missing key or value or a value that has no
    // message form.
    void setValue(const char* key, const std::optional<BSValue>& value);
    // The value converted back; none when absent, not convertible, or of another type than
    // `expectedType` (when given).
    [[nodiscard]] std::optional<BSValue> copyValue(
        const char* key, std::optional<BSValueType> expectedType = std::nullopt) const;
    // A string value with "A" to "Z" lower-cased (only those: the result never depends on the
    // locale); the very string when it holds none of them.
    [[nodiscard]] std::optional<std::string> copyLowercaseString(const char* key) const;
    // Stores copyDictionaryFromError(error) under "error"; nothing for none or for an error that
    // has no message form.
    void setError(const BSErrorRef& error);
    // The error under "error"; else -11 (with the service error's description when the held
    // object is one).
    [[nodiscard]] BSErrorRef copyError() const;
    // The held object is the service's error object (a connection failure instead of a reply).
    [[nodiscard]] bool isError() const { return _object.isError(); }

    // The service's own typed access.
    [[nodiscard]] int64_t int64Value(const char* key) const;
    [[nodiscard]] bool boolValue(const char* key) const;
    void setInt64(const char* key, int64_t value);
    void setBool(const char* key, bool value);

private:
    RQXValue _object;
};

// Keeps the process alive (busy for the launch manager) for its lifetime.
class RQXTransaction final {
public:
    explicit RQXTransaction(const char* name = nullptr);
    ~RQXTransaction();
    RQXTransaction(const RQXTransaction&) = delete;
    RQXTransaction& operator=(const RQXTransaction&) = delete;

    [[nodiscard]] const std::string& name() const { return _name; }

private:
    std::string _name;
};

// An error of YBIdentityErrorDomain with the texts (when given) and "function", "file" ("-"
// when missing) and "line" in its user info.
[[nodiscard]] BSErrorRef createIdentityError(int64_t code, const std::optional<std::string>& failureReason,
    const std::optional<std::string>& description, const std::optional<std::string>& recoverySuggestion,
    const std::optional<BSValue>& baseUserInfo, const char* function, const char* file, int line);

// {"Domain", "Code", "UserInfo"}; the underlying error in the same form, to kVornikIDMaxErrorDepth.
[[nodiscard]] std::optional<BSValue> copyDictionaryFromError(const BSErrorRef& error);
// The reverse; none unless the value is a dictionary with a string "Domain" and a number "Code".
[[nodiscard]] BSErrorRef copyErrorFromDictionary(const std::optional<BSValue>& value);

// ASCII-only lower-casing: "A" to "Z" become "a" to "z", every other byte stays.
[[nodiscard]] std::string VornikIDLowercaseASCII(const std::string& text);
