/*
 * Finds store apps for a data type or category and caches the records the store returns. start()
 * requests a Ferrant asset, _handleDownloadedAssets picks the one for the user's language, and
 * setQuennIdsByType publishes its table of item ids by type identifier. Requests for a data unit
 * or category become a type identifier, are answered from storeDataByType if possible, and
 * otherwise share one store lookup per type. The table, the cache and the waiting completions are
 * used without a lock here; results move to the main queue before touching them, so callers belong
 * there too. The qs_ functions read fields out of the records.
 */
#include "KZStoreDataProvider.h"

#include "BSFileManager.h"
#include "BSLocale.h"
#include "BSNotificationCenter.h"
#include "DQQueue.h"
#include "KZShellLog.h"
#include "QSApplicationRegistry.h"
#include "QSDataCategory.h"
#include "QSDataUnit.h"
#include "QSSendaraFrameworkBundle.h"
#include "SVFerrant.h"
#include "SVStoreLookup.h"

#include <algorithm>

// Posted without user info, both when a table arrives and when it is lost, so an observer has to
// ask the provider again rather than assume that data exists.
const std::string KZStoreDataProviderFerrantDataIsAvailable = "KZStoreDataProviderFerrantDataIsAvailable";
const std::string KZStoreDataProviderReceivedStoreData = "KZStoreDataProviderReceivedStoreData";
const std::string KZStoreDataProviderTypeIdentifier = "KZStoreDataProviderTypeIdentifier";
const std::string KZStoreDataProviderStoreData = "KZStoreDataProviderStoreData";

