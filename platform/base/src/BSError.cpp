/*
 * Builds shared, const error values from a domain, a code and a userInfo dictionary, and turns
 * them into text or back into plain dictionaries. The factories end in make, whose constructor
 * looks in userInfo for a nested dictionary and rebuilds the underlying error from it, so a chain
 * of causes travels inside the data itself.
 */
#include "BSError.h"

#include <cstring>

namespace {
constexpr char kDomainKey[] = "domain";
constexpr char kCodeKey[] = "code";
constexpr char kUserInfoKey[] = "userInfo";
} // namespace

BSError::BSError(std::string domain, int64_t code, BSValue userInfo)
    : _domain(std::move(domain))
    , _code(code)
    , _userInfo(userInfo.isDictionary() ? std::move(userInfo) : BSValue::dictionary())
{
    // Recurses through make and this constructor, one level per nested cause, until a dictionary
    // lacks a string domain or a readable code and yields null.
    _underlyingError = fromDictionaryRepresentation(_userInfo.get(BSUnderlyingErrorKey));
}

BSErrorRef BSError::make(std::string domain, int64_t code, BSValue userInfo)
{
    return std::make_shared<const BSError>(std::move(domain), code, std::move(userInfo));
}

BSErrorRef BSError::withDescription(
    std::string domain, int64_t code, std::string description, const BSErrorRef& underlying)
{
    BSValue userInfo = BSValue::dictionary({{BSLocalizedDescriptionKey, std::move(description)}});
    // The cause is stored as a dictionary, so the new error holds a rebuilt copy, not the object
    // passed in.
    if (underlying) {
        userInfo.set(BSUnderlyingErrorKey, underlying->dictionaryRepresentation());
    }
    return make(std::move(domain), code, std::move(userInfo));
}

BSErrorRef BSError::posix(int errnoValue, std::string_view path)
{
    BSValue userInfo = BSValue::dictionary({{BSLocalizedDescriptionKey, std::string(std::strerror(errnoValue))}});
    if (!path.empty()) {
        userInfo.set(BSFilePathErrorKey, path);
    }
    return make(BSPOSIXErrorDomain, errnoValue, std::move(userInfo));
}

BSErrorRef BSError::fromDictionaryRepresentation(const BSValue& value)
{
    const BSValue& domain = value.get(kDomainKey);
    const auto code = value.get(kCodeKey).asInt64();
    // Only a missing code is refused. A code of 0 passes, because the test is on the optional and
    // not on its value.
    if (!domain.isString() || !code) {
        return nullptr;
    }
    return make(domain.requireString(), *code, value.get(kUserInfoKey));
}

std::string BSError::localizedDescription() const
{
    if (const std::string* description = _userInfo.get(BSLocalizedDescriptionKey).stringPointer()) {
        return *description;
    }
    return "The operation couldn\u2019t be completed. (" + _domain + " error " + std::to_string(_code) + ".)";
}

std::string BSError::localizedFailureReason() const
{
    return _userInfo.get(BSLocalizedFailureReasonErrorKey).stringValue();
}

std::string BSError::localizedRecoverySuggestion() const
{
    return _userInfo.get(BSLocalizedRecoverySuggestionErrorKey).stringValue();
}

BSValue BSError::dictionaryRepresentation() const
{
    return BSValue::dictionary({{kDomainKey, _domain}, {kCodeKey, _code}, {kUserInfoKey, _userInfo}});
}

std::string BSError::description() const
{
    return "Error Domain=" + _domain + " Code=" + std::to_string(_code) + " \"" + localizedDescription()
        + "\" UserInfo=" + _userInfo.description();
}

bool BSError::operator==(const BSError& other) const
{
    // Causes are compared too, since they live inside userInfo.
    return _domain == other._domain && _code == other._code && _userInfo == other._userInfo;
}
