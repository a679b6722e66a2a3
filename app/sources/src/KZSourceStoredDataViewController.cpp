/*
 * Shows what a source has stored, grouped by category, and deletes it on request. Loading the view
 * starts a query for sample types; the answer returns to the main queue, is reduced to categories
 * with their data units, and the table is reloaded from that. Section counts, rows, cells and
 * headers all derive from the query flag, the saved categories and whether the source is
 * installed, so they have to change together. Two subclasses put a privacy row in a section of its
 * own at the top and translate section numbers before calling the base. Source and controller
 * manager must be set before the view loads.
 */
#include "KZSourceStoredDataViewController.h"

#include "BSNotificationCenter.h"
#include "BSStringWithFormat.h"
#include "BSURL.h"
#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZShellBundle.h"
#include "KZShellLog.h"
#include "KZSourcesSupport.h"
#include "KZSpinnerTableViewCell.h"
#include "QSAdditions.h"
#include "QSApplicationRegistry.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSQuery.h"
#include "QSSendaraFrameworkBundle.h"
#include "TKAlertController.h"
#include "TKApplication.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKLabel.h"
#include "TKNavigationController.h"
#include "_QSSampleTypeQuery.h"

#include <algorithm>

namespace {

// These identifiers do more than pool cells: didSelectRowAtIndexPath compares them to decide what
// a tap means. Each kind of row needs its own.
constexpr char KZDataUnitCellIdentifier[] = "KZSourceStoredDataTableViewCell";
constexpr char KZDeleteAllCellIdentifier[] = "KZSourceStoredDataTableViewDeleteAllCell";
constexpr char KZEmptyCellIdentifier[] = "KZSourceStoredDataTableViewEmptyCell";
constexpr char KZWaitingCellIdentifier[] = "KZSourceStoredDataTableViewWaitingCellIdentifier";

// None stands for a section outside the current layout; it has zero rows and no header.
enum class RowKind { Loading, NoData, DataUnit, DeleteAll, None };

} // namespace

// A null unit clears the label, so a recycled cell does not go on showing the name of its former
// unit.
void KZSourceStoredDataTableViewCell::setDataUnit(QSDataUnitRef dataUnit)
{
    _dataUnit = std::move(dataUnit);
    textLabel()->setText(_dataUnit ? _dataUnit->displayName() : std::string());
}

KZSourceStoredDataViewController::KZSourceStoredDataViewController(TKTableViewStyle style)
    : QSTableViewController(style)
{
}

KZSourceStoredDataViewController::~KZSourceStoredDataViewController()
{
    // The observer exists only once viewDidLoad has run, so a screen destroyed before that has
    // nothing to remove.
    if (_stringsObserver) BSNotificationCenter::defaultCenter().removeObserver(_stringsObserver);
}

// Created on first use and then kept, so the row height estimate and the cells work from the same
// font.
const std::shared_ptr<TKFont>& KZSourceStoredDataViewController::bodyFont()
{
    if (!_bodyFont) _bodyFont = qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody);
    return _bodyFont;
}

// False when no source is set. The result is not stored: the layout and the delete action each ask
// again when they need it.
bool KZSourceStoredDataViewController::sourceIsInstalled() const
{
    return _source && QSApplicationIsInstalled(_source->bundleIdentifier());
}

