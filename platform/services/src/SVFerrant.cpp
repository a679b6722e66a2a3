/*
 * Finds assets of one type on disk and fetches missing ones from a server's catalogue. An asset is
 * a folder holding an Attributes.json, either shipped with the program or installed under the
 * user's data, and both kinds are listed by the same scan. A query runs that scan in the
 * background and hands over the matches. The download manager works on a serial queue of its own:
 * it builds a new asset in a hidden folder, renames it into place and then answers with a fresh
 * scan, so its completion sees what is on disk rather than what was transferred.
 */
#include "SVFerrant.h"

#include "BSFileManager.h"
#include "BSLog.h"
#include "DQQueue.h"
#include "SVHTTPS.h"

#include <cstdlib>
#include <set>

namespace {

const BSLog& SVFerrantLog()
{
    static const BSLog log("com.vornik.ferrant", "Ferrant");
    return log;
}

constexpr size_t SVFerrantMaximumFileBytes = 8 * 1024 * 1024;
constexpr double SVFerrantTimeoutSeconds = 30;

// Asset types, asset folders and file names name folders and files here: plain names only.
bool isPlainName(const std::string& name)
{
    // Refusing a leading dot rules out "." and "..", and also hides the download's working folders
    // from the scan: "maps-2" passes, ".maps-2.partial" does not.
    if (name.empty() || name.front() == '.' || name.size() > 200) return false;
    // The unsigned type matters: std::isalnum is undefined for negative values, which a plain char
    // can hold for non-ASCII bytes.
    for (unsigned char c : name) {
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
    }
    return true;
}

// Gives nullopt for a file that cannot be read, is not JSON or holds something other than a
// dictionary, so callers can rely on having a dictionary.
std::optional<BSValue> readAttributes(const std::filesystem::path& folder)
{
    // An asset's attributes are a few kilobytes.
    const auto text = BSFileManager::defaultManager().contentsOfRegularFile(folder / "Attributes.json", 1024 * 1024);
    if (!text) return std::nullopt;
    auto value = BSValue::fromJSON(*text);
    if (!value || !value->isDictionary()) return std::nullopt;
    return value;
}

// Appends to the list, so results of several directories can be gathered in one vector. A
// directory that does not exist adds nothing and is no error, and a folder without usable
// attributes is passed over.
void collectAssets(
    const std::string& type, const std::filesystem::path& directory, int64_t state, std::vector<SVFerrantAsset>& into)
{
    std::error_code code;
    if (!std::filesystem::is_directory(directory, code)) return;
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(directory, code)) {
        if (entry.is_directory(code) && isPlainName(entry.path().filename().string())) folders.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting makes repeated scans list the assets
    // alike.
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
        if (auto attributes = readAttributes(folder)) into.emplace_back(type, *attributes, state, folder);
    }
}

} // namespace

SVFerrantAsset::SVFerrantAsset(std::string assetType, BSValue attributes, int64_t state, std::filesystem::path localURL)
    : _assetType(std::move(assetType))
    , _attributes(std::move(attributes))
    , _state(state)
    , _localURL(std::move(localURL))
{
}

std::filesystem::path SVFerrantAssetsDirectory(const std::string& assetType)
{
    // Read on every call. A relative path is ignored like an unset one, so the result never
    // depends on the working directory through this setting.
    const char* configured = std::getenv("ZOVIDA_FERRANT_ASSETS_DIR");
    std::filesystem::path root = configured && *configured == '/'
        ? std::filesystem::path(configured)
        : BSFileManager::dataHomeDirectory() / "zovida" / "assets";
    return root / assetType;
}

std::filesystem::path SVFerrantShippedAssetsDirectory(const std::string& assetType)
{
    return std::filesystem::path(SV_SERVICES_RESOURCE_DIR) / "assets" / assetType;
}

SVFerrantAssetQuery::SVFerrantAssetQuery(std::string assetType)
    : _assetType(std::move(assetType))
{
}

