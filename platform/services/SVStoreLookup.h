#pragma once

#include "BSError.h"
#include "BSURL.h"
#include "BSValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The platform's store lookup service: an HTTPS JSON service at the URL of the setting
// $ZOVIDA_STORE_LOOKUP_URL. Without a setting every lookup fails at once (no service).
//
// Request: GET <url>?id=<identifiers, comma separated>&version=<protocol version>&p=<key
// profile>&filters=<result filters>. Answer: {"results": [<item>, ...]}, each item a
// dictionary with "id" (store item identifier), "bundleId", "name", "offers", "artwork",
// "genreNames"; its dictionary is the item's lookup dictionary.
inline constexpr char SVStoreLookupErrorDomain[] = "SVStoreLookupErrorDomain";
inline constexpr char SVStoreLookupParameterItemIdentifiers[] = "id";
inline constexpr char SVStoreLookupParameterProtocolVersion[] = "version";
inline constexpr char SVStoreLookupKeyProfileLockup[] = "lockup";
// The names of the record properties.
inline constexpr char SVStoreLookupPropertyItemIdentifier[] = "id";
inline constexpr char SVStoreLookupPropertyBundleIdentifier[] = "bundleId";
inline constexpr char SVStoreLookupPropertyDisplayName[] = "name";
inline constexpr char SVStoreLookupPropertyOffers[] = "offers";
inline constexpr char SVStoreLookupPropertyArtwork[] = "artwork";
inline constexpr char SVStoreLookupPropertyGenreNames[] = "genreNames";

// One picture of an item: {"url": template with "{w}", "{h}" and "{f}", "width", "height"}.
class SVStoreArtwork final {
public:
    // None when the dictionary names no https URL template.
    [[nodiscard]] static std::optional<SVStoreArtwork> artworkWithDictionary(const BSValue& dictionary);
    // The image for a size and a format ("png"); https only.
    [[nodiscard]] std::optional<BSURL> imageURLForHeight(double height, double width, const std::string& format) const;

private:
    std::string _template;
};

struct SVStoreLookupItem {
    BSValue lookupDictionary;
    std::string bundleIdentifier;
    int64_t storeItemIdentifier = 0;
};

struct SVStoreLookupResponse {
    std::vector<SVStoreLookupItem> items;
};

class SVStoreLookupRequest final : public std::enable_shared_from_this<SVStoreLookupRequest> {
public:
    using ResponseHandler
        = std::function<void(const std::optional<SVStoreLookupResponse>& response, const BSErrorRef& error)>;

    // The service's URL: the setting, or none.
    [[nodiscard]] static std::optional<std::string> lookupServiceURL();

    void setRequestParameters(BSValue parameters) { _parameters = std::move(parameters); }
    void setKeyProfile(std::string profile) { _keyProfile = std::move(profile); }
    void setResultFilters(uint64_t filters) { _resultFilters = filters; }
    // The handler runs once, on a queue of the service.
    void startWithResponseHandler(ResponseHandler handler);
    // The request's URL under a service URL, none when a parameter cannot be sent.
    [[nodiscard]] std::optional<std::string> _requestURL(const std::string& serviceURL) const;

private:
    BSValue _parameters = BSValue::dictionary();
    std::string _keyProfile = SVStoreLookupKeyProfileLockup;
    uint64_t _resultFilters = 0;
};

// A store item identifier given as a number or a decimal string; none for anything else.
[[nodiscard]] std::optional<int64_t> SVStoreItemIdentifierValue(const BSValue& value);

// Reads a lookup answer; an error for anything but {"results": [dictionaries]}.
[[nodiscard]] std::optional<SVStoreLookupResponse> SVStoreLookupResponseFromJSON(
    const std::string& json, BSErrorRef* error);
