#pragma once

#include "BSValue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class BSError;
// Errors travel as shared immutable objects; a null BSErrorRef means success.
using BSErrorRef = std::shared_ptr<const BSError>;

// User-info keys.
inline constexpr char BSLocalizedDescriptionKey[] = "BSLocalizedDescription";
inline constexpr char BSLocalizedFailureReasonErrorKey[] = "BSLocalizedFailureReason";
inline constexpr char BSLocalizedRecoverySuggestionErrorKey[] = "BSLocalizedRecoverySuggestion";
// The error that caused this one, stored as its dictionaryRepresentation() so that user info
// stays a plain property list (it can be logged, archived and sent between processes).
inline constexpr char BSUnderlyingErrorKey[] = "BSUnderlyingError";
inline constexpr char BSFilePathErrorKey[] = "BSFilePath";
inline constexpr char BSURLErrorKey[] = "BSURL";

// Domains of the base library. POSIX errors carry errno as code.
inline constexpr char BSPOSIXErrorDomain[] = "BSPOSIXErrorDomain";
inline constexpr char BSBaseErrorDomain[] = "BSBaseErrorDomain";

enum BSBaseErrorCode : int64_t {
    BSFileNoSuchFileError = 4,
    BSFileReadUnknownError = 256,
    BSFileReadCorruptFileError = 259,
    BSFileWriteUnknownError = 512,
    BSFileWriteOutOfSpaceError = 640,
    BSPropertyListReadCorruptError = 3840,
    BSPropertyListWriteInvalidError = 3851,
    BSJSONReadCorruptError = 3841,
    BSJSONWriteInvalidError = 3852,
};

// An error: a domain, a code within that domain and user info (a dictionary BSValue).
class BSError final {
public:
    BSError(std::string domain, int64_t code, BSValue userInfo = BSValue::dictionary());

    // The factories most code uses.
    [[nodiscard]] static BSErrorRef make(std::string domain, int64_t code, BSValue userInfo = BSValue::dictionary());
    // User info {BSLocalizedDescriptionKey: description, BSUnderlyingErrorKey: underlying}.
    [[nodiscard]] static BSErrorRef withDescription(
        std::string domain, int64_t code, std::string description, const BSErrorRef& underlying = nullptr);
    // A POSIX error for errnoValue, with strerror's text; path (when given) under BSFilePathErrorKey.
    [[nodiscard]] static BSErrorRef posix(int errnoValue, std::string_view path = {});
    // Rebuilds an error from dictionaryRepresentation(); nullptr when value is not one.
    [[nodiscard]] static BSErrorRef fromDictionaryRepresentation(const BSValue& value);

    [[nodiscard]] const std::string& domain() const { return _domain; }
    [[nodiscard]] int64_t code() const { return _code; }
    // Always a dictionary.
    [[nodiscard]] const BSValue& userInfo() const { return _userInfo; }

    // BSLocalizedDescriptionKey, else "The operation couldn't be completed. (<domain> error <code>.)".
    [[nodiscard]] std::string localizedDescription() const;
    [[nodiscard]] std::string localizedFailureReason() const;
    [[nodiscard]] std::string localizedRecoverySuggestion() const;
    // nullptr when there is none.
    [[nodiscard]] const BSErrorRef& underlyingError() const { return _underlyingError; }

    // {"domain": ..., "code": ..., "userInfo": {...}}.
    [[nodiscard]] BSValue dictionaryRepresentation() const;
    // "Error Domain=<domain> Code=<code> \"<description>\" UserInfo={...}", for logs.
    [[nodiscard]] std::string description() const;

    bool operator==(const BSError& other) const;

private:
    std::string _domain;
    int64_t _code = 0;
    BSValue _userInfo;
    BSErrorRef _underlyingError;
};
