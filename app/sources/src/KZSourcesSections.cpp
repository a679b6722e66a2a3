// The two sections of the sources tab and the uninstalled apps list.
#include "BSStringCompare.h"
#include "DQQueue.h"
#include "KZAppSourcesListTableViewSection.h"
#include "KZAuthorizationSettingsViewController.h"
#include "KZControllerManager.h"
#include "KZDeviceSourcesListTableViewSection.h"
#include "KZShellBundle.h"
#include "KZShellLog.h"
#include "KZSourceIcons.h"
#include "KZSourceMessageViewController.h"
#include "KZSourceStoredDataViewController.h"
#include "KZUninstalledAppSourcesViewController.h"
#include "QSAdditions.h"
#include "QSAppImageManager.h"
#include "QSApplicationRegistry.h"
#include "QSCharacteristics.h"
#include "QSDeviceIngestSettingsViewController.h"
#include "QSHealthServicesManager.h"
#include "QSHealthStore.h"
#include "QSSourceIngestSettingsViewController.h"
#include "SVMotion.h"
#include "TKColor.h"
#include "TKNavigationController.h"

#include <algorithm>

namespace {

// Builds the two lists of a sources tab, one of apps and one of devices, and the screen listing
// sources whose apps are not installed. Each list asks the health store for its sources, filters
// them in the callback, then moves to the main queue to store the result and reload the table or,
// when no uninstalled source remains, leave the screen. Row methods read only that stored result,
// and selecting a row pushes a detail screen chosen by the kind of source. Callbacks can outlive
// their owner, so they hold a weak reference and check it on the main queue before touching any
// state.
constexpr char KZAppCellIdentifier[] = "KZAppSourcesListTableViewSectionCell";
constexpr char KZNoSourcesCellIdentifier[] = "KZSourcesListTableViewSectionNoSources";
constexpr char KZUninstalledCellIdentifier[] = "KZSourcesListTableViewSectionUninstalledSources";
constexpr char KZDeviceCellIdentifier[] = "KZSourcesListTableViewSectionSource";

// The placeholder row shared by the app and device sections. Text and colour are set only when the
// cell is created, because cells under this reuse identifier never show anything else. The font is
// left to the caller.
TKTableViewCellRef noneCell(TKTableView& tableView)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(KZNoSourcesCellIdentifier);
    if (!cell) {
        cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, KZNoSourcesCellIdentifier);
        cell->setSelectionStyle(TKTableViewCellSelectionStyleNone);
        cell->textLabel()->setText(KZLocalizedString("NONE"));
        cell->textLabel()->setTextColor(TKColor::lightGrayColor());
    }
    return cell;
}

// Applied each time a row is requested rather than once at creation, so a reused cell gets the
// font that is current at that moment.
void setBodyFont(const TKTableViewCellRef& cell)
{
    cell->textLabel()->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody));
}

// Returns false for names that compare equal in either direction, which the sort needs from a
// strict ordering.
bool localizedCaseInsensitiveLess(const std::string& a, const std::string& b)
{
    return BSLocalizedCaseInsensitiveCompare(a, b) < 0;
}

} // namespace

// --- KZAppSourcesListTableViewSection ---

void KZAppSourcesListTableViewSection::viewWillAppear(bool) { _reloadSources(); }

// The last authorization screen opened from this section stays referenced after it is pushed, so
// it can be refreshed here along with the list. The pointer is null until a first such screen has
// been opened.
void KZAppSourcesListTableViewSection::applicationWillEnterForeground()
{
    _reloadSources();
    if (_settingsViewController) _settingsViewController->reloadAuthorizationSettings();
}

std::optional<std::string> KZAppSourcesListTableViewSection::titleForHeader()
{
    return KZLocalizedString("APPS_LIST_HEADER");
}
std::optional<std::string> KZAppSourcesListTableViewSection::titleForFooter()
{
    return KZLocalizedString("APPS_LIST_EXPLANATION");
}

