/*
 * Loads, shows and edits the sources and access rights of one data type. Three requests run side
 * by side, are joined on the main queue and reach the screen through _applyLoadedData, which
 * rebuilds the lists in a fixed order. Taps and switches change the local record at once, and
 * _writeStatus puts the old status back if the store refuses. Changes of order collect during
 * editing and are saved in one write when it ends. Callbacks hold the screen weakly, so a late
 * answer neither keeps it alive nor touches it once it is gone.
 */
#include "KZDataUnitDataSourcesTableViewController.h"

#include "BSNotificationCenter.h"
#include "BSStringCompare.h"
#include "BSStringWithFormat.h"
#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZDataProviderOrderController.h"
#include "KZDataProviderTableViewCell.h"
#include "KZShellBundle.h"
#include "KZShellLog.h"
#include "KZSourceIcons.h"
#include "KZSourcesSupport.h"
#include "KZSpinnerTableViewCell.h"
#include "QSAdditions.h"
#include "QSErrorTableViewCell.h"
#include "QSHealthStore.h"
#include "QSSourceQuery.h"
#include "QSTitledIconView.h"
#include "TKAlertController.h"
#include "TKApplication.h"
#include "TKBarButtonItem.h"
#include "TKColor.h"
#include "TKNavigationItem.h"

#include <algorithm>

namespace {

bool contains(const std::vector<QSSource>& list, const QSSource& source)
{
    return std::find(list.begin(), list.end(), source) != list.end();
}

// Works byte by byte. The lambda takes unsigned char because toupper is undefined for negative
// values, which bytes above 127 could be as plain char.
std::string uppercased(const std::string& text)
{
    std::string result = text;
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return result;
}

} // namespace

// The manager must not be null, as its health store is fetched here. The initialiser reads the
// member, because the parameter of almost the same name has already been moved from.
KZDataUnitDataSourcesTableViewController::KZDataUnitDataSourcesTableViewController(QSDataUnitRef dataUnit,
    QSDataCategoryRef dataCategory, std::shared_ptr<KZDataProviderOrderController> dataProviderOrderController,
    std::shared_ptr<KZControllerManager> controllerManager)
    : QSTableViewController(TKTableViewStyleGrouped)
    , _dataCategory(std::move(dataCategory))
    , _dataUnit(std::move(dataUnit))
    , _controllerManager(std::move(controllerManager))
    , _healthStore(_controllerManager->healthStore())
    , _dataProviderOrderController(std::move(dataProviderOrderController))
{
    setTitle(KZLocalizedString("SHARE_DATA_TITLE"));
}

KZDataUnitDataSourcesTableViewController::~KZDataUnitDataSourcesTableViewController()
{
    // Zero means that viewDidLoad never ran, so there is no observer to remove.
    if (_activeObserver) BSNotificationCenter::defaultCenter().removeObserver(_activeObserver);
}

void KZDataUnitDataSourcesTableViewController::viewDidLoad()
{
    QSTableViewController::viewDidLoad();
    tableView()->setEstimatedRowHeight(44);
    // Editing taps are what switch a source on or off in didSelectRowAtIndexPath, so rows must
    // stay selectable while editing.
    tableView()->setAllowsSelectionDuringEditing(true);
    _headerView = QSTitledIconView::create(_dataUnit->displayName(), _dataUnit->shareIcon());
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    // Access may have been changed elsewhere while the application was in the background, so the
    // lists are loaded again when it becomes active.
    _activeObserver = BSNotificationCenter::defaultCenter().addWeakObserver(weakSelf,
        TKApplicationDidBecomeActiveNotification, nullptr, DQQueue::main(), [weakSelf](const BSNotification&) {
            if (auto self = std::static_pointer_cast<KZDataUnitDataSourcesTableViewController>(weakSelf.lock()))
                self->applicationDidBecomeActive();
        });
}

void KZDataUnitDataSourcesTableViewController::viewWillAppear(bool animated)
{
    QSTableViewController::viewWillAppear(animated);
    // The table may have no width yet, in which case the view's own frame supplies one; fitting
    // the header to width 0 would give it a useless size.
    const TKFloat width
        = tableView()->bounds().size.width > 0 ? tableView()->bounds().size.width : view()->frame().size.width;
    const TKSize fitted = _headerView->sizeThatFits({width, 0});
    // The header gets its frame before it is handed to the table, and again on each appearance,
    // because the width may have changed in between.
    _headerView->setFrame({{0, 0}, fitted});
    tableView()->setTableHeaderView(_headerView);
    _gatherDataAndRefreshUI();
}