void KZSourceStoredDataViewController::viewDidLoad()
{
    QSTableViewController::viewDidLoad();
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    // The callback holds the screen weakly, so the registration does not keep it alive, and asks
    // for the main queue because it reloads the table. It is registered before the check for a
    // source, so it is in place even when no query is started.
    _stringsObserver = BSNotificationCenter::defaultCenter().addWeakObserver(weakSelf,
        QSDataUnitControllerDataUnitStringValuesChangedNotification, nullptr, DQQueue::main(),
        [weakSelf](const BSNotification&) {
            if (auto self = std::static_pointer_cast<KZSourceStoredDataViewController>(weakSelf.lock()))
                self->_dataUnitStringsChanged();
        });
    // Without both there is nothing to query; _queryReturned stays false and the table stays on
    // its loading row.
    if (!_source || !_controllerManager) return;
    setTitle(_source->name());
    // Scales a 44 point row by the font: a body font one and a half times the system size gives an
    // estimate of 66.
    tableView()->setEstimatedRowHeight(44 * bodyFont()->pointSize() / TKFont::systemFontSize());
    auto query = std::make_shared<_QSSampleTypeQuery>(QSQuery::predicateForObjectsFromSource(*_source),
        [weakSelf](const std::shared_ptr<_QSSampleTypeQuery>&, const std::vector<QSSampleTypeRef>& types,
            const BSErrorRef& error) {
            // The result is moved to the main queue because it changes the state the table reads.
            // Types and error are captured by value, since the references passed to the callback
            // may not outlive it.
            DQQueue::main()->async([weakSelf, types, error] {
                if (error) {
                    QSLogTellavore().error("_QSSampleTypeQuery failed with error: %@", error->description());
                    return;
                }
                if (auto self = std::static_pointer_cast<KZSourceStoredDataViewController>(weakSelf.lock()))
                    self->handleSamplesQueryResults(types);
            });
        });
    _controllerManager->healthStore()->executeQuery(query);
}

// Reloading runs setDataUnit again for the visible rows, and that is where the display names are
// read.
void KZSourceStoredDataViewController::_dataUnitStringsChanged() { tableView()->reloadData(); }

// The state is complete before reloadData, because the table's questions are answered from
// _queryReturned and _savedCategories.
void KZSourceStoredDataViewController::handleSamplesQueryResults(const std::vector<QSSampleTypeRef>& sampleTypes)
{
    _capturedSampleTypes = sampleTypes;
    _savedCategories = reduceCategoriesForCapturedSampleTypes(sampleTypes);
    // Set even for an empty result; this is what separates a source with no data from a query
    // still under way.
    _queryReturned = true;
    tableView()->reloadData();
}

// Walks the categories and their units in the controllers' order, so sections and rows do not
// follow the order of the query result. If the types are X and Y, and category A has units for X
// and Z while B has one for Z, the result is a single entry: A with its X unit.
std::vector<KZSourceStoredData> KZSourceStoredDataViewController::reduceCategoriesForCapturedSampleTypes(
    const std::vector<QSSampleTypeRef>& sampleTypes)
{
    std::vector<KZSourceStoredData> result;
    auto units = QSDataUnitController::sharedInstance();
    for (const auto& category : QSDataCategoryController::sharedInstance()->allDataCategories()) {
        for (const auto& unit : units->dataUnitsForCategoryIdentifier(category->categoryID())) {
            const auto type = unit->sampleType();
            // Units without a sample type, or whose type the source never wrote, are left out.
            if (!type || std::find(sampleTypes.begin(), sampleTypes.end(), type) == sampleTypes.end()) continue;
            auto entry = std::find_if(result.begin(), result.end(),
                [&](const KZSourceStoredData& data) { return data.category() == category; });
            // An entry is made only when its first matching unit turns up, so no saved category is
            // empty and no section lacks rows. The iterator is taken again after emplace_back,
            // which may move the vector's storage and invalidate the old one.
            if (entry == result.end()) {
                result.emplace_back(category);
                entry = result.end() - 1;
            }
            entry->dataUnits().push_back(unit);
        }
    }
    return result;
}

namespace {

// The one place that maps a section to its content, in the base class's own numbering; subclasses
// subtract their extra section first. With three categories, sections 0 to 2 are data units, 3 is
// the delete row and anything beyond is None.
RowKind rowKind(const KZSourceStoredDataViewController& screen, int64_t section)
{
    if (!screen.queryReturned()) return section == 0 ? RowKind::Loading : RowKind::None;
    const int64_t k = int64_t(screen.savedCategories().size());
    if (k == 0) {
        if (section == 0) return RowKind::NoData;
        // With nothing stored, the delete row is offered only if the source is not installed,
        // where the source entry itself may still be removed.
        return section == 1 && !screen.sourceIsInstalled() ? RowKind::DeleteAll : RowKind::None;
    }
    if (section < k) return RowKind::DataUnit;
    return section == k ? RowKind::DeleteAll : RowKind::None;
}

} // namespace