void KZAppSourcesListTableViewSection::_reloadSources()
{
    auto manager = delegate()->controllerManager();
    if (!manager) return;
    // The callback captures a raw this, so the weak token is what tells whether the section still
    // exists. It has to be tested before any member is used, and the test sits inside the main
    // queue block because time passes between the fetch finishing and that block running.
    std::weak_ptr<bool> alive = _alive;
    manager->healthStore()->allSourcesWithCompletion(
        [this, alive](const std::vector<QSSource>& sources, const BSErrorRef& error) {
            // Returning here leaves the stored list and the table as they were, so a failed fetch
            // does not empty the section.
            if (error) {
                QSLogLegacy().error("Sources not returned, %@", error->description());
                return;
            }
            auto forAuthorization = QSHealthStore::qs_sourcesForAuthorizationWithSources(sources);
            DQQueue::main()->async([this, alive, forAuthorization] {
                if (alive.lock()) setSources(forAuthorization);
            });
        });
}

// Splits the sources into rows and a flag. Uninstalled ones are not kept, since one row stands for
// all of them and the screen behind it runs its own fetch. With sources A, B and C where only B is
// missing from the device, the stored list is A, C and the flag is true, giving three rows.
void KZAppSourcesListTableViewSection::setSources(const std::vector<QSSource>& sources)
{
    _uninstalledSourcesExist = false;
    std::vector<QSSource> installed;
    for (const auto& source : sources) {
        if (QSApplicationIsInstalled(source.bundleIdentifier())) {
            installed.push_back(source);
        } else {
            _uninstalledSourcesExist = true;
        }
    }
    _installedSources = std::move(installed);
    delegate()->reloadTable();
}

// Returns null for the row just past the installed apps, which is how the callers recognise the
// uninstalled or placeholder row. The pointer refers into the stored vector and is invalid once
// setSources replaces it.
const QSSource* KZAppSourcesListTableViewSection::_sourceForRow(uint64_t row) const
{
    return row < _installedSources.size() ? &_installedSources[row] : nullptr;
}

uint64_t KZAppSourcesListTableViewSection::numberOfRows()
{
    // With no installed apps there is still exactly one row: the uninstalled link if the flag is
    // set, otherwise the placeholder. Two installed apps give 2 rows, or 3 with the flag set.
    // cellForRow has to make the same distinction.
    if (_installedSources.empty()) return 1;
    return _installedSources.size() + (_uninstalledSourcesExist ? 1 : 0);
}

TKTableViewCellRef KZAppSourcesListTableViewSection::cellForRow(uint64_t row, TKTableView& tableView)
{
    TKTableViewCellRef cell;
    if (const QSSource* source = _sourceForRow(row)) {
        auto appCell = std::dynamic_pointer_cast<KZAppSourcesListTableViewSectionCell>(
            tableView.dequeueReusableCellWithIdentifier(KZAppCellIdentifier));
        if (!appCell) {
            appCell = std::make_shared<KZAppSourcesListTableViewSectionCell>(
                TKTableViewCellStyleDefault, KZAppCellIdentifier);
            appCell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
        }
        // The source must be on the cell before the icon is requested, because the callback
        // compares the cell's current source with the identifier it asked for.
        appCell->setSource(*source);
        appCell->textLabel()->setText(source->name());
        const std::string identifier = source->bundleIdentifier();
        // The cell may be reused for another app before the icon arrives. If it was requested for
        // app A and the cell now shows app B, the identifiers differ and A's icon is dropped. The
        // weak reference keeps a pending request from holding on to a discarded cell.
        std::weak_ptr<KZAppSourcesListTableViewSectionCell> weakCell = appCell;
        QSAppImageManager::sharedImageManager()->loadAppIconForIdentifier(identifier,
            [weakCell, identifier](const std::shared_ptr<TKImage>& image, bool, bool, const BSErrorRef& error) {
                auto cell = weakCell.lock();
                // A failed request keeps what the row shows (the placeholder) instead of clearing it.
                if (!cell || error || !image || cell->source().bundleIdentifier() != identifier) return;
                cell->imageView()->setImage(image);
                cell->setNeedsLayout();
            });
        if (!appCell->imageView()->image())
            appCell->imageView()->setImage(QSAppImageManager::sharedImageManager()->defaultAppIcon());
        cell = appCell;
    } else if (_installedSources.empty() && !_uninstalledSourcesExist) {
        cell = noneCell(tableView);
    } else {
        cell = tableView.dequeueReusableCellWithIdentifier(KZUninstalledCellIdentifier);
        if (!cell) {
            cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, KZUninstalledCellIdentifier);
            cell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
            cell->textLabel()->setText(KZLocalizedString("UNINSTALLED_APPS"));
        }
    }
    setBodyFont(cell);
    return cell;
}