void KZDataUnitDataSourcesTableViewController::applicationDidBecomeActive() { _gatherDataAndRefreshUI(); }

// Calls the completion once, on the main queue, after the last of the three answers. Failed
// requests count too: they are logged or treated as empty, and the others are still shown. Each
// request must call done exactly once; a missing call would leave the spinner in place, and an
// extra one would complete too early.
void KZDataUnitDataSourcesTableViewController::_loadDataWithCompletion(std::function<void(LoadedData data)> completion)
{
    struct Join {
        LoadedData data;
        int pending = 3;
    };
    auto join = std::make_shared<Join>();
    // Each answer comes to the main queue first, so the join needs no lock.
    auto done = [join, completion] {
        // Counts 3 down to 2 and 1, returning each time, and goes on at 0.
        if (--join->pending > 0) return;
        // Runs after the join because it needs both the records and the query's writers. An app
        // that asked to write but has stored nothing is added here: with writers A and B, and
        // records of B and C that both asked for sharing, the result is A, B, C.
        for (const auto& [source, record] : join->data.records) {
            if (record.requestedReading()) join->data.readers.push_back(source);
            if (record.requestedSharing() && !contains(join->data.writers, source))
                join->data.writers.push_back(source);
        }
        completion(std::move(join->data));
    };
    _dataProviderOrderController->getOrderedDataProviderSourcesForDataType(_dataUnit->sampleType(),
        [join, done](const std::optional<std::vector<QSSource>>& sources, const QSObjectTypeRef&) {
            // A missing order becomes an empty one, so the join still completes and the sources
            // simply follow in the order in which they were found.
            auto order = sources.value_or(std::vector<QSSource>{});
            DQQueue::main()->async([join, done, order] {
                join->data.order.insert(join->data.order.end(), order.begin(), order.end());
                done();
            });
        });
    auto query = std::make_shared<QSSourceQuery>(_dataUnit->recordSampleType(), nullptr,
        [join, done](
            const std::shared_ptr<QSSourceQuery>&, const std::vector<QSSource>& sources, const BSErrorRef& error) {
            // An error is just logged; whatever sources came with it are used, and done() is still
            // reached.
            if (error) QSLogTellavore().error("Error fetching source query: %{public}@", error->description());
            DQQueue::main()->async([join, done, sources] {
                join->data.writers.insert(join->data.writers.end(), sources.begin(), sources.end());
                done();
            });
        });
    _healthStore->executeQuery(query);
    _healthStore->allAuthorizationRecordsForType(_dataUnit->objectType(),
        [join, done](const QSHealthStore::AuthorizationRecordsBySource& records, const BSErrorRef& error) {
            if (error) QSLogTellavore().error("Error fetching authorization records: %{public}@", error->description());
            DQQueue::main()->async([join, done, records] {
                for (const auto& [source, record] : records)
                    join->data.records.emplace(source, KZAuthorizationRecord(record));
                done();
            });
        });
}

void KZDataUnitDataSourcesTableViewController::_gatherDataAndRefreshUI()
{
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _loadDataWithCompletion([weakSelf](LoadedData data) {
        if (auto self = std::static_pointer_cast<KZDataUnitDataSourcesTableViewController>(weakSelf.lock()))
            self->_applyLoadedData(std::move(data));
    });
}