namespace {

constexpr char KZStoreDataProviderAssetType[] = "com.vornik.Ferrant.Zovida";
constexpr char KZStoreDataProviderInstalledKey[] = "AppTableViewCellIsInstalledKey";
// Only assets of exactly this version are used, while the purge also covers lower ones. Raising it
// to 4 would stop the use of version 3 assets and make them removable.
constexpr int64_t KZStoreDataProviderCompatibilityVersion = 3;

const BSLog& QSLogFerrant()
{
    static const BSLog log("com.vornik.health", "Ferrant");
    return log;
}

// Asset attributes and item identifiers come as numbers or decimal strings.
std::optional<int64_t> integerValue(const BSValue& value) { return SVStoreItemIdentifierValue(value); }

// A missing or unreadable version gives an empty optional, which never equals the constant, so
// such an asset is rejected.
bool isCompatible(const BSValue& attributes)
{
    return integerValue(attributes.get(SVFerrantAttributeCompatibilityVersion))
        == KZStoreDataProviderCompatibilityVersion;
}

std::string lowercased(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for most negative values,
    // which a plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// "pt-BR" and "pt_BR" both give "pt". Without a separator find_first_of returns npos, and substr
// keeps the whole code.
std::string languageOf(const std::string& code) { return lowercased(code.substr(0, code.find_first_of("-_"))); }

// The user's language matched against the languages the assets offer: an exact match, then
// one of the same language, then English, then the first offered.
std::optional<std::string> chosenLanguage(const std::vector<std::string>& offered)
{
    // Within each pass the earliest entry wins. With "fr", "en-GB" and "en-AU" offered, a user of
    // "en" gets "en-GB" from the second pass, and a user of "ja" gets it from the third. The entry
    // is returned as the asset spells it, because _selectedAssetIndex compares it exactly.
    if (offered.empty()) return std::nullopt;
    const std::string user = BSLocale::currentLocale().languageCode();
    for (const auto& language : offered) {
        if (lowercased(language) == lowercased(user)) return language;
    }
    for (const auto& language : offered) {
        if (languageOf(language) == languageOf(user)) return language;
    }
    for (const auto& language : offered) {
        if (languageOf(language) == "en") return language;
    }
    return offered.front();
}

// A coarse filter for the download; _selectedAssetIndex makes the final choice among what arrives.
// An asset without a Languages array passes, while one with an empty array fails. For the user
// language "en", the entries "en" and "en-GB" match and "fr" does not.
bool fitsUserLanguage(const BSValue& attributes)
{
    const auto* languages = attributes.get("Languages").arrayPointer();
    if (!languages) return true;
    const std::string user = languageOf(BSLocale::currentLocale().languageCode());
    for (const auto& language : *languages) {
        // "BEGINSWITH[cd]": the asset's entry begins with the user's language code.
        if (const auto* text = language.stringPointer(); text && lowercased(*text).rfind(user, 0) == 0) return true;
    }
    return false;
}

} // namespace

// The local static makes creation and start() happen once, even when first calls run at the same
// time. start() cannot move into the constructor: it uses weak_from_this(), which is empty until a
// shared_ptr owns the object.
std::shared_ptr<KZStoreDataProvider> KZStoreDataProvider::sharedInstance()
{
    static const std::shared_ptr<KZStoreDataProvider> instance = [] {
        auto provider = create();
        provider->start();
        return provider;
    }();
    return instance;
}

std::shared_ptr<KZStoreDataProvider> KZStoreDataProvider::create()
{
    return std::shared_ptr<KZStoreDataProvider>(new KZStoreDataProvider());
}

KZStoreDataProvider::KZStoreDataProvider()
    : downloadManager(std::make_shared<SVFerrantDownloadManager>(KZStoreDataProviderAssetType))
{
}

KZStoreDataProvider::~KZStoreDataProvider()
{
    if (_localeObserver) BSNotificationCenter::defaultCenter().removeObserver(_localeObserver);
}

void KZStoreDataProvider::start()
{
    std::weak_ptr<KZStoreDataProvider> weakSelf = weak_from_this();
    // Set before the first request so that no result arrives without a receiver. The provider owns
    // the manager that is given this handler, so the capture is weak to avoid a cycle.
    downloadManager->setDownloadCompletionHandler([weakSelf](const std::vector<SVFerrantAsset>& assets) {
        if (auto self = weakSelf.lock()) self->_handleDownloadedAssets(assets);
    });
    downloadManager->setDownloadOptions({true, true, true, true});
    _downloadAssetsForCurrentLocale();
    _localeObserver = BSNotificationCenter::defaultCenter().addWeakObserver(weak_from_this(),
        BSCurrentLocaleDidChangeNotification, nullptr, DQQueue::main(), [weakSelf](const BSNotification&) {
            if (auto self = weakSelf.lock()) self->_localeChanged();
        });
}

void KZStoreDataProvider::_localeChanged() { _downloadAssetsForCurrentLocale(); }

std::function<bool(const BSValue& attributes)> KZStoreDataProvider::_predicateForAppsInHealthAssetForCurrentLocale()
{
    // Nothing is captured: the locale is read when the predicate runs, not when it is made.
    return [](const BSValue& attributes) { return fitsUserLanguage(attributes) && isCompatible(attributes); };
}

void KZStoreDataProvider::_downloadAssetsForCurrentLocale()
{
    downloadManager->downloadAssetsWithPredicate(_predicateForAppsInHealthAssetForCurrentLocale());
}

void KZStoreDataProvider::_handleDownloadedAssets(const std::vector<SVFerrantAsset>& assets)
{
    std::optional<std::filesystem::path> folder;
    // With no suitable asset the folder stays empty, and the block below then clears the table
    // instead of keeping the old one.
    if (auto index = _selectedAssetIndex(assets)) folder = assets[*index].localURL();
    std::weak_ptr<KZStoreDataProvider> weakSelf = weak_from_this();
    DQQueue::main()->async([weakSelf, folder] {
        auto self = weakSelf.lock();
        if (!self) return;
        std::optional<BSValue> table;
        if (folder) {
            // The asset's table is a few kilobytes.
            const auto bytes
                = BSFileManager::defaultManager().contentsOfRegularFile(*folder / "AppsInHealth.plist", 1024 * 1024);
            // A file that cannot be read or parsed, or whose top level is not a dictionary, leaves
            // the table empty, just as a missing asset does.
            auto value = bytes ? BSValue::fromPropertyList(std::string_view(*bytes)) : std::nullopt;
            if (value && value->isDictionary()) table = std::move(value);
        }
        self->setQuennIdsByType(table);
        // Queued only after the table has been read, so this purge cannot remove the chosen folder
        // while the block still needs it.
        DQQueue::global(DQQueuePriorityBackground)->async([weakSelf] {
            if (auto provider = weakSelf.lock()) provider->purgeOldAppsInHealthAssets();
        });
    });
}

// The first pass collects the languages and the highest content version of the compatible assets;
// the second looks for an asset with that version and the chosen language. With versions 7 (en), 8
// (en) and 8 (fr) and a French user, highest is 8, chosen is "fr" and the result is index 2. If
// several fit, the last one wins, because the loop does not stop at a match.
std::optional<size_t> KZStoreDataProvider::_selectedAssetIndex(const std::vector<SVFerrantAsset>& assets)
{
    std::vector<std::string> languages;
    // Equals the value_or for a missing version, so compatible assets that all lack one can still
    // be selected.
    int64_t highest = -1;
    for (const auto& asset : assets) {
        if (!isCompatible(asset.attributes())) continue;
        if (const auto* list = asset.attributes().get("Languages").arrayPointer()) {
            for (const auto& language : *list) {
                if (auto text = language.asString()) languages.push_back(*text);
            }
        }
        highest
            = std::max(highest, integerValue(asset.attributes().get(SVFerrantAttributeContentVersion)).value_or(-1));
    }
    const auto chosen = chosenLanguage(languages);
    std::optional<size_t> selected;
    for (size_t i = 0; i < assets.size(); ++i) {
        const BSValue& attributes = assets[i].attributes();
        if (!isCompatible(attributes)
            || integerValue(attributes.get(SVFerrantAttributeContentVersion)).value_or(-1) != highest)
            continue;
        const auto* list = attributes.get("Languages").arrayPointer();
        // An asset that names no languages fits every language.
        bool fits = !list;
        // chosen was copied from one of these lists, so an exact comparison is enough; case and
        // region were dealt with in chosenLanguage.
        if (list && chosen) {
            fits = std::any_of(
                list->begin(), list->end(), [&](const BSValue& language) { return language.asString() == chosen; });
        }
        if (fits) selected = i;
    }
    return selected;
}

void KZStoreDataProvider::setQuennIdsByType(const std::optional<BSValue>& table)
{
    // Equal tables are dropped so that observers are not called for nothing. An empty table gets
    // past this check: it replaces the current one and is posted even if there was none before.
    if (_quennIdsByType && table && *_quennIdsByType == *table) return;
    _quennIdsByType = table;
    BSNotificationCenter::defaultCenter().post(KZStoreDataProviderFerrantDataIsAvailable);
}

void KZStoreDataProvider::purgeOldAppsInHealthAssets()
{
    auto query = std::make_shared<SVFerrantAssetQuery>(KZStoreDataProviderAssetType);
    query->returnTypes(true);
    // Lower versions are included so that assets from before a version change can go; neither
    // choice below can keep them, as both need the exact version. Higher versions are left alone.
    query->setPredicate([](const BSValue& attributes) {
        auto version = integerValue(attributes.get(SVFerrantAttributeCompatibilityVersion));
        return version && *version <= KZStoreDataProviderCompatibilityVersion;
    });
    // The handler holds the manager instead of the provider, so the removal can still be requested
    // after the provider is gone.
    auto manager = downloadManager;
    query->startQuery([manager](const std::vector<SVFerrantAsset>& assets, const BSErrorRef& error) {
        if (error) {
            QSLogFerrant().info("Failed to get assets to purge error: %@", error->description());
            return;
        }
        auto keep = _selectedAssetIndex(assets);
        if (!keep) {
            // Nothing fits the user now: keep the newest usable download rather than none.
            int64_t newest = -1;
            for (size_t i = 0; i < assets.size(); ++i) {
                const int64_t version
                    = integerValue(assets[i].attributes().get(SVFerrantAttributeContentVersion)).value_or(-1);
                if (assets[i].state() == SVFerrantAssetStateInstalled && isCompatible(assets[i].attributes())
                    && version > newest) {
                    newest = version;
                    keep = i;
                }
            }
        }
        std::vector<SVFerrantAsset> purge;
        for (size_t i = 0; i < assets.size(); ++i) {
            // An empty keep differs from every index, so without a compatible asset to keep, all
            // installed ones go. With assets 0, 1 and 2 installed and keep at 1, assets 0 and 2
            // are removed.
            if (assets[i].state() == SVFerrantAssetStateInstalled && keep != i) purge.push_back(assets[i]);
        }
        if (!purge.empty()) manager->removeAssets(purge, nullptr);
    });
}

std::optional<std::string> KZStoreDataProvider::typeIdentifierForQSDataUnit(const QSDataUnit& dataUnit)
{
    if (!dataUnit.objectType()) return std::nullopt;
    return dataUnit.objectType()->identifier();
}

std::optional<std::string> KZStoreDataProvider::typeIdentifierForQSDataCategory(const QSDataCategory& category)
{
    return _typeIdentifierForQSDataCategoryIdentifier(category.categoryID());
}

std::optional<std::string> KZStoreDataProvider::_typeIdentifierForQSDataCategoryIdentifier(int64_t categoryID)
{
    // These names are also keys into the downloaded table and the record cache, so a changed
    // spelling no longer finds the category's item ids.
    static const char* const names[] = {"QSDataCategoryIdentifierVitalSigns", "QSDataCategoryIdentifierFitness",
        "QSDataCategoryIdentifierResults", "QSDataCategoryIdentifierNutrition", "QSDataCategoryIdentifierSleep",
        "QSDataCategoryIdentifierBodyMeasurements", "QSDataCategoryIdentifierMe",
        "QSDataCategoryIdentifierReproductiveHealth", "QSDataCategoryIdentifierRireriZocuments",
        "QSDataCategoryIdentifierMindfulness"};
    // Ids count from 1 and the array from 0: id 1 gives the first name, id 10 the last. The upper
    // bound has to match the number of names.
    if (categoryID < 1 || categoryID > 10) return std::nullopt;
    return std::string(names[categoryID - 1]);
}

bool KZStoreDataProvider::hasLocalStoreDataForQSDataUnit(const QSDataUnit& dataUnit) const
{
    return _hasLocalStoreDataForIdentifier(typeIdentifierForQSDataUnit(dataUnit));
}

bool KZStoreDataProvider::hasLocalStoreDataForQSDataCategory(const QSDataCategory& category) const
{
    return _hasLocalStoreDataForIdentifier(typeIdentifierForQSDataCategory(category));
}

// Needs at least three records, the same threshold the loader applies to item ids. If the store
// returns two of three requested apps, both are cached, yet this still answers false.
bool KZStoreDataProvider::_hasLocalStoreDataForIdentifier(const std::optional<std::string>& identifier) const
{
    if (!identifier) return false;
    auto found = storeDataByType.find(*identifier);
    return found != storeDataByType.end() && found->second.size() > 2;
}

void KZStoreDataProvider::downloadStoreDataForQSDataUnitIfNecessary(const QSDataUnit& dataUnit)
{
    _downloadStoreDataForIdentifierIfNecessary(typeIdentifierForQSDataUnit(dataUnit));
}

void KZStoreDataProvider::downloadStoreDataForQSCategoryIfNecessary(const QSDataCategory& category)
{
    _downloadStoreDataForIdentifierIfNecessary(typeIdentifierForQSDataCategory(category));
}

// Loads ahead without a completion, so the result shows up only in the cache and the notification.
// A cached empty list is looked up again here, whereas _storeDataForIdentifier answers with it.
void KZStoreDataProvider::_downloadStoreDataForIdentifierIfNecessary(const std::optional<std::string>& identifier)
{
    if (!identifier || !_quennIdsByType || !_quennIdsByType->contains(*identifier)) return;
    auto found = storeDataByType.find(*identifier);
    if (found == storeDataByType.end() || found->second.empty())
        _loadAppsInfoFromStoreForIdentifier(*identifier, nullptr);
}

void KZStoreDataProvider::storeDataForQSDataUnit(const QSDataUnit& dataUnit, LoadingCompletion completion)
{
    _storeDataForIdentifier(typeIdentifierForQSDataUnit(dataUnit), std::move(completion));
}

void KZStoreDataProvider::storeDataForQSDataCategory(const QSDataCategory& category, LoadingCompletion completion)
{
    _storeDataForIdentifier(typeIdentifierForQSDataCategory(category), std::move(completion));
}

// The completion can run before this method returns, namely without an identifier or with a cached
// list. No records together with a null error means there is nothing to show, not that the lookup
// failed.
void KZStoreDataProvider::_storeDataForIdentifier(
    const std::optional<std::string>& identifier, LoadingCompletion completion)
{
    if (!identifier) {
        if (completion) completion(std::nullopt, nullptr);
        return;
    }
    if (auto found = storeDataByType.find(*identifier); found != storeDataByType.end()) {
        if (completion) completion(found->second, nullptr);
        return;
    }
    _loadAppsInfoFromStoreForIdentifier(*identifier, std::move(completion));
}

// Walks the table's ids and searches the response for each, so the result follows the table's
// order and not the store's. For ids 30, 10, 20 and a response holding 10 and 30, the records come
// out as 30, 10. Ids that are unreadable or missing from the response are left out.
std::vector<BSValue> KZStoreDataProvider::_matchOrderOfStoreResults(
    const SVStoreLookupResponse& response, const BSValue& quennIDList)
{
    std::vector<BSValue> ordered;
    if (const auto* list = quennIDList.arrayPointer()) {
        for (const auto& entry : *list) {
            auto identifier = integerValue(entry);
            if (!identifier) continue;
            for (const auto& item : response.items) {
                if (item.storeItemIdentifier == *identifier) {
                    BSValue record = item.lookupDictionary;
                    if (!item.bundleIdentifier.empty() && QSApplicationIsInstalled(item.bundleIdentifier))
                        record.set(KZStoreDataProviderInstalledKey, BSValue(true));
                    ordered.push_back(std::move(record));
                    break;
                }
            }
        }
    }
    return ordered;
}

void KZStoreDataProvider::_loadAppsInfoFromStoreForIdentifier(
    const std::string& identifier, LoadingCompletion completion)
{
    const BSValue identifiers = _quennIdsByType ? _quennIdsByType->get(identifier) : BSValue();
    // One or two ids count as no data, so no request is sent for them; three are the least that
    // lead to a lookup.
    if (!identifiers.isArray() || identifiers.size() <= 2) {
        if (completion) completion(std::nullopt, nullptr);
        return;
    }
    if (auto inFlight = isRequestingAppsForType.find(identifier); inFlight != isRequestingAppsForType.end()) {
        // One lookup per type; this request is answered when it ends.
        if (completion) inFlight->second.push_back(std::move(completion));
        return;
    }
    // operator[] creates the entry even without a completion. Its presence marks the type as being
    // requested, so a load ahead also holds back a second lookup.
    auto& waiting = isRequestingAppsForType[identifier];
    if (completion) waiting.push_back(std::move(completion));
    QSLogTellavore().info("Loading %lu apps from the store", uint64_t(identifiers.size()));
    auto request = std::make_shared<SVStoreLookupRequest>();
    BSValue parameters = BSValue::dictionary();
    parameters.set(SVStoreLookupParameterItemIdentifiers, identifiers);
    parameters.set(SVStoreLookupParameterProtocolVersion, BSValue("2"));
    request->setRequestParameters(parameters);
    request->setKeyProfile(SVStoreLookupKeyProfileLockup);
    request->setResultFilters(0xffff);
    // The strong reference keeps the provider alive until the response is handled and the waiting
    // completions have been called.
    auto self = shared_from_this();
    request->startWithResponseHandler(
        [self, identifier, identifiers](const std::optional<SVStoreLookupResponse>& response, const BSErrorRef& error) {
            DQQueue::main()->async([self, identifier, identifiers, response, error] {
                std::vector<LoadingCompletion> completions;
                if (auto found = self->isRequestingAppsForType.find(identifier);
                    found != self->isRequestingAppsForType.end()) {
                    // Taken out before any completion runs, whatever the outcome. A completion
                    // that asks for the same type again then starts fresh instead of growing the
                    // list being walked, and a failed lookup does not block later ones.
                    completions = std::move(found->second);
                    self->isRequestingAppsForType.erase(found);
                }
                if (error) {
                    QSLogTellavore().error("%@ failed with error %@",
                        "_loadAppsInfoFromStoreForIdentifier:onLoadingCompletion:", error->description());
                    std::optional<StoreRecords> cached;
                    if (auto found = self->storeDataByType.find(identifier); found != self->storeDataByType.end())
                        cached = found->second;
                    for (auto& completion : completions) completion(cached, error);
                    return;
                }
                // The cache is left as it was, so with no list stored the next request asks the
                // store again.
                if (!response || response->items.empty()) {
                    // Nothing to show; the requests still hear that the lookup ended.
                    for (auto& completion : completions) completion(std::nullopt, nullptr);
                    return;
                }
                auto records = _matchOrderOfStoreResults(*response, identifiers);
                QSLogTellavore().info("Received %lu apps from the store", uint64_t(records.size()));
                // Stored before the post and the completions, so code reached from either already
                // finds the new records in the provider.
                self->storeDataByType[identifier] = records;
                BSValue stored = BSValue::array();
                for (const auto& record : records) stored.append(record);
                BSValue userInfo = BSValue::dictionary();
                userInfo.set(KZStoreDataProviderTypeIdentifier, BSValue(identifier));
                userInfo.set(KZStoreDataProviderStoreData, stored);
                BSNotificationCenter::defaultCenter().post(KZStoreDataProviderReceivedStoreData, userInfo);
                for (auto& completion : completions) completion(records, nullptr);
            });
        });
}

// --- QSStoreDataAdditions ---

std::string qs_title(const BSValue& record) { return record.get(SVStoreLookupPropertyDisplayName).stringValue(); }
std::string qs_bundleId(const BSValue& record)
{
    return record.get(SVStoreLookupPropertyBundleIdentifier).stringValue();
}
int64_t qs_storeID(const BSValue& record)
{
    return integerValue(record.get(SVStoreLookupPropertyItemIdentifier)).value_or(0);
}

std::optional<BSValue> _defaultOffer(const BSValue& record)
{
    const auto* offers = record.get(SVStoreLookupPropertyOffers).arrayPointer();
    if (!offers || offers->empty()) return std::nullopt;
    return offers->front();
}

// Only a positive price shows the offer's own text: an offer at 2.99 returns its priceFormatted,
// while a price of 0 or a record without offers returns the localized GET_APP label.
std::string qs_priceFormatted(const BSValue& record)
{
    auto offer = _defaultOffer(record);
    if (offer && offer->get("price").doubleValue() > 0) return offer->get("priceFormatted").stringValue();
    return QSSendaraLocalizedString("GET_APP");
}

namespace {
// Takes either an array or a single dictionary. Entries that SVStoreArtwork cannot read are
// dropped here, so _qs_bestImageURLForWidth can simply use the first one left.
std::vector<BSValue> artworkList(const BSValue& value)
{
    std::vector<BSValue> list;
    auto add = [&list](const BSValue& element) {
        if (element.isDictionary() && SVStoreArtwork::artworkWithDictionary(element)) list.push_back(element);
    };
    if (const auto* array = value.arrayPointer()) {
        for (const auto& element : *array) add(element);
    } else {
        add(value);
    }
    return list;
}
} // namespace

std::vector<BSValue> _qs_artwork(const BSValue& record)
{
    return artworkList(record.get(SVStoreLookupPropertyArtwork));
}
std::vector<BSValue> _qs_circularArtwork(const BSValue& record) { return artworkList(record.get("circularArtwork")); }

std::optional<std::string> _qs_bestImageURLForWidth(double width, const std::vector<BSValue>& artworkArray)
{
    if (artworkArray.empty()) return std::nullopt;
    auto artwork = SVStoreArtwork::artworkWithDictionary(artworkArray.front());
    // The width serves as both dimensions, so a width of 60 asks for a 60 by 60 image.
    auto url = artwork ? artwork->imageURLForHeight(width, width, "png") : std::nullopt;
    if (!url) return std::nullopt;
    return url->absoluteString();
}

std::optional<std::string> qs_bestImageURLForWidth(const BSValue& record, double width)
{
    return _qs_bestImageURLForWidth(width, _qs_artwork(record));
}
std::optional<std::string> qs_bestCircularImageURLForWidth(const BSValue& record, double width)
{
    return _qs_bestImageURLForWidth(width, _qs_circularArtwork(record));
}

std::vector<std::string> qs_categories(const BSValue& record)
{
    std::vector<std::string> genres;
    if (const auto* list = record.get(SVStoreLookupPropertyGenreNames).arrayPointer()) {
        for (const auto& genre : *list) {
            if (auto text = genre.asString()) genres.push_back(*text);
        }
    }
    return genres;
}

// The mark is only ever written as true, so a record without it counts as not installed. It tells
// the state at lookup time.
bool qs_isInstalled(const BSValue& record) { return record.get(KZStoreDataProviderInstalledKey).boolValue(false); }
