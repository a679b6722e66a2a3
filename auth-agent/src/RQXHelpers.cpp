/*
 * Carries values and errors between BSValue and the RQX objects that messages are made of.
 * RQXMessage wraps one RQXValue, and its setters and getters convert at that border, so callers
 * work with BSValue. Errors travel as dictionaries of domain, code and user info: setError writes
 * one under the reply's error key and copyError rebuilds it on the other side. The two recursive
 * helpers behind this start at depth 1 and stop at kVornikIDMaxErrorDepth, which bounds the
 * nesting of underlying errors both ways.
 */
#include "RQXHelpers.h"

#include "RQXBSValue.h"
#include "RQXTransaction.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDLogging.h"
#include "VornikIDValuePrinting.h"

namespace {

constexpr const char* kDomainKey = "Domain";
constexpr const char* kCodeKey = "Code";
constexpr const char* kUserInfoKey = "UserInfo";

// Depth counts the errors written so far, this one included. With a limit of 3, a chain A, B, C, D
// would keep A, B and C, and C would lose its underlying entry. User info is left out when empty,
// which errorFromDictionary reads back as an empty dictionary.
std::optional<BSValue> dictionaryFromError(const BSErrorRef& error, int depth)
{
    if (!error) return std::nullopt;
    BSValue result = BSValue::dictionary({{kDomainKey, error->domain()}, {kCodeKey, error->code()}});
    const BSValue& userInfo = error->userInfo();
    if (userInfo.isDictionary() && userInfo.size() > 0) {
        BSValue copy = userInfo;
        if (copy.contains(BSUnderlyingErrorKey)) {
            if (depth < kVornikIDMaxErrorDepth && error->underlyingError()) {
                if (auto inner = dictionaryFromError(error->underlyingError(), depth + 1))
                    copy.set(BSUnderlyingErrorKey, *inner);
            } else if (error->underlyingError()) {
                copy.remove(BSUnderlyingErrorKey);
            }
        }
        result.set(kUserInfoKey, copy);
    }
    return result;
}

// Null unless the domain is a string and the code a number. An underlying dictionary that can't be
// read, or lies beyond the depth limit, is dropped alone, so the outer error survives without its
// cause.
BSErrorRef errorFromDictionary(const BSValue& value, int depth)
{
    if (!value.isDictionary()) return nullptr;
    const BSValue& domain = value[kDomainKey];
    const BSValue& code = value[kCodeKey];
    if (!domain.isString() || !code.isNumber()) return nullptr;
    BSValue userInfo = value[kUserInfoKey].isDictionary() ? value[kUserInfoKey] : BSValue::dictionary();
    if (const BSValue* underlying = userInfo.requireDictionary().find(BSUnderlyingErrorKey);
        underlying && underlying->isDictionary()) {
        BSErrorRef inner = depth < kVornikIDMaxErrorDepth ? errorFromDictionary(*underlying, depth + 1) : nullptr;
        if (inner)
            userInfo.set(BSUnderlyingErrorKey, inner->dictionaryRepresentation());
        else
            userInfo.remove(BSUnderlyingErrorKey);
    }
    const int64_t codeValue = code.asInt64().value_or(static_cast<int64_t>(code.doubleValue()));
    return BSError::make(domain.requireString(), codeValue, std::move(userInfo));
}

} // namespace