// Takes over one finished load. The same path serves the first load, which replaces the spinners,
// and later ones, which may arrive while the person is editing.
void KZDataUnitDataSourcesTableViewController::_applyLoadedData(LoadedData data)
{
    // Returning before _isLoaded is set keeps the spinner state intact; the next viewWillAppear
    // starts a new load.
    if (!tableView()->window()) {
        QSLogTellavore().log("KZDataUnitDataSourcesTableViewController has been removed, not updating UI");
        return;
    }
    // Remembered before the flag changes, because it tells whether the table still shows its
    // spinner rows.
    const bool wasLoaded = _isLoaded;
    _isLoaded = true;
    // The order and the records go in first: the next call consults the records to decide which
    // sources stay, and the sorting needs the records, the order and the updated source list.
    _dataProviderSourcesOrdered = data.order;
    _authorizationRecordsBySource = data.records;
    _updateDataProviderSourcesFromArray(data.writers);
    _sortDataProviderSources();
    _updateSharingSourcesFromArray(data.readers);
    // Checked after sorting, when the ordered list also contains sources that the stored order did
    // not mention.
    if (_dataUnit->disallowsSourceReordering() || _dataProviderSourcesOrdered.empty()) {
        navigationItem()->setRightBarButtonItem(nullptr);
    } else {
        std::weak_ptr<TKViewController> weakSelf = weak_from_this();
        // The handler reads _editing when it is tapped, not when the button is made, so it toggles
        // the state of that moment.
        navigationItem()->setRightBarButtonItem(
            std::make_shared<TKBarButtonItem>(_editing ? TKBarButtonSystemItemDone : TKBarButtonSystemItemEdit,
                [weakSelf](const std::shared_ptr<TKBarButtonItem>&) {
                    if (auto self = std::static_pointer_cast<KZDataUnitDataSourcesTableViewController>(weakSelf.lock()))
                        self->setEditing(!self->_editing, true);
                }));
    }
    _headerView->setDisplayName(_dataUnit->displayName());
    if (wasLoaded) {
        tableView()->reloadData();
    } else {
        // Each section has one spinner row so far. Row 0 is reloaded in place and the remainder
        // inserted: with three readers, row 0 changes and rows 1 and 2 are added. An empty section
        // counts one row, so nothing is inserted and the spinner turns into the "none" row.
        tableView()->performBatchUpdates([this] {
            for (int64_t section : {0, 1}) {
                tableView()->reloadRowsAtIndexPaths({TKIndexPath::forRow(0, section)}, TKTableViewRowAnimationFade);
                const int64_t rows = numberOfRowsInSection(*tableView(), section);
                const auto inserted = _createIndexPathsWithSection(section, 1, rows - 1);
                if (!inserted.empty()) tableView()->insertRowsAtIndexPaths(inserted, TKTableViewRowAnimationFade);
            }
        });
    }
    // Going through false makes the second call a real change when editing is on, so the rows just
    // loaded take on the editing state too.
    tableView()->setEditing(false, false);
    tableView()->setEditing(_editing, false);
}

// Merges instead of replacing, so known sources keep their relative order. With A, B, C held,
// writers B and D, and a record for C, A is dropped and the result is B, C, D.
void KZDataUnitDataSourcesTableViewController::_updateDataProviderSourcesFromArray(const std::vector<QSSource>& writers)
{
    std::erase_if(_dataProviderSources, [&](const QSSource& source) {
        return !contains(writers, source) && !_authorizationRecordsBySource.contains(source);
    });
    for (const auto& writer : writers) {
        if (!contains(_dataProviderSources, writer)) _dataProviderSources.push_back(writer);
    }
}

// Brings the ordered list in line with the known sources. Take the order C, X, A, C, the sources
// A, B, C, and C switched off: X is unknown and goes, the second C is dropped, B is appended, and
// C, A, B becomes A, B, C because enabled sources move to the front.
void KZDataUnitDataSourcesTableViewController::_sortDataProviderSources()
{
    std::erase_if(
        _dataProviderSourcesOrdered, [&](const QSSource& source) { return !contains(_dataProviderSources, source); });
    std::vector<QSSource> deduplicated;
    for (const auto& source : _dataProviderSourcesOrdered) {
        if (!contains(deduplicated, source)) deduplicated.push_back(source);
    }
    _dataProviderSourcesOrdered = std::move(deduplicated);
    for (const auto& source : _dataProviderSources) {
        if (!contains(_dataProviderSourcesOrdered, source)) _dataProviderSourcesOrdered.push_back(source);
    }
    // The stable form matters: it keeps the user's order within the enabled group and within the
    // disabled one.
    std::stable_partition(_dataProviderSourcesOrdered.begin(), _dataProviderSourcesOrdered.end(),
        [this](const QSSource& source) { return _sourceIsEnabled(source); });
}

