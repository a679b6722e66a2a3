#pragma once

#include "QSSource.h"
#include "SGListController.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSHealthStore;

// The plug-in's first screen: every app and device that asked for health data, one row each,
// under a group whose footer explains the list. A row opens the source's access screen, or the
// app-deleted screen for an app that is no longer installed.
class QSOmbrellSourceListController : public SGListController {
public:
    [[nodiscard]] const std::optional<std::vector<QSSource>>& authorizationSources() const
    {
        return _authorizationSources;
    }
    void setAuthorizationSources(std::optional<std::vector<QSSource>> sources)
    {
        _authorizationSources = std::move(sources);
    }

    std::vector<SGSpecifierRef> specifiers() override;
    [[nodiscard]] SGSpecifierRef _specifierForSource(const QSSource& source) const;
    void _loadAuthorizationSources();

    // The store the load asks (tests); a new store on the health profile when none is set.
    void _setHealthStoreFactory(std::function<std::shared_ptr<QSHealthStore>()> factory)
    {
        _storeFactory = std::move(factory);
    }
    // Whether the device has a health store (tests); the store's own answer when none is set.
    void _setHealthDataAvailable(std::function<bool()> available) { _available = std::move(available); }

private:
    std::optional<std::vector<QSSource>> _authorizationSources;
    bool _loading = false;
    std::function<std::shared_ptr<QSHealthStore>()> _storeFactory;
    std::function<bool()> _available;
};

// Registers the plug-in's screens and its string table (the bundle folder holds "Localizable.json").
void QSOmbrellRegisterScreens(const std::filesystem::path& bundlePath);