void KZAppSourcesListTableViewSection::didSelectRow(
    uint64_t row, const TKTableViewCellRef& cell, SelectionCompletion completion)
{
    auto manager = delegate()->controllerManager();
    // This row is recognised by the cell's reuse identifier, not by its index. The branch returns
    // early so that the completion runs once, with its own arguments, and not again at the end of
    // the method.
    if (cell && cell->reuseIdentifier() == KZUninstalledCellIdentifier) {
        auto list = std::make_shared<KZUninstalledAppSourcesViewController>();
        list->setControllerManager(manager);
        delegate()->pushViewController(list);
        if (completion) completion(false, false);
        return;
    }
    if (const QSSource* source = _sourceForRow(row)) {
        // The bundle is looked up only for application sources. A source that is not an
        // application and an application whose bundle cannot be located both end up with no value
        // and get the message screen. The bundle is needed because the two usage descriptions are
        // read from it.
        auto bundle = source->_isApplication() ? QSApplicationBundleLocation(source->bundleIdentifier()) : std::nullopt;
        if (bundle) {
            _settingsViewController
                = std::make_shared<KZAuthorizationSettingsViewController>(manager, TKTableViewStylePlain);
            _settingsViewController->setSource(*source);
            _settingsViewController->setShareDescription(
                QSApplicationBundleInfoString(*bundle, "QSHealthShareUsageDescription"));
            _settingsViewController->setUpdateDescription(
                QSApplicationBundleInfoString(*bundle, "QSHealthUpdateUsageDescription"));
            delegate()->pushViewController(_settingsViewController);
        } else {
            delegate()->pushViewController(std::make_shared<KZSourceMessageViewController>(1));
        }
    }
    if (completion) completion(true, false);
}

// --- KZSource ---

KZSource::KZSource(std::optional<QSSource> source, std::optional<QSDevice> device)
    : _source(std::move(source))
    , _device(std::move(device))
{
    // The source's name wins when there is one. Otherwise the first value present among device
    // name, model and manufacturer is used, so a device with no name but the model "M1" is listed
    // as "M1". With none of them the name is empty.
    if (_source) {
        _name = _source->name();
    } else if (_device) {
        _name = _device->name().value_or(_device->model().value_or(_device->manufacturer().value_or("")));
    }
}

// --- KZDeviceSourcesListTableViewSection ---

void KZDeviceSourcesListTableViewSection::setUpWithTableViewController(KZTableViewController& controller)
{
    _reloadSources();
    KZTableViewSection::setUpWithTableViewController(controller);
}

void KZDeviceSourcesListTableViewSection::applicationWillEnterForeground() { _reloadSources(); }

std::optional<std::string> KZDeviceSourcesListTableViewSection::titleForHeader()
{
    return KZLocalizedString("DEVICES_LIST_HEADER");
}