// Adds new readers and removes none, so a row stays for as long as the screen lives. A reader
// whose record has since disappeared is shown switched off.
void KZDataUnitDataSourcesTableViewController::_updateSharingSourcesFromArray(const std::vector<QSSource>& readers)
{
    for (const auto& reader : readers) {
        if (!contains(_sharingSources, reader)) _sharingSources.push_back(reader);
    }
    std::stable_sort(_sharingSources.begin(), _sharingSources.end(),
        [](const QSSource& a, const QSSource& b) { return BSLocalizedCaseInsensitiveCompare(a.name(), b.name()) < 0; });
}

// A source without a record counts as status 0. One that needs no authorisation is enabled
// whatever its record says.
bool KZDataUnitDataSourcesTableViewController::_sourceIsEnabled(const QSSource& source) const
{
    auto found = _authorizationRecordsBySource.find(source);
    const int64_t status = found == _authorizationRecordsBySource.end() ? 0 : found->second.status();
    return QSAuthorizationStatusAllowsSharing(status) || !source._requiresAuthorization();
}

void KZDataUnitDataSourcesTableViewController::setEditing(bool editing, bool animated)
{
    _editing = editing;
    tableView()->setEditing(editing, animated);
    if (editing) {
        navigationItem()->setHidesBackButton(true, animated);
        // Copied before sorting, so an order changed by the sorting itself also counts as a change
        // and is saved at the end.
        _preEditSourcesOrdered = _dataProviderSourcesOrdered;
        _sortDataProviderSources();
    } else {
        navigationItem()->setHidesBackButton(false, animated);
        // Writes just a real change: A, B, C dragged to B, A, C is saved, but dragged there and
        // back it is not. The copy is reset afterwards because _updateOrderedSources still reads
        // it.
        if (_preEditSourcesOrdered && *_preEditSourcesOrdered != _dataProviderSourcesOrdered) _updateOrderedSources();
        _preEditSourcesOrdered.reset();
    }
    // Replaces a button that is there and adds none, so a data type that may not be reordered
    // stays without one.
    if (auto item = navigationItem()->rightBarButtonItem()) {
        std::weak_ptr<TKViewController> weakSelf = weak_from_this();
        navigationItem()->setRightBarButtonItem(
            std::make_shared<TKBarButtonItem>(editing ? TKBarButtonSystemItemDone : TKBarButtonSystemItemEdit,
                [weakSelf](const std::shared_ptr<TKBarButtonItem>&) {
                    if (auto self = std::static_pointer_cast<KZDataUnitDataSourcesTableViewController>(weakSelf.lock()))
                        self->setEditing(!self->_editing, true);
                }));
    }
    for (int64_t row = 0; row < int64_t(_sharingSources.size()); ++row) {
        // The cast gives null for a row that has no cell at the moment; such a row gets the same
        // alpha in cellForRowAtIndexPath when it is built.
        if (auto cell = std::dynamic_pointer_cast<QSSwitchTableViewCell>(
                tableView()->cellForRowAtIndexPath(TKIndexPath::forRow(row, 0)))) {
            cell->setContentAlpha(editing ? 0.6 : 1.0);
        }
    }
    tableView()->reloadData();
}

void KZDataUnitDataSourcesTableViewController::_updateOrderedSources()
{
    // The callback needs its own copy, since setEditing clears _preEditSourcesOrdered as soon as
    // this method returns.
    const auto previous = _preEditSourcesOrdered.value_or(std::vector<QSSource>{});
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _dataProviderOrderController->setOrderedDataProviderSources(
        _dataProviderSourcesOrdered, _dataUnit->objectType(), [weakSelf, previous](const BSErrorRef& error) {
            auto self = std::static_pointer_cast<KZDataUnitDataSourcesTableViewController>(weakSelf.lock());
            if (!error || !self) return;
            // The store kept its order: show that one again.
            self->_dataProviderSourcesOrdered = previous;
            // Sources or their status may have changed while the write was under way, so the
            // restored order is matched against the present ones again.
            self->_sortDataProviderSources();
            self->tableView()->reloadData();
            self->_showFailure("ORDER_SAVE_FAILED_TITLE", error);
        });
}

// Changes the writing half of the status and carries over the reading half. Reading survives only
// if the app asked for it and it is allowed now; a record that never asked yields false even if
// its status would allow it.
int64_t KZDataUnitDataSourcesTableViewController::_statusForWriting(bool writing, const KZAuthorizationRecord& record)
{
    const bool reading = record.requestedReading() && QSAuthorizationStatusAllowsReading(record.status());
    return QSInternalAuthorizationStatusMake(writing, reading);
}

