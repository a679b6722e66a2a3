#pragma once

#include "BSError.h"
#include "BSURL.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class DQQueue;
class TKImage;

// Application icons. An installed application's icon comes from the platform's application
// registry: "<registry>/<bundle identifier>/icon.png", the registry being $ZOVIDA_APPLICATION_REGISTRY
// or "<data home>/zovida/applications". Icons are read off the main queue, kept for the
// process, and handed back on the main queue.
class QSAppImageManager final : public std::enable_shared_from_this<QSAppImageManager> {
public:
    // (image, the image came from the cache, the image is the placeholder, error)
    using Completion = std::function<void(
        const std::shared_ptr<TKImage>& image, bool fromCache, bool isPlaceholder, const BSErrorRef& error)>;

    [[nodiscard]] static std::shared_ptr<QSAppImageManager> sharedImageManager();
    explicit QSAppImageManager(std::filesystem::path registryDirectory);

    // The placeholder icon of the framework ("default_app_icon").
    [[nodiscard]] std::shared_ptr<TKImage> defaultAppIcon() const;
    // An unknown or uninstalled application, or a malformed identifier, gets the placeholder
    // and an error.
    void loadAppIconForIdentifier(const std::string& bundleIdentifier, Completion completion);
    // Images of local files (file URLs); other schemes answer an error.
    void loadAppImageAtURL(const BSURL& url, Completion completion);

    [[nodiscard]] const std::filesystem::path& registryDirectory() const { return _registryDirectory; }

private:
    void _load(const std::string& cacheKey, const std::filesystem::path& path, Completion completion);

    std::filesystem::path _registryDirectory;
    std::shared_ptr<DQQueue> _loadingQueue;
    mutable std::mutex _mutex;
    std::map<std::string, std::shared_ptr<TKImage>> _cache;
};