// Runs two independent fetches, one for sources and one for paired Bluetooth devices, which may
// finish in either order. Each passes its own new half together with the stored other half to
// setSources, so the list is rebuilt twice and the later result does not discard the earlier one.
// The stored half is read on the main queue, where it is also written.
void KZDeviceSourcesListTableViewSection::_reloadSources()
{
    auto manager = delegate()->controllerManager();
    if (!manager) return;
    auto store = manager->healthStore();
    std::weak_ptr<bool> alive = _alive;
    store->allSourcesWithCompletion([this, alive](const std::vector<QSSource>& sources, const BSErrorRef& error) {
        if (error) {
            QSLogLegacy().error("Sources for devices not returned, %@", error->description());
            return;
        }
        auto devices = QSHealthStore::qs_sourcesForDevicesWithSources(sources);
        DQQueue::main()->async([this, alive, devices] {
            if (alive.lock()) setSources(devices, _devices);
        });
    });
    // The store is captured as well because the device lookup is a second request, issued from
    // inside this callback. The identifiers go through a set so that repeated pairings ask for a
    // device once.
    store->healthServicesManager()->healthServicePairingsWithHandler(
        [this, alive, store](
            const std::optional<std::vector<QSHealthServicePairing>>& pairings, const BSErrorRef& error) {
            if (!pairings) {
                QSLogLegacy().error("BTLE services not returned, %@", error ? error->description() : "");
                return;
            }
            std::set<std::string> identifiers;
            for (const auto& pairing : *pairings) {
                if (pairing.type == 0) identifiers.insert(pairing.identifier.UUIDString());
            }
            if (identifiers.empty()) return;
            store->_fetchDevicesMatchingProperty(QSDevicePropertyKeyLocalIdentifier,
                std::vector<std::string>(identifiers.begin(), identifiers.end()),
                [this, alive](const std::vector<QSDevice>& devices, const BSErrorRef&) {
                    DQQueue::main()->async([this, alive, devices] {
                        if (alive.lock()) setSources(_sources, devices);
                    });
                });
        });
}

void KZDeviceSourcesListTableViewSection::setSources(
    const std::vector<QSSource>& sources, const std::vector<QSDevice>& devices)
{
    // One argument may be a reference to the very member assigned here, as when only the devices
    // have changed. Copying leaves it intact for the loops below; moving out of the members would
    // not.
    _sources = sources;
    _devices = devices;
    _identifiers.clear();
    std::vector<KZSource> rows;
    // Sources are added first so that they take precedence: a device whose local identifier equals
    // a source's bundle identifier is skipped. Sources X and Y with devices Y and Z give the rows
    // X, Y and Z, where Y is the source. Devices with a repeated identifier are also reduced to
    // the first.
    for (const auto& source : sources) {
        rows.emplace_back(source, std::nullopt);
        _identifiers.insert(source.bundleIdentifier());
    }
    for (const auto& device : devices) {
        const std::string identifier = device.localIdentifier().value_or("");
        if (_identifiers.contains(identifier)) continue;
        rows.emplace_back(std::nullopt, device);
        _identifiers.insert(identifier);
    }
    // The sort is stable, so entries with equal names keep their insertion order, sources ahead of
    // devices.
    std::stable_sort(rows.begin(), rows.end(),
        [](const KZSource& a, const KZSource& b) { return localizedCaseInsensitiveLess(a.name(), b.name()); });
    _list = std::move(rows);
    delegate()->reloadTable();
}

// Only the source for the local device can be refused, and only when step counting is unavailable.
// Rows without a source, meaning Bluetooth devices, are selectable. Both the row's appearance and
// willSelectRow use this answer, so they agree.
bool KZDeviceSourcesListTableViewSection::_isSourceSelectable(const std::optional<QSSource>& source)
{
    if (!source || !source->_isLocalDevice()) return true;
    return SVStepCountingIsAvailable();
}