// Expects the caller to have put the new status into the record already. Success therefore needs
// no further work, and failure has to undo the change.
void KZDataUnitDataSourcesTableViewController::_writeStatus(
    const QSSource& source, int64_t status, int64_t previousStatus)
{
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _healthStore->setAuthorizationStatuses({{_dataUnit->objectType()->code(), status}}, source.bundleIdentifier(),
        [weakSelf, source, status, previousStatus](bool success, const BSErrorRef& error) {
            // A success that comes with an error is handled as a failure.
            if (success && !error) return;
            QSLogLegacy().error("Error saving sharing state: %@", error ? error->description() : "");
            DQQueue::main()->async([weakSelf, source, status, previousStatus, error] {
                auto self = std::static_pointer_cast<KZDataUnitDataSourcesTableViewController>(weakSelf.lock());
                if (!self) return;
                // Put back what the store still holds, unless the person changed it again since.
                if (auto found = self->_authorizationRecordsBySource.find(source);
                    found != self->_authorizationRecordsBySource.end() && found->second.status() == status) {
                    found->second.setStatus(previousStatus);
                }
                // Whether a source is enabled depends on its status, so a restored status can move
                // its row to the other group.
                self->_sortDataProviderSources();
                self->tableView()->reloadData();
                self->_showFailure("SHARING_SAVE_FAILED_TITLE", error);
            });
        });
}

// Takes the key of the title, not the text. Without an error the alert has an empty message.
void KZDataUnitDataSourcesTableViewController::_showFailure(const std::string& titleKey, const BSErrorRef& error)
{
    auto alert = TKAlertController::alertControllerWithTitle(KZLocalizedString(titleKey),
        error ? error->localizedDescription() : std::string(), TKAlertControllerStyleAlert);
    alert->addAction(TKAlertAction::actionWithTitle(KZLocalizedString("OK"), TKAlertActionStyleDefault, nullptr));
    presentViewController(alert, true, nullptr);
}

// Handles a reading switch of section 0. The row is found from the cell's present position, so a
// cell that has left the table or lies outside the list is ignored.
void KZDataUnitDataSourcesTableViewController::switchCellValueChanged(QSSwitchTableViewCell& cell, bool value)
{
    auto indexPath = tableView()->indexPathForCell(cell);
    if (!indexPath || indexPath->section != 0 || indexPath->row >= int64_t(_sharingSources.size())) return;
    const QSSource reader = _sharingSources[indexPath->row];
    auto found = _authorizationRecordsBySource.find(reader);
    if (found == _authorizationRecordsBySource.end()) return;
    const int64_t previous = found->second.status();
    // Keeps the sharing half and replaces the reading half: an app that may write and is switched
    // off here goes from both rights to writing alone.
    const int64_t status = QSInternalAuthorizationStatusMake(QSAuthorizationStatusAllowsSharing(previous), value);
    // Must come before the write, whose failure path restores the old status only if the record
    // still holds the new one.
    found->second.setStatus(status);
    _writeStatus(reader, status, previous);
}

// Gives at least one row, for the spinner or for "none". _applyLoadedData relies on this when it
// reloads row 0 of both sections.
int64_t KZDataUnitDataSourcesTableViewController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    if (!_isLoaded) return 1;
    const size_t count = section == 0 ? _sharingSources.size() : _dataProviderSourcesOrdered.size();
    return std::max<int64_t>(int64_t(count), 1);
}

// A count of zero or less gives an empty list. Section 1 with start 1 and count 2 gives rows 1 and
// 2.
std::vector<TKIndexPath> KZDataUnitDataSourcesTableViewController::_createIndexPathsWithSection(
    int64_t section, int64_t startingRow, int64_t numIndices)
{
    std::vector<TKIndexPath> paths;
    for (int64_t row = startingRow; row < startingRow + numIndices; ++row)
        paths.push_back(TKIndexPath::forRow(row, section));
    return paths;
}

TKTableViewCellRef KZDataUnitDataSourcesTableViewController::_noneTableViewCell()
{
    auto cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "");
    cell->textLabel()->setText(KZLocalizedString("NONE"));
    cell->textLabel()->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody));
    cell->textLabel()->setTextColor(TKColor::lightGrayColor());
    cell->setSelectionStyle(TKTableViewCellSelectionStyleNone);
    return cell;
}