// Lists shipped assets before installed ones. The two are not merged, so a name found in both
// places appears twice, told apart by its state. An empty list with no error means that nothing
// matched; the error is set only for a type that is not a plain name.
std::vector<SVFerrantAsset> SVFerrantAssetQuery::_localAssets(BSErrorRef* error) const
{
    std::vector<SVFerrantAsset> all, matching;
    if (!isPlainName(_assetType)) {
        if (error) *error = BSError::withDescription(SVFerrantErrorDomain, 1, "not an asset type: " + _assetType);
        return {};
    }
    collectAssets(_assetType, SVFerrantShippedAssetsDirectory(_assetType), SVFerrantAssetStateShipped, all);
    collectAssets(_assetType, SVFerrantAssetsDirectory(_assetType), SVFerrantAssetStateInstalled, all);
    for (auto& asset : all) {
        // Without a predicate every asset matches.
        if (!_predicate || _predicate(asset.attributes())) matching.push_back(std::move(asset));
    }
    return matching;
}

void SVFerrantAssetQuery::startQuery(Handler handler)
{
    // The task holds a strong reference, so the query may be released by its caller before the
    // scan ends. This needs the query to be owned by a shared_ptr. The handler runs on the
    // low-priority global queue, not on the caller's thread.
    auto self = shared_from_this();
    DQQueue::global(DQQueuePriorityLow)->async([self, handler] {
        BSErrorRef error;
        auto assets = self->_localAssets(&error);
        handler(assets, error);
    });
}

// The queue's label reads the member, because the parameter has been moved from by then. This
// relies on _assetType being declared before _queue, since members are initialised in declaration
// order.
SVFerrantDownloadManager::SVFerrantDownloadManager(std::string assetType)
    : _assetType(std::move(assetType))
    , _queue(DQQueue::createSerial("com.vornik.ferrant.download." + _assetType, DQQueuePriorityLow))
{
}

// The handler is looked up when a download finishes, so one set while a download is running still
// receives its result.
void SVFerrantDownloadManager::setDownloadCompletionHandler(DownloadCompletion handler)
{
    std::lock_guard lock(_mutex);
    _completion = std::move(handler);
}

void SVFerrantDownloadManager::downloadAssetsWithPredicate(SVFerrantAssetPredicate predicate)
{
    auto self = shared_from_this();
    _queue->async([self, predicate] { self->_download(predicate); });
}