TKTableViewCellRef KZDeviceSourcesListTableViewSection::cellForRow(uint64_t row, TKTableView& tableView)
{
    if (_list.empty()) {
        auto cell = noneCell(tableView);
        setBodyFont(cell);
        return cell;
    }
    auto cell = tableView.dequeueReusableCellWithIdentifier(KZDeviceCellIdentifier);
    if (!cell) cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, KZDeviceCellIdentifier);
    // The index is clamped to the last entry, so with three entries a request for row 5 shows
    // entry 2 instead of reading past the end. The list is known not to be empty here.
    const KZSource& entry = _list[std::min<size_t>(row, _list.size() - 1)];
    const bool selectable = _isSourceSelectable(entry.source());
    // Both outcomes are written explicitly, because a reused cell may still carry the style and
    // arrow of a row with the opposite answer.
    cell->setSelectionStyle(selectable ? TKTableViewCellSelectionStyleDefault : TKTableViewCellSelectionStyleNone);
    cell->setAccessoryType(selectable ? TKTableViewCellAccessoryDisclosureIndicator : TKTableViewCellAccessoryNone);
    cell->imageView()->setImage(entry.device() ? KZBluetoothSharingImage() : KZImageForSource(entry.source()));
    cell->textLabel()->setText(entry.name());
    setBodyFont(cell);
    return cell;
}

std::optional<int64_t> KZDeviceSourcesListTableViewSection::willSelectRow(int64_t row)
{
    // The range checks must come before the list is indexed. An empty list still shows its
    // placeholder row, and returning no value keeps that row from being selected.
    if (_list.empty() || row < 0 || row >= int64_t(_list.size()) || !_isSourceSelectable(_list[row].source()))
        return std::nullopt;
    return row;
}

void KZDeviceSourcesListTableViewSection::didSelectRow(
    uint64_t row, const TKTableViewCellRef&, SelectionCompletion completion)
{
    auto manager = delegate()->controllerManager();
    if (row < _list.size() && manager) {
        const KZSource& entry = _list[row];
        // Watch and local device sources open a stored data screen, with the watch test deciding
        // if both hold. Other sources and plain devices open their own ingest settings screens.
        // Selectability is not tested again here; willSelectRow is expected to have turned such
        // rows away.
        if (entry.source() && (entry.source()->_isVornikWatch() || entry.source()->_isLocalDevice())) {
            std::shared_ptr<KZSourceStoredDataViewController> screen;
            if (entry.source()->_isVornikWatch()) {
                screen = std::make_shared<KZWatchStoredDataViewController>(TKTableViewStyleGrouped);
            } else {
                screen = std::make_shared<KZLocalDeviceStoredDataViewController>(TKTableViewStyleGrouped);
            }
            screen->setSource(*entry.source());
            screen->setControllerManager(manager);
            delegate()->pushViewController(screen);
        } else if (entry.source()) {
            delegate()->pushViewController(std::make_shared<QSSourceIngestSettingsViewController>(
                manager->healthStore(), manager->dataUnitController(), *entry.source()));
        } else if (entry.device()) {
            delegate()->pushViewController(std::make_shared<QSDeviceIngestSettingsViewController>(
                manager->healthStore(), manager->dataUnitController(), *entry.device()));
        }
    }
    if (completion) completion(true, false);
}

// --- KZUninstalledAppSourcesViewController ---

void KZUninstalledAppSourcesViewCell::setSource(const QSSource& source)
{
    // The name is compared in addition to the source itself, so a source that counts as equal but
    // carries a new name still updates the label.
    if (source == _source && source.name() == _source.name()) return;
    _source = source;
    setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
    textLabel()->setText(source.name());
}

KZUninstalledAppSourcesViewController::KZUninstalledAppSourcesViewController()
    : QSTableViewController(TKTableViewStyleGrouped)
{
    setTitle(KZLocalizedString("UNINSTALLED_APPS"));
}

void KZUninstalledAppSourcesViewController::viewWillAppear(bool animated)
{
    QSTableViewController::viewWillAppear(animated);
    _reloadSources();
}