// The checks run from general to specific: not loaded, empty section, row out of range. The list
// is indexed only after these, so a row the table asks for after the list has shrunk gets an error
// cell.
TKTableViewCellRef KZDataUnitDataSourcesTableViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    if (!_isLoaded) return std::make_shared<KZSpinnerTableViewCell>();
    if (indexPath.section == 0) {
        if (_sharingSources.empty()) return _noneTableViewCell();
        if (indexPath.row >= int64_t(_sharingSources.size()))
            return std::make_shared<QSErrorTableViewCell>("KZDataUnitDataSourcesTableViewController");
        const QSSource& reader = _sharingSources[indexPath.row];
        auto cell = std::make_shared<QSSwitchTableViewCell>(TKTableViewCellStyleDefault, "sharing");
        // The delegate interface is a separate base class of this screen, so reaching it from the
        // shared pointer takes a dynamic cast.
        cell->setDelegate(std::dynamic_pointer_cast<QSSwitchTableViewCellDelegate>(shared_from_this()));
        cell->setDisplayText(reader.name());
        cell->setIconImage(KZImageForSource(reader));
        cell->setContentAlpha(_editing ? 0.6 : 1.0);
        auto found = _authorizationRecordsBySource.find(reader);
        // Shows the reading half of the status, whereas section 1 shows the sharing half. No
        // record means off.
        cell->setOn(
            found != _authorizationRecordsBySource.end() && QSAuthorizationStatusAllowsReading(found->second.status()));
        return cell;
    }
    if (indexPath.section == 1) {
        if (_dataProviderSourcesOrdered.empty()) return _noneTableViewCell();
        if (indexPath.row >= int64_t(_dataProviderSourcesOrdered.size()))
            return std::make_shared<QSErrorTableViewCell>("KZDataUnitDataSourcesTableViewController");
        auto cell = std::dynamic_pointer_cast<KZDataProviderTableViewCell>(
            tableView.dequeueReusableCellWithIdentifier("provider"));
        // Just what is the same for each provider row is set here. Whatever depends on the source
        // is set below, on reused cells too, or a row would keep the look of the one before.
        if (!cell) {
            cell = KZDataProviderTableViewCell::create(TKTableViewCellStyleSubtitle, "provider");
            cell->setShowsReorderControl(true);
            cell->setShouldIndentWhileEditing(false);
        }
        cell->setAccessoryType(_dataUnit->isActivitySummary() ? TKTableViewCellAccessoryNone
                                                              : TKTableViewCellAccessoryDisclosureIndicator);
        const QSSource& source = _dataProviderSourcesOrdered[indexPath.row];
        cell->setDisplayName(source.name());
        cell->setIconImage(KZImageForSource(source));
        cell->setActive(_sourceIsEnabled(source));
        return cell;
    }
    return std::make_shared<QSErrorTableViewCell>("KZDataUnitDataSourcesTableViewController");
}

std::optional<std::string> KZDataUnitDataSourcesTableViewController::titleForHeaderInSection(
    TKTableView&, int64_t section)
{
    if (section == 0)
        return uppercased(
            KZLocalizedString(_dataUnit->isDocument() ? "SHARE_DATA_HEADER_CCD" : "ALLOW_READ_ACCESS_HEADER"));
    return uppercased(KZLocalizedString("DATA_SOURCES_HEADER"));
}

std::optional<std::string> KZDataUnitDataSourcesTableViewController::titleForFooterInSection(
    TKTableView&, int64_t section)
{
    return BSStringWithFormat(
        KZLocalizedString(section == 0 ? "DATA_TYPE_SHARING_EXPLANATION" : "DATA_TYPE_PROVIDERS_EXPLANATION"),
        _dataUnit->embeddedDisplayName());
}

// Disabled sources may be edited as well, since a tap while editing is how they are switched on;
// canMoveRowAtIndexPath then limits dragging to the enabled ones.
bool KZDataUnitDataSourcesTableViewController::canEditRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath)
{
    return indexPath.section == 1 && !_dataProviderSourcesOrdered.empty() && !_dataUnit->disallowsSourceReordering();
}

bool KZDataUnitDataSourcesTableViewController::canMoveRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath)
{
    return indexPath.section == 1 && indexPath.row < int64_t(_dataProviderSourcesOrdered.size())
        && _sourceIsEnabled(_dataProviderSourcesOrdered[indexPath.row]);
}

