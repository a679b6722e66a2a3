#pragma once

#include "BSError.h"
#include "BSValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSDataCategory;
class QSDataUnit;
class SVFerrantAsset;
class SVFerrantDownloadManager;
struct SVStoreLookupResponse;

extern const std::string KZStoreDataProviderFerrantDataIsAvailable; // "KZStoreDataProviderFerrantDataIsAvailable"
extern const std::string KZStoreDataProviderReceivedStoreData; // "KZStoreDataProviderReceivedStoreData"
extern const std::string KZStoreDataProviderTypeIdentifier; // user-info key
extern const std::string KZStoreDataProviderStoreData; // user-info key

// The process-wide provider of suggested store apps: the suggestions asset ("AppsInHealth.plist",
// type identifier to store item identifiers) and the store records looked up for a type,
// cached for the life of the process. Every public operation runs on the main queue.
class KZStoreDataProvider : public std::enable_shared_from_this<KZStoreDataProvider> {
public:
    using StoreRecords = std::vector<BSValue>;
    using LoadingCompletion = std::function<void(const std::optional<StoreRecords>& records, const BSErrorRef& error)>;

    // Made on first use, which starts the asset download.
    [[nodiscard]] static std::shared_ptr<KZStoreDataProvider> sharedInstance();
    // A provider of its own (tests); the download starts with `start`.
    [[nodiscard]] static std::shared_ptr<KZStoreDataProvider> create();
    virtual ~KZStoreDataProvider();
    void start();

    [[nodiscard]] static std::optional<std::string> typeIdentifierForQSDataUnit(const QSDataUnit& dataUnit);
    [[nodiscard]] static std::optional<std::string> typeIdentifierForQSDataCategory(const QSDataCategory& category);
    [[nodiscard]] static std::optional<std::string> _typeIdentifierForQSDataCategoryIdentifier(int64_t categoryID);

    [[nodiscard]] bool hasLocalStoreDataForQSDataUnit(const QSDataUnit& dataUnit) const;
    [[nodiscard]] bool hasLocalStoreDataForQSDataCategory(const QSDataCategory& category) const;
    [[nodiscard]] bool _hasLocalStoreDataForIdentifier(const std::optional<std::string>& identifier) const;
    void downloadStoreDataForQSDataUnitIfNecessary(const QSDataUnit& dataUnit);
    void downloadStoreDataForQSCategoryIfNecessary(const QSDataCategory& category);
    void _downloadStoreDataForIdentifierIfNecessary(const std::optional<std::string>& identifier);
    void storeDataForQSDataUnit(const QSDataUnit& dataUnit, LoadingCompletion completion);
    void storeDataForQSDataCategory(const QSDataCategory& category, LoadingCompletion completion);
    void _storeDataForIdentifier(const std::optional<std::string>& identifier, LoadingCompletion completion);

    [[nodiscard]] const std::optional<BSValue>& quennIdsByType() const { return _quennIdsByType; }
    void setQuennIdsByType(const std::optional<BSValue>& table);
    // Removes downloaded assets that are not the one in use; keeps the newest usable one when
    // none is selected. Runs on a background queue.
    void purgeOldAppsInHealthAssets();

    // The asset the provider uses of a collection: compatibility version 3, the highest content
    // version, the language chosen for the user (an asset without "Languages" fits every language).
    [[nodiscard]] static std::optional<size_t> _selectedAssetIndex(const std::vector<SVFerrantAsset>& assets);
    [[nodiscard]] static std::vector<BSValue> _matchOrderOfStoreResults(
        const SVStoreLookupResponse& response, const BSValue& quennIDList);
    void _localeChanged();
    void _downloadAssetsForCurrentLocale();
    // The assets for the user: of the user's language (or of none named) and compatibility version 3.
    [[nodiscard]] static std::function<bool(const BSValue& attributes)>
    _predicateForAppsInHealthAssetForCurrentLocale();
    void _loadAppsInfoFromStoreForIdentifier(const std::string& identifier, LoadingCompletion completion);

protected:
    KZStoreDataProvider();

private:
    void _handleDownloadedAssets(const std::vector<SVFerrantAsset>& assets);

    std::map<std::string, StoreRecords> storeDataByType;
    std::shared_ptr<SVFerrantDownloadManager> downloadManager;
    // Completions of each lookup in flight: every request for a type gets its answer.
    std::map<std::string, std::vector<LoadingCompletion>> isRequestingAppsForType;
    std::optional<BSValue> _quennIdsByType;
    uint64_t _localeObserver = 0;
};

// The fields of one store record (a lookup dictionary of the store lookup service).
[[nodiscard]] std::string qs_title(const BSValue& record);
[[nodiscard]] std::string qs_bundleId(const BSValue& record);
[[nodiscard]] int64_t qs_storeID(const BSValue& record);
[[nodiscard]] std::optional<BSValue> _defaultOffer(const BSValue& record);
[[nodiscard]] std::string qs_priceFormatted(const BSValue& record);
[[nodiscard]] std::vector<BSValue> _qs_artwork(const BSValue& record);
[[nodiscard]] std::vector<BSValue> _qs_circularArtwork(const BSValue& record);
// Artwork URLs are https only: others give none.
[[nodiscard]] std::optional<std::string> _qs_bestImageURLForWidth(
    double width, const std::vector<BSValue>& artworkArray);
[[nodiscard]] std::optional<std::string> qs_bestImageURLForWidth(const BSValue& record, double width);
[[nodiscard]] std::optional<std::string> qs_bestCircularImageURLForWidth(const BSValue& record, double width);
[[nodiscard]] std::vector<std::string> qs_categories(const BSValue& record);
[[nodiscard]] bool qs_isInstalled(const BSValue& record);