// Must agree with rowKind: one section while loading, one or two without data, otherwise the
// categories plus the delete section. Three categories give 4.
int64_t KZSourceStoredDataViewController::numberOfSectionsInTableView(TKTableView&)
{
    if (!_queryReturned) return 1;
    if (_savedCategories.empty()) return sourceIsInstalled() ? 1 : 2;
    return int64_t(_savedCategories.size()) + 1;
}

int64_t KZSourceStoredDataViewController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    switch (rowKind(*this, section)) {
    // Indexing is in range because rowKind answers DataUnit only for sections below the number of
    // categories.
    case RowKind::DataUnit: return int64_t(_savedCategories[section].dataUnits().size());
    case RowKind::None: return 0;
    default: return 1;
    }
}

TKTableViewCellRef KZSourceStoredDataViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    TKTableViewCellRef cell;
    switch (rowKind(*this, indexPath.section)) {
    case RowKind::Loading:
        cell = tableView.dequeueReusableCellWithIdentifier(KZWaitingCellIdentifier);
        if (!cell)
            cell = std::make_shared<KZSpinnerTableViewCell>(TKTableViewCellStyleDefault, KZWaitingCellIdentifier);
        // Returns past the shared font step at the end, as the spinner row has no text.
        return cell;
    case RowKind::NoData:
        cell = tableView.dequeueReusableCellWithIdentifier(KZEmptyCellIdentifier);
        if (!cell) {
            cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, KZEmptyCellIdentifier);
            cell->setSelectionStyle(TKTableViewCellSelectionStyleNone);
            cell->textLabel()->setText(QSSendaraLocalizedString("NO_DATA_FOUND"));
            cell->textLabel()->setTextColor(TKColor::lightGrayColor());
        }
        break;
    case RowKind::DataUnit: {
        // The cast yields null both when the pool is empty and when the cell has another class;
        // either way a new cell is made.
        auto unitCell = std::dynamic_pointer_cast<KZSourceStoredDataTableViewCell>(
            tableView.dequeueReusableCellWithIdentifier(KZDataUnitCellIdentifier));
        if (!unitCell) {
            unitCell = std::make_shared<KZSourceStoredDataTableViewCell>(
                TKTableViewCellStyleDefault, KZDataUnitCellIdentifier);
            unitCell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
        }
        const auto& units = _savedCategories[indexPath.section].dataUnits();
        // The row is checked against the vector before indexing, so a row past the end reads
        // nothing.
        if (indexPath.row < int64_t(units.size())) unitCell->setDataUnit(units[indexPath.row]);
        cell = unitCell;
        break;
    }
    case RowKind::DeleteAll:
        cell = tableView.dequeueReusableCellWithIdentifier(KZDeleteAllCellIdentifier);
        if (!cell) {
            cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, KZDeleteAllCellIdentifier);
            cell->textLabel()->setTextColor(view()->tintColor());
        }
        // Set on recycled cells too, unlike the colour, so the row shows the name of the current
        // source.
        cell->textLabel()->setText(BSStringWithFormat(
            QSSendaraLocalizedString("DELETE_ALL_DATA_FOR_SOURCE_%@"), _source ? _source->name() : ""));
        cell->textLabel()->setNumberOfLines(2);
        break;
    case RowKind::None: return std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "");
    }
    // Applied on each pass, so new and recycled text rows get the same font.
    cell->textLabel()->setFont(bodyFont());
    return cell;
}

std::optional<TKFloat> KZSourceStoredDataViewController::heightForRowAtIndexPath(TKTableView&, const TKIndexPath&)
{
    return TKTableViewAutomaticDimension;
}