// Runs on the manager's queue. Without a server or a readable catalogue nothing is fetched, but
// the completion is still called with the matching assets already on disk. Failures of single
// assets are logged and the loop goes on with the next one.
void SVFerrantDownloadManager::_download(const SVFerrantAssetPredicate& predicate)
{
    const char* server = std::getenv("ZOVIDA_FERRANT_ASSET_URL");
    const std::filesystem::path directory = SVFerrantAssetsDirectory(_assetType);
    if (server && *server && isPlainName(_assetType)) {
        BSErrorRef error;
        const std::string base = std::string(server) + (std::string(server).ends_with("/") ? "" : "/");
        auto answer = SVHTTPSGet(
            base + _assetType + "/catalog.json", SVFerrantTimeoutSeconds, SVFerrantMaximumFileBytes, &error);
        // A failed transfer, a status other than 200 and a body that is not JSON all end as an
        // empty value, so the one array check below covers them.
        const BSValue catalog
            = answer && answer->statusCode == 200 ? BSValue::fromJSON(answer->body).value_or(BSValue()) : BSValue();
        if (!catalog.get("assets").isArray()) {
            // The error is set only when there was no answer at all; for an answer such as 404 the
            // log shows "status 404" instead.
            SVFerrantLog().error("Asset catalogue of %@ not read: %@", _assetType,
                error ? error->description() : "status " + std::to_string(answer ? answer->statusCode : 0));
        }
        std::set<std::string> present;
        if (const auto* assets = catalog.get("assets").arrayPointer()) {
            for (const auto& asset : *assets) {
                const std::string name = asset.get("identifier").stringValue();
                const BSValue& attributes = asset.get("attributes");
                if (!isPlainName(name) || !attributes.isDictionary() || (predicate && !predicate(attributes))) continue;
                std::error_code code;
                // An Attributes.json in the final folder marks the asset as installed. It is then
                // not fetched again, even if the catalogue now gives other attributes for that
                // name.
                if (std::filesystem::exists(directory / name / "Attributes.json", code)) continue;
                // Everything goes into a folder of its own first, so a failed download leaves nothing half there.
                const std::filesystem::path partial = directory / ("." + name + ".partial");
                // A run that was cut short may have left this folder behind, and its old files
                // must not end up in the new asset.
                std::filesystem::remove_all(partial, code);
                BSFileManager files;
                bool complete = files.createDirectory(partial, true, 0700);
                for (const auto& fileName : asset.get("files").keys()) {
                    if (!complete) break;
                    const std::string url = asset.get("files").get(fileName).stringValue();
                    BSErrorRef fileError;
                    // A file name that is not plain fails the whole asset rather than being
                    // skipped. "Attributes.json" is refused as well, because that file is written
                    // from the catalogue's own attributes below.
                    auto file = isPlainName(fileName) && fileName != "Attributes.json"
                        ? SVHTTPSGet(url, SVFerrantTimeoutSeconds, SVFerrantMaximumFileBytes, &fileError)
                        : std::nullopt;
                    complete = file && file->statusCode == 200
                        && files.writeAtomically(partial / fileName, std::string_view(file->body), 0600);
                    if (!complete) {
                        SVFerrantLog().error("Asset %@ not downloaded: %@ %@", name, fileName,
                            fileError ? fileError->description() : std::string());
                    }
                }
                const auto attributesJSON = attributes.toJSON();
                complete = complete && attributesJSON
                    && files.writeAtomically(partial / "Attributes.json", std::string_view(*attributesJSON), 0600);
                if (complete) {
                    // Both paths lie in the same directory, so the rename shows the finished asset
                    // in one step and scans never meet a half-filled folder under its final name.
                    std::filesystem::rename(partial, directory / name, code);
                    complete = !code;
                }
                if (!complete) std::filesystem::remove_all(partial, code);
            }
        }
    }
    // The scan is called directly instead of through startQuery, as this already runs in the
    // background. The same predicate applies, and the answer also holds shipped assets and earlier
    // downloads.
    auto query = std::make_shared<SVFerrantAssetQuery>(_assetType);
    query->setPredicate(predicate);
    BSErrorRef error;
    auto assets = query->_localAssets(&error);
    DownloadCompletion completion;
    {
        // The handler is copied under the lock and called after it is released, so it may itself
        // call setDownloadCompletionHandler without a deadlock.
        std::lock_guard lock(_mutex);
        completion = _completion;
    }
    if (completion) completion(assets);
}

// Shares the download queue, so a removal does not overlap a download of this manager. Assets that
// do not qualify are skipped silently. After a failure the remaining assets are still tried and
// the first error is the one reported.
void SVFerrantDownloadManager::removeAssets(
    const std::vector<SVFerrantAsset>& assets, std::function<void(const BSErrorRef& error)> completion)
{
    const std::filesystem::path directory = SVFerrantAssetsDirectory(_assetType);
    _queue->async([assets, completion, directory] {
        BSErrorRef failure;
        for (const auto& asset : assets) {
            // Only downloaded assets of this type's folder are ever removed.
            if (asset.state() != SVFerrantAssetStateInstalled || asset.localURL().parent_path() != directory) continue;
            std::error_code code;
            // A folder that is already gone is not an error for remove_all, so removing the same
            // asset twice succeeds.
            std::filesystem::remove_all(asset.localURL(), code);
            if (code && !failure) failure = BSError::posix(code.value(), asset.localURL().string());
        }
        if (completion) completion(failure);
    });
}
