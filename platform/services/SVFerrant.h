#pragma once

#include "BSError.h"
#include "BSValue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Downloadable assets ("Ferrant"). An asset is a folder with its attributes ("Attributes.json",
// a dictionary) and its files. Downloaded assets live under $ZOVIDA_FERRANT_ASSETS_DIR, else
// "<data home>/zovida/assets", in a folder per asset type; the platform ships assets of its
// own beside them (read only, never removed).
//
// Downloads come from the HTTPS URL of the setting $ZOVIDA_FERRANT_ASSET_URL (none: nothing is
// downloaded and only the local assets are handed out): "<url>/<asset type>/catalog.json" is
// {"assets": [{"identifier": name, "attributes": {...}, "files": {file name: https URL}}]}.
inline constexpr char SVFerrantErrorDomain[] = "SVFerrantErrorDomain";
inline constexpr char SVFerrantAttributeCompatibilityVersion[] = "_CompatibilityVersion";
inline constexpr char SVFerrantAttributeContentVersion[] = "_ContentVersion";

enum SVFerrantAssetState : int64_t {
    SVFerrantAssetStateUnknown = 0,
    SVFerrantAssetStateInstalled = 1, // downloaded; may be purged
    SVFerrantAssetStateShipped = 2, // comes with the platform
};

class SVFerrantAsset final {
public:
    SVFerrantAsset(std::string assetType, BSValue attributes, int64_t state, std::filesystem::path localURL);
    [[nodiscard]] const std::string& assetType() const { return _assetType; }
    [[nodiscard]] const BSValue& attributes() const { return _attributes; }
    [[nodiscard]] int64_t state() const { return _state; }
    [[nodiscard]] const std::filesystem::path& localURL() const { return _localURL; }

private:
    std::string _assetType;
    BSValue _attributes;
    int64_t _state;
    std::filesystem::path _localURL;
};

using SVFerrantAssetPredicate = std::function<bool(const BSValue& attributes)>;

// The folder of the downloaded assets of a type, and that of the shipped ones.
[[nodiscard]] std::filesystem::path SVFerrantAssetsDirectory(const std::string& assetType);
[[nodiscard]] std::filesystem::path SVFerrantShippedAssetsDirectory(const std::string& assetType);

// The assets of a type on this device that match a predicate (all without one).
class SVFerrantAssetQuery final : public std::enable_shared_from_this<SVFerrantAssetQuery> {
public:
    using Handler = std::function<void(const std::vector<SVFerrantAsset>& assets, const BSErrorRef& error)>;
    explicit SVFerrantAssetQuery(std::string assetType);
    void setPredicate(SVFerrantAssetPredicate predicate) { _predicate = std::move(predicate); }
    // Only local information is ever answered here; kept for callers that ask for it.
    void returnTypes(bool localInformationOnly) { _localOnly = localInformationOnly; }
    // The handler runs on a queue of the service.
    void startQuery(Handler handler);
    [[nodiscard]] std::vector<SVFerrantAsset> _localAssets(BSErrorRef* error) const;

private:
    std::string _assetType;
    SVFerrantAssetPredicate _predicate;
    bool _localOnly = true;
};

struct SVFerrantDownloadOptions {
    bool allowsCellularAccess = true;
    bool allowsBatteryUsage = true;
    bool allows4G = true;
    bool allows3G = true;
};

class SVFerrantDownloadManager final : public std::enable_shared_from_this<SVFerrantDownloadManager> {
public:
    using DownloadCompletion = std::function<void(const std::vector<SVFerrantAsset>& assets)>;
    explicit SVFerrantDownloadManager(std::string assetType);
    void setDownloadCompletionHandler(DownloadCompletion handler);
    void setDownloadOptions(const SVFerrantDownloadOptions& options) { _options = options; }
    [[nodiscard]] const SVFerrantDownloadOptions& downloadOptions() const { return _options; }
    // Downloads the matching assets not yet here, then hands every matching local asset to the
    // completion handler (on a queue of the service). A failed download is logged and the
    // assets already here are handed out all the same.
    void downloadAssetsWithPredicate(SVFerrantAssetPredicate predicate);
    // Removes downloaded assets; shipped ones stay. Completion (may be none) on a queue of the service.
    void removeAssets(
        const std::vector<SVFerrantAsset>& assets, std::function<void(const BSErrorRef& error)> completion);

private:
    void _download(const SVFerrantAssetPredicate& predicate);

    std::string _assetType;
    SVFerrantDownloadOptions _options;
    std::mutex _mutex;
    DownloadCompletion _completion;
    std::shared_ptr<class DQQueue> _queue;
};