// Uses the same installed test as the app section, with the opposite outcome, and is given sources
// that went through the same authorization filter. Changing one side alone would make a source
// appear in both places or in neither.
std::vector<QSSource> KZUninstalledAppSourcesViewController::_uninstalledSourcesFromSources(
    const std::vector<QSSource>& sources)
{
    std::vector<QSSource> result;
    for (const auto& source : sources) {
        if (!QSApplicationIsInstalled(source.bundleIdentifier())) result.push_back(source);
    }
    return result;
}

void KZUninstalledAppSourcesViewController::_reloadSources()
{
    if (!_controllerManager) return;
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _controllerManager->healthStore()->allSourcesWithCompletion(
        [weakSelf](const std::vector<QSSource>& sources, const BSErrorRef& error) {
            if (error) {
                QSLogLegacy().error("Sources not returned, %@", error->description());
                return;
            }
            auto uninstalled
                = _uninstalledSourcesFromSources(QSHealthStore::qs_sourcesForAuthorizationWithSources(sources));
            DQQueue::main()->async([weakSelf, uninstalled] {
                // Locking an expired reference yields null, and the cast passes that null on, so
                // the check below covers a screen that has already gone away.
                auto self = std::static_pointer_cast<KZUninstalledAppSourcesViewController>(weakSelf.lock());
                if (!self) return;
                self->_uninstalledSources = uninstalled;
                if (!uninstalled.empty()) {
                    // An empty result closes the screen instead of showing an empty table. The pop
                    // happens only while this screen is on top, since otherwise it would remove
                    // whatever was pushed over it.
                    self->tableView()->reloadData();
                } else if (auto navigation = self->navigationController();
                           navigation && navigation->topViewController() == self) {
                    navigation->popViewControllerAnimated(true);
                }
            });
        });
}

int64_t KZUninstalledAppSourcesViewController::numberOfRowsInSection(TKTableView&, int64_t)
{
    return int64_t(_uninstalledSources.size());
}

TKTableViewCellRef KZUninstalledAppSourcesViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<KZUninstalledAppSourcesViewCell>(
        tableView.dequeueReusableCellWithIdentifier("KZUninstalledAppSourcesViewCell"));
    if (!cell)
        cell = std::make_shared<KZUninstalledAppSourcesViewCell>(
            TKTableViewCellStyleDefault, "KZUninstalledAppSourcesViewCell");
    // The stored list can become empty without a table reload while another screen covers this
    // one, so a requested row may no longer exist. The cell is then returned without a new source
    // or an icon request.
    if (indexPath.row >= int64_t(_uninstalledSources.size())) return cell;
    cell->setSource(_uninstalledSources[indexPath.row]);
    const std::string identifier = cell->source().bundleIdentifier();
    std::weak_ptr<KZUninstalledAppSourcesViewCell> weakCell = cell;
    QSAppImageManager::sharedImageManager()->loadAppIconForIdentifier(
        identifier, [weakCell, identifier](const std::shared_ptr<TKImage>& image, bool, bool, const BSErrorRef& error) {
            auto shown = weakCell.lock();
            if (shown && !error && image && shown->source().bundleIdentifier() == identifier)
                shown->imageView()->setImage(image);
        });
    return cell;
}

void KZUninstalledAppSourcesViewController::didSelectRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<KZUninstalledAppSourcesViewCell>(tableView.cellForRowAtIndexPath(indexPath));
    if (!cell) return;
    auto storedData = std::make_shared<KZSourceStoredDataViewController>();
    // The source is taken from the tapped cell and not looked up by index, so the screen that
    // opens matches what the row displays even if the stored list has since changed.
    storedData->setSource(cell->source());
    storedData->setControllerManager(_controllerManager);
    if (auto navigation = navigationController()) navigation->pushViewController(storedData, true);
}