std::optional<std::string> KZSourceStoredDataViewController::titleForHeaderInSection(TKTableView&, int64_t section)
{
    const RowKind kind = rowKind(*this, section);
    // A single space gives the loading section a header with no visible text, whereas nullopt
    // gives it no title.
    if (kind == RowKind::Loading) return std::string(" ");
    if (kind == RowKind::DataUnit) return _savedCategories[section].category()->displayName();
    return std::nullopt;
}

// Decides by the cell's reuse identifier and not by rowKind. That lets the subclasses pass the
// table's own index path without shifting it: the cell is looked up in the table, where the extra
// section counts. Spinner and no-data rows match neither identifier and do nothing.
void KZSourceStoredDataViewController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    auto cell = tableView.cellForRowAtIndexPath(indexPath);
    if (!cell) return;
    if (cell->reuseIdentifier() == KZDataUnitCellIdentifier) {
        // The static cast relies on cellForRowAtIndexPath creating only this cell class under the
        // data unit identifier; another class there would make it undefined behaviour.
        selectSourceStoredDataTableViewCell(static_cast<const KZSourceStoredDataTableViewCell&>(*cell));
    } else if (cell->reuseIdentifier() == KZDeleteAllCellIdentifier) {
        presentDeleteConfirmation();
        tableView.deselectRowAtIndexPath(indexPath, true);
    }
}

void KZSourceStoredDataViewController::selectSourceStoredDataTableViewCell(const KZSourceStoredDataTableViewCell& cell)
{
    if (!_source || !cell.dataUnit()) return;
    KZOpenSourceSamplesList(*this, cell.dataUnit(), *_source, _controllerManager);
}

void KZSourceStoredDataViewController::presentDeleteConfirmation()
{
    // While a deletion is running, a further tap on the row opens no second sheet.
    if (!_source || _deleting) return;
    auto sheet = TKAlertController::alertControllerWithTitle(
        BSStringWithFormat(QSSendaraLocalizedString("PERMENANTLY_DELETE_ALL_DATA_FROM_%@"), _source->name()), "",
        TKAlertControllerStyleActionSheet);
    // The action holds the screen weakly, so an open sheet does not keep it alive and a tap after
    // it has gone does nothing.
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    sheet->addAction(TKAlertAction::actionWithTitle(QSSendaraLocalizedString("PERMENANTLY_DELETE_ALL_DATA_DELETE"),
        TKAlertActionStyleDestructive, [weakSelf](const std::shared_ptr<TKAlertAction>&) {
            auto self = std::static_pointer_cast<KZSourceStoredDataViewController>(weakSelf.lock());
            if (!self) return;
            // Checked when the button is tapped, not when the sheet opens. For an installed app or
            // the local device only the samples are deleted; for any other source the source
            // itself is deleted.
            if (self->sourceIsInstalled() || self->_source->_isLocalDevice()) {
                self->deleteAllSourceData();
            } else {
                self->deleteSource();
            }
        }));
    sheet->addAction(TKAlertAction::actionWithTitle(
        QSSendaraLocalizedString("PERMENANTLY_DELETE_ALL_DATA_CANCEL"), TKAlertActionStyleCancel, nullptr));
    presentViewController(sheet, true, nullptr);
}