// Lets a row land only where an enabled source is now, which keeps disabled sources at the end.
// With A and B enabled and C not, A may go to row 1, but row 2 sends it back to row 0.
TKIndexPath KZDataUnitDataSourcesTableViewController::targetIndexPathForMoveFromRowAtIndexPath(
    TKTableView&, const TKIndexPath& from, const TKIndexPath& proposed)
{
    if (proposed.section == 1 && proposed.row < int64_t(_dataProviderSourcesOrdered.size())
        && _sourceIsEnabled(_dataProviderSourcesOrdered[proposed.row])) {
        return proposed;
    }
    return from;
}

// Changes the local order alone; the store is written when editing ends.
void KZDataUnitDataSourcesTableViewController::moveRowAtIndexPath(
    TKTableView&, const TKIndexPath& from, const TKIndexPath& to)
{
    if (from.row >= int64_t(_dataProviderSourcesOrdered.size())
        || to.row >= int64_t(_dataProviderSourcesOrdered.size()))
        return;
    // A copy, because erase destroys the element. The target row counts positions after the
    // removal: moving row 0 to row 2 in A, B, C leaves B, C and then gives B, C, A.
    const QSSource moved = _dataProviderSourcesOrdered[from.row];
    _dataProviderSourcesOrdered.erase(_dataProviderSourcesOrdered.begin() + from.row);
    _dataProviderSourcesOrdered.insert(_dataProviderSourcesOrdered.begin() + to.row, moved);
}

bool KZDataUnitDataSourcesTableViewController::shouldHighlightRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath)
{
    return indexPath.section == 1 && !_dataProviderSourcesOrdered.empty() && !_dataUnit->isActivitySummary();
}

void KZDataUnitDataSourcesTableViewController::willDisplayCell(
    TKTableView&, const TKTableViewCellRef& cell, const TKIndexPath&)
{
    if (auto provider = std::dynamic_pointer_cast<KZDataProviderTableViewCell>(cell)) {
        // Starts the separator where the text does: an icon 29 wide with margins of 16 gives 29 +
        // 2 * 16 = 61.
        cell->setSeparatorInset({0, provider->iconSize().width + 2 * cell->layoutMargins().left, 0, 0});
    }
}

// Refuses reader rows, which are operated by their switch, and the "none" row, which has no
// source.
std::optional<TKIndexPath> KZDataUnitDataSourcesTableViewController::willSelectRowAtIndexPath(
    TKTableView&, const TKIndexPath& indexPath)
{
    if (indexPath.section != 1 || _dataProviderSourcesOrdered.empty()) return std::nullopt;
    return indexPath;
}

// One tap has two meanings: outside editing it opens the source's samples, and while editing it
// switches the source's writing on or off.
void KZDataUnitDataSourcesTableViewController::didSelectRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section != 1 || indexPath.row >= int64_t(_dataProviderSourcesOrdered.size())) return;
    const QSSource source = _dataProviderSourcesOrdered[indexPath.row];
    if (!_editing) {
        KZOpenSourceSamplesList(*this, _dataUnit, source, _controllerManager);
        return;
    }
    // Such a source is enabled whatever its status, so there is nothing to switch.
    if (!source._requiresAuthorization()) return;
    auto found = _authorizationRecordsBySource.find(source);
    if (found == _authorizationRecordsBySource.end()) {
        // Gives a source without a record an empty one, so that there is a status to change and,
        // if the write fails, to restore.
        found = _authorizationRecordsBySource.emplace(source, KZAuthorizationRecord(_QSAuthorizationRecord{})).first;
    }
    const int64_t previous = found->second.status();
    // Worked out before setStatus, because _sourceIsEnabled reads the same record and would
    // otherwise see the new status.
    const bool writing = !_sourceIsEnabled(source);
    const int64_t status = _statusForWriting(writing, found->second);
    found->second.setStatus(status);
    // Flips the visible cell and leaves the row in its place under the finger. The list is sorted
    // again at the next load, the next start of editing or a failed write.
    if (auto cell = std::dynamic_pointer_cast<KZDataProviderTableViewCell>(tableView.cellForRowAtIndexPath(indexPath)))
        cell->setActive(!cell->isActive());
    _writeStatus(source, status, previous);
}
