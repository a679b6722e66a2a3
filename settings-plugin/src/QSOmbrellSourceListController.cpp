/*
 * Lists the sources that asked for health access and registers the plug-in's screens. The first
 * build of the rows returns the footer alone and starts the query; the answer is filtered, moved
 * to the main queue and stored, and the rows are built again from it. Each row carries its source
 * and the class name of the screen it opens, which must be among the names registered here.
 */
#include "QSOmbrellSourceListController.h"

#include "BSBundle.h"
#include "BSLog.h"
#include "DQQueue.h"
#include "QSApplicationRegistry.h"
#include "QSHealthStore.h"
#include "QSOmbrellSourceDetailController.h"
#include "SGViewController.h"

namespace {

const BSLog& QSLogLegacy()
{
    static const BSLog log("com.vornik.health", "Legacy");
    return log;
}

} // namespace

std::string QSOmbrellLocalizedString(const std::string& key)
{
    // Finds nothing until QSOmbrellRegisterScreens has registered the bundle; a missing bundle or
    // key gives an empty string.
    auto bundle = BSBundle::bundleWithName("Ombrell");
    if (!bundle) return std::string();
    return bundle->stringForKey(key, "Localizable").value_or(std::string());
}

std::vector<SGSpecifierRef> QSOmbrellSourceListController::specifiers()
{
    if (!_specifiers.empty()) return _specifiers;
    std::vector<SGSpecifierRef> rows;
    auto footer = SGSpecifier::emptyGroupSpecifier();
    footer->setProperty(QSOmbrellLocalizedString("SOURCES_LIST_FOOTER"), SGFooterTextGroupKey);
    rows.push_back(footer);
    // Unset means no answer yet, while an empty list is an answer and starts no second query.
    if (_authorizationSources) {
        for (const auto& source : *_authorizationSources) rows.push_back(_specifierForSource(source));
    } else {
        _loadAuthorizationSources();
    }
    _specifiers = rows;
    return _specifiers;
}

SGSpecifierRef QSOmbrellSourceListController::_specifierForSource(const QSSource& source) const
{
    std::string detail = "QSOmbrellSourceDetailController";
    // Devices skip the lookup; an app whose bundle is gone gets the deleted page.
    if (source._isApplication() && !QSApplicationBundleLocation(source.bundleIdentifier()))
        detail = "QSOmbrellAppDeletedDetailController";
    auto row
        = SGSpecifier::preferenceSpecifierNamed(source.name(), nullptr, nullptr, nullptr, detail, SGLinkCell, nullptr);
    row->setProperty(source, "QSSource");
    row->setProperty(source.bundleIdentifier(), SGLazyIconAppID);
    row->setProperty(true, SGLazyIconLoading);
    return row;
}

void QSOmbrellSourceListController::_loadAuthorizationSources()
{
    // One load for the life of the screen: later builds while it runs return the cache.
    if (_loading || !(_available ? _available() : QSHealthStore::isHealthDataAvailable())) return;
    // Set before the query starts and left set after an error, so a failure is not retried.
    _loading = true;
    auto store = _storeFactory ? _storeFactory() : std::make_shared<QSHealthStore>();
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    // The completion holds the store until it has run.
    store->allSourcesWithCompletion([weakSelf, store](const std::vector<QSSource>& sources, const BSErrorRef& error) {
        if (error) {
            QSLogLegacy().error("*** Privacy sources not returned, %@", error);
            return;
        }
        auto shown = QSHealthStore::qs_sourcesForAuthorizationWithSources(sources);
        DQQueue::main()->async([weakSelf, shown = std::move(shown)] {
            auto self = std::static_pointer_cast<QSOmbrellSourceListController>(weakSelf.lock());
            // The screen may have closed while the query ran.
            if (!self) return;
            self->setAuthorizationSources(shown);
            // Without this, specifiers() would hand back the footer-only rows cached earlier.
            self->_specifiers.clear();
            self->reloadSpecifiers();
        });
    });
}

void QSOmbrellRegisterScreens(const std::filesystem::path& bundlePath)
{
    BSBundle::registerBundle("Ombrell", bundlePath);
    SGRegisterControllerClass(
        "QSOmbrellSourceListController", [] { return std::make_shared<QSOmbrellSourceListController>(); });
    SGRegisterControllerClass(
        "QSOmbrellSourceDetailController", [] { return std::make_shared<QSOmbrellSourceDetailController>(); });
    SGRegisterControllerClass(
        "QSOmbrellAppDeletedDetailController", [] { return std::make_shared<QSOmbrellAppDeletedDetailController>(); });
}