// Runs in steps: a type query, the deletion of those types, then finish, which returns to the main
// queue and calls _deletionFinished. A failure in the query skips the deletion and goes straight
// to finish.
void KZSourceStoredDataViewController::deleteAllSourceData()
{
    if (!_source || !_controllerManager) return;
    // Stays set until _deletionFinished clears it, so every path from here on has to end in
    // finish.
    _deleting = true;
    // Every type the source wrote, asked anew: samples of types no data unit shows, or saved
    // since the screen opened, go too.
    auto store = _controllerManager->healthStore();
    const std::string bundleIdentifier = _source->bundleIdentifier();
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    // Logs a failure first, on whichever queue it is called, so the message is written even if the
    // screen has gone. The screen's state is touched only after the hop to the main queue.
    auto finish = [weakSelf](bool success, const BSErrorRef& error) {
        if (!success)
            QSLogDefault().error(
                "%@ deleteAllSamplesWithTypes: %@", "deleteAllSourceData", error ? error->description() : "");
        DQQueue::main()->async([weakSelf, success, error] {
            if (auto self = std::static_pointer_cast<KZSourceStoredDataViewController>(weakSelf.lock()))
                self->_deletionFinished(success, error);
        });
    };
    // The callback captures the store and the identifier by value and never the screen, so the
    // deletion goes ahead even if the user leaves before the query answers.
    auto query = std::make_shared<_QSSampleTypeQuery>(QSQuery::predicateForObjectsFromSource(*_source),
        [store, bundleIdentifier, finish](const std::shared_ptr<_QSSampleTypeQuery>&,
            const std::vector<QSSampleTypeRef>& types, const BSErrorRef& error) {
            if (error) {
                finish(false, error);
                return;
            }
            // No types means there is nothing to delete. That counts as success, so the screen
            // closes as it would after a real deletion.
            if (types.empty()) {
                finish(true, nullptr);
                return;
            }
            store->deleteAllSamplesWithTypes(types, bundleIdentifier, 0, finish);
        });
    store->executeQuery(query);
}

// Removes the source by its bundle identifier in one call, with no type query beforehand. It is
// reached when the source is neither installed nor the local device.
void KZSourceStoredDataViewController::deleteSource()
{
    if (!_source || !_controllerManager) return;
    _deleting = true;
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    // A copy, so the callback can still describe the source in the log after the screen has been
    // destroyed.
    const QSSource source = *_source;
    _controllerManager->healthStore()->deleteSourceWithBundleIdentifier(
        source.bundleIdentifier(), [weakSelf, source](bool success, const BSErrorRef& error) {
            if (error || !success)
                QSLogDefault().error(
                    "Source %@ not deleted: %@", source.description(), error ? error->description() : "");
            DQQueue::main()->async([weakSelf, success, error] {
                // An error counts as failure even if success is true, matching the condition for
                // the log entry above.
                if (auto self = std::static_pointer_cast<KZSourceStoredDataViewController>(weakSelf.lock()))
                    self->_deletionFinished(success && !error, error);
            });
        });
}

// Both deletion paths end here, on the main queue. Success leaves the screen; failure keeps it
// open with an alert, whose message is empty if no error was supplied.
void KZSourceStoredDataViewController::_deletionFinished(bool success, const BSErrorRef& error)
{
    // Cleared before the outcome is looked at, so that after a failure the delete row can be used
    // again.
    _deleting = false;
    if (success) {
        if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
        return;
    }
    auto alert = TKAlertController::alertControllerWithTitle(KZLocalizedString("SOURCE_DELETE_FAILED_TITLE"),
        error ? error->localizedDescription() : std::string(), TKAlertControllerStyleAlert);
    alert->addAction(TKAlertAction::actionWithTitle(KZLocalizedString("OK"), TKAlertActionStyleDefault, nullptr));
    presentViewController(alert, true, nullptr);
}

// --- KZLocalDeviceStoredDataViewController ---

namespace {

constexpr char KZLocalDevicePrivacyCellIdentifier[] = "KZLocalDeviceStoredDataViewControllerCellIdentifier";
constexpr char KZWatchPrivacyCellIdentifier[] = "KZWatchStoredDataViewControllerPrivacyCellIdentifier";

// Shared by both subclasses, each with its own identifier. Text and tint are set once at creation,
// while the font is set on every pass as in the base class.
TKTableViewCellRef privacyCell(KZSourceStoredDataViewController& screen, TKTableView& tableView, const char* identifier)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, identifier);
        cell->textLabel()->setText(KZLocalizedString("PRIVACY_SETTINGS"));
        cell->textLabel()->setTextColor(screen.view()->tintColor());
    }
    cell->textLabel()->setFont(screen.bodyFont());
    return cell;
}

