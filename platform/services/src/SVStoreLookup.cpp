/*
 * Looks up store items over HTTPS and turns the JSON answer into typed items. A request builds its
 * URL from checked parameters, fetches it on a background queue and passes the body to the parser;
 * each stage that fails ends the request with its own error. Identifiers may come as numbers or as
 * decimal text, and one conversion serves both the request and the answer. Artwork is separate: it
 * keeps a URL template and fills in size and format when asked.
 */
#include "SVStoreLookup.h"

#include "DQQueue.h"
#include "SVHTTPS.h"

#include <cstdlib>

namespace {

constexpr size_t SVStoreLookupMaximumAnswerBytes = 4 * 1024 * 1024;
constexpr double SVStoreLookupTimeoutSeconds = 15;

// Only digits of identifiers, and plain words of the other parameters, go into the URL.
std::optional<std::string> parameterText(const BSValue& value)
{
    // Integers are tried first. Text is accepted only if it needs no URL escaping, because the
    // caller appends it unescaped: "en-US" passes, "a&b" gives nullopt.
    if (auto number = value.asInt64()) return std::to_string(*number);
    if (const auto* text = value.stringPointer()) {
        if (text->empty()) return std::nullopt;
        for (unsigned char c : *text) {
            if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return std::nullopt;
        }
        return *text;
    }
    return std::nullopt;
}

} // namespace

// Accepts an integer or text that is a decimal number to its last character: "123" gives 123,
// "12a" gives nullopt. The emptiness check is needed because strtoll also stops at the terminator
// for an empty string and would yield 0.
std::optional<int64_t> SVStoreItemIdentifierValue(const BSValue& value)
{
    if (auto number = value.asInt64()) return number;
    if (const auto* text = value.stringPointer()) {
        char* end = nullptr;
        const long long parsed = std::strtoll(text->c_str(), &end, 10);
        if (!text->empty() && end && *end == '\0') return int64_t(parsed);
    }
    return std::nullopt;
}

// Refuses a template that does not begin with https, so an artwork that exists has a non-empty
// template.
std::optional<SVStoreArtwork> SVStoreArtwork::artworkWithDictionary(const BSValue& dictionary)
{
    const auto url = dictionary.get("url").asString();
    if (!url || url->rfind("https://", 0) != 0) return std::nullopt;
    SVStoreArtwork artwork;
    artwork._template = *url;
    return artwork;
}

std::optional<BSURL> SVStoreArtwork::imageURLForHeight(double height, double width, const std::string& format) const
{
    std::string url = _template;
    auto replace = [&url](const std::string& token, const std::string& value) {
        // The search resumes behind the inserted value, so a value that contains its own token
        // cannot cause an endless loop.
        for (size_t at = url.find(token); at != std::string::npos; at = url.find(token, at + value.size()))
            url.replace(at, token.size(), value);
    };
    // Fractions are cut off, not rounded: a width of 100.9 and a height of 60 with format "png"
    // turn "{w}x{h}.{f}" into "100x60.png".
    replace("{w}", std::to_string(int64_t(width)));
    replace("{h}", std::to_string(int64_t(height)));
    replace("{f}", format);
    auto result = BSURL::URLWithString(url);
    if (!result || result->scheme() != "https") return std::nullopt;
    return result;
}

std::optional<std::string> SVStoreLookupRequest::lookupServiceURL()
{
    const char* configured = std::getenv("ZOVIDA_STORE_LOOKUP_URL");
    if (!configured || !*configured) return std::nullopt;
    return std::string(configured);
}

// Returns nullopt as soon as one parameter cannot be sent, rather than leaving it out and asking a
// different question.
std::optional<std::string> SVStoreLookupRequest::_requestURL(const std::string& serviceURL) const
{
    // The service URL may already carry a query; then the parameters are joined with "&" instead
    // of opening a second "?".
    std::string url = serviceURL + (serviceURL.find('?') == std::string::npos ? "?" : "&");
    std::string identifiers;
    const BSValue& list = _parameters.get(SVStoreLookupParameterItemIdentifiers);
    if (const auto* items = list.arrayPointer()) {
        for (const auto& item : *items) {
            auto identifier = SVStoreItemIdentifierValue(item);
            if (!identifier) return std::nullopt;
            // The comma is added before each identifier but the first, so 12 and "34" give
            // "12,34".
            identifiers += (identifiers.empty() ? "" : ",") + std::to_string(*identifier);
        }
    }
    url += "id=" + identifiers;
    for (const auto& key : _parameters.keys()) {
        if (key == SVStoreLookupParameterItemIdentifiers) continue;
        auto text = parameterText(_parameters.get(key));
        // The key goes into the URL as well, so it has to pass the same character check as its
        // value.
        if (!text || !parameterText(BSValue(key))) return std::nullopt;
        url += "&" + key + "=" + *text;
    }
    if (!parameterText(BSValue(_keyProfile))) return std::nullopt;
    url += "&p=" + _keyProfile + "&filters=" + std::to_string(_resultFilters);
    return url;
}

// The handler is called once, on the high-priority global queue, with either a response or an
// error. The task keeps the request alive until then, which needs the request to be owned by a
// shared_ptr.
void SVStoreLookupRequest::startWithResponseHandler(ResponseHandler handler)
{
    auto self = shared_from_this();
    DQQueue::global(DQQueuePriorityHigh)->async([self, handler] {
        auto service = lookupServiceURL();
        if (!service) {
            handler(std::nullopt,
                BSError::withDescription(SVStoreLookupErrorDomain, 1, "No store lookup service is set up"));
            return;
        }
        auto url = self->_requestURL(*service);
        if (!url) {
            handler(std::nullopt,
                BSError::withDescription(SVStoreLookupErrorDomain, 2, "A lookup parameter cannot be sent"));
            return;
        }
        BSErrorRef error;
        auto answer = SVHTTPSGet(*url, SVStoreLookupTimeoutSeconds, SVStoreLookupMaximumAnswerBytes, &error);
        if (!answer) {
            handler(std::nullopt, error);
            return;
        }
        // The HTTP status becomes the error code, so 404 from the service is reported as code 404,
        // beside the small codes 1 to 3 for failures found here.
        if (answer->statusCode != 200) {
            handler(std::nullopt,
                BSError::withDescription(SVStoreLookupErrorDomain, answer->statusCode,
                    "The store lookup service answered with status " + std::to_string(answer->statusCode)));
            return;
        }
        auto response = SVStoreLookupResponseFromJSON(answer->body, &error);
        // A successful response is always paired with a null error.
        handler(response, response ? nullptr : error);
    });
}

std::optional<SVStoreLookupResponse> SVStoreLookupResponseFromJSON(const std::string& json, BSErrorRef* error)
{
    auto value = BSValue::fromJSON(json);
    // This pointer reaches into value, which must stay alive until the loop has copied the items.
    const auto* results = value ? value->get("results").arrayPointer() : nullptr;
    if (!results) {
        if (error)
            *error = BSError::withDescription(
                SVStoreLookupErrorDomain, 3, "The store lookup answer is not a list of results");
        return std::nullopt;
    }
    SVStoreLookupResponse response;
    // Entries that are not dictionaries or lack a usable identifier are dropped without failing
    // the rest. An empty list is therefore a valid response with no items.
    for (const auto& item : *results) {
        if (!item.isDictionary()) continue;
        auto identifier = SVStoreItemIdentifierValue(item.get(SVStoreLookupPropertyItemIdentifier));
        if (!identifier) continue;
        response.items.push_back({item, item.get(SVStoreLookupPropertyBundleIdentifier).stringValue(), *identifier});
    }
    return response;
}
