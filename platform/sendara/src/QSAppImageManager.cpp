/*
 * Loads application icons and local images in the background and keeps the loaded ones in memory.
 * Both public loaders check their input, build a cache key and a path, and hand over to _load,
 * which answers from the cache or reads the file on a serial queue. Every answer goes through
 * deliver, which runs the completion on the main queue. The cache is shared between callers and
 * the loading queue and is guarded by _mutex.
 */
#include "QSAppImageManager.h"

#include "BSFileManager.h"
#include "BSNoDestructor.h"
#include "DQQueue.h"
#include "QSApplicationRegistry.h"
#include "QSSendaraFrameworkBundle.h"
#include "TKImage.h"

#include <cstdlib>

namespace {

constexpr char errorDomain[] = "com.vornik.sendara";
// One code covers a refused identifier, a URL that is not a file and a file that gives no image;
// the description tells them apart.
constexpr int64_t iconMissingError = 10;

void deliver(QSAppImageManager::Completion completion, std::shared_ptr<TKImage> image, bool fromCache,
    bool isPlaceholder, BSErrorRef error)
{
    if (!completion) {
        return;
    }
    // Always queued, even for a cache hit, so a completion never runs inside the call that asked
    // for the image. That also makes it fine to call deliver while _mutex is held.
    DQQueue::main()->async([completion = std::move(completion), image = std::move(image), fromCache, isPlaceholder,
                               error = std::move(error)] { completion(image, fromCache, isPlaceholder, error); });
}

} // namespace

std::shared_ptr<QSAppImageManager> QSAppImageManager::sharedImageManager()
{
    static const BSNoDestructor<std::shared_ptr<QSAppImageManager>> manager(
        std::make_shared<QSAppImageManager>(QSApplicationRegistryDirectory()));
    return *manager;
}

QSAppImageManager::QSAppImageManager(std::filesystem::path registryDirectory)
    : _registryDirectory(std::move(registryDirectory))
    , _loadingQueue(DQQueue::createSerial("com.vornik.sendara.app-images", DQQueuePriorityLow))
{
}

std::shared_ptr<TKImage> QSAppImageManager::defaultAppIcon() const { return QSSendaraImageNamed("default_app_icon"); }

void QSAppImageManager::loadAppIconForIdentifier(const std::string& bundleIdentifier, Completion completion)
{
    // The identifier becomes a folder name: anything but a plain identifier is refused.
    if (!BSFileManager::isValidApplicationID(bundleIdentifier)) {
        deliver(std::move(completion), defaultAppIcon(), false, true,
            BSError::withDescription(
                errorDomain, iconMissingError, "Not an application identifier: " + bundleIdentifier));
        return;
    }
    // The "app:" and "url:" prefixes keep the two kinds of key apart in the one cache.
    _load("app:" + bundleIdentifier, _registryDirectory / bundleIdentifier / "icon.png", std::move(completion));
}

void QSAppImageManager::loadAppImageAtURL(const BSURL& url, Completion completion)
{
    if (!url.isFileURL()) {
        deliver(std::move(completion), defaultAppIcon(), false, true,
            BSError::withDescription(
                errorDomain, iconMissingError, "Only local images can be loaded: " + url.absoluteString()));
        return;
    }
    _load("url:" + url.absoluteString(), url.path(), std::move(completion));
}

void QSAppImageManager::_load(const std::string& cacheKey, const std::filesystem::path& path, Completion completion)
{
    {
        std::lock_guard lock(_mutex);
        const auto found = _cache.find(cacheKey);
        if (found != _cache.end()) {
            deliver(std::move(completion), found->second, true, false, nullptr);
            return;
        }
    }
    // A queued load does not keep the manager alive. If the manager is gone when the block runs,
    // the block ends without reading the file or calling the completion. weak_from_this needs the
    // manager to be owned by a shared_ptr.
    const std::weak_ptr<QSAppImageManager> weakManager = weak_from_this();
    _loadingQueue->async([weakManager, cacheKey, path, completion = std::move(completion)]() mutable {
        auto manager = weakManager.lock();
        if (!manager) {
            return;
        }
        auto image = TKImage::imageWithContentsOfFile(path);
        // Failures are not cached, so a later request tries the file again.
        if (!image) {
            deliver(std::move(completion), manager->defaultAppIcon(), false, true,
                BSError::withDescription(errorDomain, iconMissingError, "No icon at " + path.string()));
            return;
        }
        {
            std::lock_guard lock(manager->_mutex);
            // Two requests made before the first load finishes both read the file. emplace then
            // keeps the image stored first, while the second caller still receives its own copy.
            manager->_cache.emplace(cacheKey, image);
        }
        deliver(std::move(completion), std::move(image), false, false, nullptr);
    });
}