void openPrivacyPage(TKTableView& tableView, const TKIndexPath& indexPath, const char* url)
{
    // A string that does not parse opens nothing, but the row is still deselected below.
    if (auto parsed = BSURL::URLWithString(url))
        TKApplication::sharedApplication()->openURL(*parsed, BSValue::dictionary());
    if (auto cell = tableView.cellForRowAtIndexPath(indexPath)) cell->setSelected(false);
}

// Turns a table position into the base class's numbering: row 2 of section 3 becomes row 2 of
// section 2. Section 0 has to be handled before calling this, as it would become -1.
TKIndexPath shifted(const TKIndexPath& indexPath) { return TKIndexPath::forRow(indexPath.row, indexPath.section - 1); }

} // namespace

int64_t KZLocalDeviceStoredDataViewController::numberOfSectionsInTableView(TKTableView& tableView)
{
    // Here the privacy section is present from the start, even while the query is running: the
    // loading table has 1 + 1 = 2 sections.
    return KZSourceStoredDataViewController::numberOfSectionsInTableView(tableView) + 1;
}

int64_t KZLocalDeviceStoredDataViewController::numberOfRowsInSection(TKTableView& tableView, int64_t section)
{
    // Table section 1 is the base class's section 0, and so on upwards.
    return section == 0 ? 1 : KZSourceStoredDataViewController::numberOfRowsInSection(tableView, section - 1);
}

TKTableViewCellRef KZLocalDeviceStoredDataViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    if (indexPath.section == 0) return privacyCell(*this, tableView, KZLocalDevicePrivacyCellIdentifier);
    return KZSourceStoredDataViewController::cellForRowAtIndexPath(tableView, shifted(indexPath));
}

std::optional<TKFloat> KZLocalDeviceStoredDataViewController::heightForHeaderInSection(TKTableView&, int64_t section)
{
    // Zero leaves no header space above the privacy row; nullopt sets no height of its own for the
    // other sections.
    if (section == 0) return TKFloat(0);
    return std::nullopt;
}

std::optional<std::string> KZLocalDeviceStoredDataViewController::titleForHeaderInSection(
    TKTableView& tableView, int64_t section)
{
    if (section == 0) return std::nullopt;
    return KZSourceStoredDataViewController::titleForHeaderInSection(tableView, section - 1);
}

void KZLocalDeviceStoredDataViewController::didSelectRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    if (indexPath.section == 0) {
        openPrivacyPage(tableView, indexPath, "prefs:root=Privacy");
        return;
    }
    // The path is passed unshifted on purpose: the base looks the cell up in the table by it, and
    // a shifted path would find a row one section too high.
    KZSourceStoredDataViewController::didSelectRowAtIndexPath(tableView, indexPath);
}

// --- KZWatchStoredDataViewController ---

void KZWatchStoredDataViewController::viewWillAppear(bool animated)
{
    KZSourceStoredDataViewController::viewWillAppear(animated);
    // Asked on each appearance, not just on loading, so a watch paired while the screen was
    // covered is noticed on return.
    updateTableHeaderViewForUnpairedWatch();
}

void KZWatchStoredDataViewController::updateTableHeaderViewForUnpairedWatch()
{
    if (!controllerManager()) return;
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    controllerManager()->healthStore()->currentlyPairedWatchIdentifiersWithCompletion(
        [weakSelf](const std::vector<std::string>& identifiers, const BSErrorRef&) {
            // The answer changes the table, so it is moved to the main queue with its own copy of
            // the identifiers.
            DQQueue::main()->async([weakSelf, identifiers] {
                if (auto self = std::static_pointer_cast<KZWatchStoredDataViewController>(weakSelf.lock()))
                    self->handlePairedWatchIdentifiers(identifiers);
            });
        });
}