// Changes only the bytes A to Z, so the result doesn't depend on the locale and multi-byte UTF-8
// characters pass through intact.
std::string VornikIDLowercaseASCII(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

RQXMessage::RQXMessage()
    : _object(RQXValue::dictionary())
{
}

RQXMessage::RQXMessage(const char* const keys[], const RQXValue values[], size_t count)
    : _object(RQXValue::dictionary())
{
    // The arrays run in parallel; a null key or a none value skips its pair, so callers can pass
    // optional fields unfiltered.
    for (size_t i = 0; i < count; ++i)
        if (keys[i] && !values[i].isNone()) _object.set(keys[i], values[i]);
}

RQXMessage::RQXMessage(const RQXValue& object, bool /*alreadyOwned*/)
    : _object(object)
{
    // A none object is kept, not replaced by a dictionary; the setters then do nothing.
    if (_object.isNone() && isLogLevelEnabled(1))
        logMessage(1, __FILE__, "RQXMessage", __LINE__, "RQXMessage() passed a NULL message.");
}

void RQXMessage::setValue(const char* key, const std::optional<BSValue>& value)
{
    if (!key || !value || _object.isNone()) return;
    // A value with no RQX form is skipped silently, leaving the key as it was.
    if (auto converted = RQXValueCreateFromBSValue(*value)) _object.set(key, std::move(*converted));
}

std::optional<BSValue> RQXMessage::copyValue(const char* key, std::optional<BSValueType> expectedType) const
{
    if (!key) return std::nullopt;
    const RQXValue& raw = _object[key];
    if (raw.isNone()) return std::nullopt;
    auto value = BSValueCreateFromRQXValue(raw);
    if (!value) return std::nullopt;
    if (expectedType) {
        // An integer request is also met by isInteger(), since comparing type() alone could turn
        // down a number that holds a whole value.
        const bool integerMatch = *expectedType == BSValueTypeInteger && value->isInteger();
        if (!integerMatch && value->type() != *expectedType) return std::nullopt;
    }
    return value;
}

std::optional<std::string> RQXMessage::copyLowercaseString(const char* key) const
{
    auto value = copyValue(key, BSValueTypeString);
    if (!value) return std::nullopt;
    return VornikIDLowercaseASCII(value->requireString());
}

void RQXMessage::setError(const BSErrorRef& error)
{
    if (!error) return;
    setValue(kVornikIDReplyErrorKey, copyDictionaryFromError(error));
}

// Prefers the error the peer put in the reply, then a connection error with its printed
// description. Any other message still yields a communication failure, so call this only once the
// reply is known to have failed.
BSErrorRef RQXMessage::copyError() const
{
    if (auto dictionary = copyValue(kVornikIDReplyErrorKey, BSValueTypeDictionary))
        return copyErrorFromDictionary(dictionary);
    if (_object.isError()) {
        BSValue userInfo
            = BSValue::dictionary({{BSLocalizedDescriptionKey, printRQXValue(_object[kRQXErrorKeyDescription])}});
        return BSError::make(YBIdentityErrorDomain, kYBIdentityAgentCommunicationFailure, std::move(userInfo));
    }
    return BSError::make(YBIdentityErrorDomain, kYBIdentityAgentCommunicationFailure);
}

// Falls back to 0, so a caller that must tell a missing key from a real 0 needs copyValue.
int64_t RQXMessage::int64Value(const char* key) const { return _object[key].int64Value(0); }

bool RQXMessage::boolValue(const char* key) const { return _object[key].boolValue(false); }

void RQXMessage::setInt64(const char* key, int64_t value)
{
    if (!_object.isNone()) _object.set(key, RQXValue::int64(value));
}

void RQXMessage::setBool(const char* key, bool value)
{
    if (!_object.isNone()) _object.set(key, RQXValue::boolean(value));
}

RQXTransaction::RQXTransaction(const char* name)
    : _name(name ? name : "-")
{
    // Paired with the end call in the destructor, so the transaction lasts exactly as long as the
    // scope, early returns included.
    RQXTransactionBegin();
}

RQXTransaction::~RQXTransaction() { RQXTransactionEnd(); }

BSErrorRef createIdentityError(int64_t code, const std::optional<std::string>& failureReason,
    const std::optional<std::string>& description, const std::optional<std::string>& recoverySuggestion,
    const std::optional<BSValue>& baseUserInfo, const char* function, const char* file, int line)
{
    // The base entries go in first, so the explicit texts and the function, file and line override
    // entries of the same key.
    BSValue userInfo = baseUserInfo && baseUserInfo->isDictionary() ? *baseUserInfo : BSValue::dictionary();
    if (failureReason) userInfo.set(BSLocalizedFailureReasonErrorKey, *failureReason);
    if (description) userInfo.set(BSLocalizedDescriptionKey, *description);
    if (recoverySuggestion) userInfo.set(BSLocalizedRecoverySuggestionErrorKey, *recoverySuggestion);
    userInfo.set("function", function ? function : "-");
    userInfo.set("file", file ? file : "-");
    userInfo.set("line", static_cast<int64_t>(line));
    return BSError::make(YBIdentityErrorDomain, code, std::move(userInfo));
}

std::optional<BSValue> copyDictionaryFromError(const BSErrorRef& error) { return dictionaryFromError(error, 1); }

BSErrorRef copyErrorFromDictionary(const std::optional<BSValue>& value)
{
    if (!value) return nullptr;
    return errorFromDictionary(*value, 1);
}