// A watch counts as paired when its source's bundle identifier is among those reported; without a
// source it counts as unpaired. Unpaired shows a message above the table, paired replaces that
// with the privacy section.
void KZWatchStoredDataViewController::handlePairedWatchIdentifiers(const std::vector<std::string>& identifiers)
{
    const bool paired = source()
        && std::find(identifiers.begin(), identifiers.end(), source()->bundleIdentifier()) != identifiers.end();
    if (!paired) {
        addUnpairedWatchHeaderView();
        return;
    }
    // viewWillAppear brings this answer more than once. The section may be inserted only the first
    // time, since a second insert would not match the section count, which rises by just one.
    if (_watchPaired) return;
    // The flag must change before the insert, because the table asks for its section count again
    // during the update and expects one more than before, such as 4 after 3.
    _watchPaired = true;
    tableView()->setTableHeaderView(nullptr);
    tableView()->performBatchUpdates([this] { tableView()->insertSections({0}, TKTableViewRowAnimationTop); });
}

// Lays out a label with 40 points on either side and 30 above. For a width of 320 the label is 240
// wide at x 40, and a fitted height of 48 makes the container 78 high.
void KZWatchStoredDataViewController::addUnpairedWatchHeaderView()
{
    auto label = std::make_shared<TKLabel>();
    label->setFont(TKFont::systemFontOfSize(20));
    label->setTextColor(TKColor::colorWithWhite(0.5, 0.6));
    label->setNumberOfLines(0);
    label->setTextAlignment(TKTextAlignmentCenter);
    label->setText(KZLocalizedString(qs_deviceClassLocalizedStringForKey("SOURCES_WATCH_UNPAIRED")));
    const TKFloat width = view()->frame().size.width;
    const TKSize fitted = label->sizeThatFits({width - 80, 0});
    auto container = std::make_shared<TKView>();
    container->setFrame({{0, 0}, {width, 30 + fitted.height}});
    label->setFrame({{40, 30}, {width - 80, fitted.height}});
    container->addSubview(label);
    // Handed over only after its frame is set, because the table takes the header's height from
    // that frame.
    tableView()->setTableHeaderView(container);
}

int64_t KZWatchStoredDataViewController::numberOfSectionsInTableView(TKTableView& tableView)
{
    // The extra section counts only once the watch is known to be paired. The overrides below test
    // the same flag, so the numbering moves in all of them at once.
    return KZSourceStoredDataViewController::numberOfSectionsInTableView(tableView) + (_watchPaired ? 1 : 0);
}

int64_t KZWatchStoredDataViewController::numberOfRowsInSection(TKTableView& tableView, int64_t section)
{
    if (!_watchPaired) return KZSourceStoredDataViewController::numberOfRowsInSection(tableView, section);
    return section == 0 ? 1 : KZSourceStoredDataViewController::numberOfRowsInSection(tableView, section - 1);
}

TKTableViewCellRef KZWatchStoredDataViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    // Until pairing is confirmed, table and base numbering are the same and the path needs no
    // shift.
    if (!_watchPaired) return KZSourceStoredDataViewController::cellForRowAtIndexPath(tableView, indexPath);
    if (indexPath.section == 0) return privacyCell(*this, tableView, KZWatchPrivacyCellIdentifier);
    return KZSourceStoredDataViewController::cellForRowAtIndexPath(tableView, shifted(indexPath));
}

std::optional<std::string> KZWatchStoredDataViewController::titleForHeaderInSection(
    TKTableView& tableView, int64_t section)
{
    if (!_watchPaired) return KZSourceStoredDataViewController::titleForHeaderInSection(tableView, section);
    if (section == 0) return std::nullopt;
    return KZSourceStoredDataViewController::titleForHeaderInSection(tableView, section - 1);
}

void KZWatchStoredDataViewController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    // Both conditions are needed: before pairing, section 0 belongs to the base class and may hold
    // data units.
    if (_watchPaired && indexPath.section == 0) {
        openPrivacyPage(tableView, indexPath, "pendry:root=PRIVACY_ID");
        return;
    }
    // Unshifted even when paired, as the base finds the tapped cell by its position in the table.
    KZSourceStoredDataViewController::didSelectRowAtIndexPath(tableView, indexPath);
}
