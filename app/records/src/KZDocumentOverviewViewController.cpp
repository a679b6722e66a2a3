/*
 * Shows the overview of one clinical-document data unit as a table: a few documents, a row for the
 * full list, a row for data access, an optional section of suggested apps and a description.
 * create() subscribes to store data, lays out the sections and fills the rows; viewDidLoad then
 * starts the provider, whose updates return on the main queue and rebuild the rows. The table
 * callbacks translate positions through _sectionTypes and _reportRowTypes, so those lists must
 * change before the table view is told. The total beside the full-list row comes from a separate
 * count query.
 */
#include "KZDocumentOverviewViewController.h"

#include "BSNoDestructor.h"
#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZDataListScreens.h"
#include "KZDataProviders.h"
#include "KZDataUnitDataSourcesTableViewController.h"
#include "KZDocumentListDataProvider.h"
#include "KZRecordsSupport.h"
#include "KZStoreDataProvider.h"
#include "OBProfileConnection.h"
#include "QSAdditions.h"
#include "QSDataCategory.h"
#include "QSFormatting.h"
#include "QSHealthStore.h"
#include "QSUIFunctions.h"
#include "TKFont.h"
#include "TKLabel.h"
#include "TKNavigationController.h"
#include "TKTableView.h"
#include "_QSSampleCountQuery.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr int64_t KZMaximumDocumentRows = 3;

// The maker and the height estimate that belongs to it are process-wide, and are changed together
// under one mutex.
struct KZDescriptionCellMakerTable {
    std::mutex mutex;
    KZDocumentOverviewDescriptionCellMaker maker;
    double minimumHeight = 44;
};

KZDescriptionCellMakerTable& descriptionCellMaker()
{
    // Built on first use. C++ makes that initialisation thread-safe, so the mutex has only the
    // contents to guard.
    static BSNoDestructor<KZDescriptionCellMakerTable> table;
    return *table;
}

} // namespace

// Takes effect for description cells and estimates asked for from now on; screens already showing
// are not reloaded.
void KZSetDocumentOverviewDescriptionCellMaker(KZDocumentOverviewDescriptionCellMaker maker, double minimumHeight)
{
    auto& table = descriptionCellMaker();
    std::lock_guard lock(table.mutex);
    table.maker = std::move(maker);
    table.minimumHeight = minimumHeight;
}

std::shared_ptr<KZDocumentOverviewViewController> KZDocumentOverviewViewController::create(
    const std::vector<QSDataUnitRef>& dataUnits, std::shared_ptr<KZControllerManager> controllerManager,
    const std::string& title, const QSDataCategoryRef& category)
{
    auto controller
        = std::make_shared<KZDocumentOverviewViewController>(dataUnits, std::move(controllerManager), title, category);
    // What answers later finds the screen through weak references, which need the owner first.
    controller->_startRecommendedAppsEngine();
    // Needed even though _handleAppSectionVisibility installs sections itself: when the engine
    // made no app cell, nothing has filled _sectionTypes yet.
    controller->_installSections();
    controller->_reloadAllData();
    return controller;
}

// Only the first data unit is used, and the category is ignored; _pushAccessViewController looks
// the category up again by its identifier.
KZDocumentOverviewViewController::KZDocumentOverviewViewController(const std::vector<QSDataUnitRef>& dataUnits,
    std::shared_ptr<KZControllerManager> controllerManager, const std::string& title, const QSDataCategoryRef&)
    : QSTableViewController(TKTableViewStyleGrouped)
    , _dataUnit(dataUnits.empty() ? nullptr : dataUnits.front())
    , _controllerManager(std::move(controllerManager))
{
    // Stops an empty list or a null first unit here, because later methods dereference _dataUnit
    // without a test.
    if (!_dataUnit) throw std::invalid_argument("KZDocumentOverviewViewController needs a data unit");
    setTitle(title);
    _dataProvider = std::make_shared<KZDocumentListDataProvider>(_dataUnit, _controllerManager);
}

KZDocumentOverviewViewController::~KZDocumentOverviewViewController()
{
    // The tokens come from both _startRecommendedAppsEngine and viewDidLoad.
    for (auto token : _observers) BSNotificationCenter::defaultCenter().removeObserver(token);
    // The update controller holds the provider until it stops.
    if (_collecting) _dataProvider->dataListViewControllerShouldStopCollectingData(nullptr);
}

std::shared_ptr<TKFont> KZDocumentOverviewViewController::bodyFont()
{
    // Kept until _contentSizeCategoryDidChange clears it, so the rows of one reload share a font.
    if (!_bodyFont) _bodyFont = qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody);
    return _bodyFont;
}

void KZDocumentOverviewViewController::viewDidLoad()
{
    QSTableViewController::viewDidLoad();
    // A strong capture would keep the screen alive for as long as the provider holds the handler,
    // and the destructor that stops the collecting would not run.
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    // Tells the destructor that there is something to stop; a screen whose view never loaded has
    // started nothing.
    _collecting = true;
    // Null stands for the list view controller, here and in the matching stop call, because this
    // screen is not one.
    _dataProvider->shouldStartCollectingDataWithUpdateHandler(nullptr, [weakSelf] {
        // Whatever queue the update comes on, the row model and the table are touched on the main
        // queue.
        DQQueue::main()->async([weakSelf] {
            if (auto self = std::static_pointer_cast<KZDocumentOverviewViewController>(weakSelf.lock()))
                self->_reloadAllData();
        });
    });
    // The access row dequeues by index path and uses the result untested, so its identifier has to
    // be registered. The show-all row makes its own cell when none can be reused.
    tableView()->registerClass<TKTableViewCell>("accessDataIdentifier");
    auto self = std::static_pointer_cast<KZDocumentOverviewViewController>(shared_from_this());
    _observers.push_back(BSNotificationCenter::defaultCenter().addObserver(self,
        &KZDocumentOverviewViewController::_contentSizeCategoryDidChange, TKContentSizeCategoryDidChangeNotification,
        nullptr, DQQueue::main()));
}

void KZDocumentOverviewViewController::applyChangeActivity(const BSValue&) { }

// The screen itself remains the responder, whatever the activity holds.
KZUserActivityResponderRef KZDocumentOverviewViewController::applyTransitionActivity(const BSValue&)
{
    return std::static_pointer_cast<KZDocumentOverviewViewController>(shared_from_this());
}

void KZDocumentOverviewViewController::_installSections()
{
    // The description comes last, so its index depends on the app cell: 2 when that cell exists, 1
    // when it does not.
    _sectionTypes = {SectionTypeReports};
    if (_recommendedAppsCell) _sectionTypes.push_back(SectionTypeSuggestedApps);
    _sectionTypes.push_back(SectionTypeDescription);
}

// Rebuilds the report rows from the provider's current contents and asks the store for a new total
// each time.
void KZDocumentOverviewViewController::_reloadAllData()
{
    const auto documents = static_cast<int64_t>(_dataProvider->numberOfObjectsForSection(nullptr, 0));
    // Five documents give three document rows plus the two fixed ones, five in all; one document
    // gives three rows and none gives two.
    _reportRowTypes.assign(static_cast<size_t>(std::min(documents, KZMaximumDocumentRows)), ReportRowTypeDocument);
    _reportRowTypes.push_back(ReportRowTypeShowAll);
    _reportRowTypes.push_back(ReportRowTypeAccess);
    // The answer comes later, so the reload below still shows the previous total.
    _recomputeTotalReportCount();
    if (isViewLoaded()) tableView()->reloadData();
}

void KZDocumentOverviewViewController::_recomputeTotalReportCount()
{
    // Counted by the store: no document is read for it.
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    // Without a predicate the whole document type is counted, so the total may exceed what the
    // provider has loaded so far.
    auto query = std::make_shared<_QSSampleCountQuery>(KZCDADocumentType(), nullptr,
        [weakSelf](const std::shared_ptr<_QSSampleCountQuery>&, int64_t count, const BSErrorRef& error) {
            DQQueue::main()->async([weakSelf, count, error] {
                auto self = std::static_pointer_cast<KZDocumentOverviewViewController>(weakSelf.lock());
                if (!self) return;
                // Goes up for every answer that finds the screen alive, failed ones included.
                ++self->_counts;
                if (error) {
                    // Zero makes the show-all row leave its number out.
                    self->_totalReportCount = 0;
                    return;
                }
                self->_totalReportCount = count;
                // Only the table is reloaded. Calling _reloadAllData here would start another
                // count, whose answer would start the next, without end.
                if (self->isViewLoaded()) self->tableView()->reloadData();
            });
        });
    _controllerManager->healthStore()->executeQuery(query);
}

void KZDocumentOverviewViewController::_startRecommendedAppsEngine()
{
    _recommendedAppsCell = nullptr;
    auto self = std::static_pointer_cast<KZDocumentOverviewViewController>(shared_from_this());
    auto& center = BSNotificationCenter::defaultCenter();
    // Both observers are in place before the download is requested, so an answer that comes
    // quickly is not missed.
    _observers.push_back(center.addObserver(self, &KZDocumentOverviewViewController::_ferrantDataNotification,
        KZStoreDataProviderFerrantDataIsAvailable, nullptr, DQQueue::main()));
    _observers.push_back(center.addObserver(self, &KZDocumentOverviewViewController::_storeDataNotification,
        KZStoreDataProviderReceivedStoreData, nullptr, DQQueue::main()));
    if (const auto& store = _controllerManager->storeDataProvider())
        store->downloadStoreDataForQSDataUnitIfNecessary(*_dataUnit);
    // Data that is already local needs no notification to bring the section up.
    if (_shouldShowAppsRow()) _handleAppSectionVisibility();
}

// The section needs a store data provider, local store data for this unit and permission to
// install apps on the device; lacking one of them hides it.
bool KZDocumentOverviewViewController::_shouldShowAppsRow() const
{
    const auto& store = _controllerManager->storeDataProvider();
    if (!store || !store->hasLocalStoreDataForQSDataUnit(*_dataUnit)) return false;
    return OBProfileConnection::sharedConnection().isOnDeviceAppInstallationAllowed();
}

// Compares what should show with what does and acts only on a difference, so repeated
// notifications neither insert the section twice nor reload its items.
void KZDocumentOverviewViewController::_handleAppSectionVisibility()
{
    const bool due = _shouldShowAppsRow();
    if (_recommendedAppsCell && !due) {
        _recommendedAppsCell = nullptr;
        // The section list shrinks first, so that numberOfSectionsInTableView already answers two
        // instead of three when the table is told of the deletion.
        _installSections();
        // The type's value doubles as the section index, so it has to agree with the place
        // _installSections gives the app section, directly after the reports.
        if (isViewLoaded()) tableView()->deleteSections({SectionTypeSuggestedApps}, TKTableViewRowAnimationNone);
    } else if (!_recommendedAppsCell && due) {
        _recommendedAppsCell = KZAppSwooshTableViewCell::createWithDataUnit(_dataUnit, "recommendedAppsIdentifier");
        _recommendedAppsCell->setDelegate(
            std::static_pointer_cast<KZDocumentOverviewViewController>(shared_from_this()));
        // The records may arrive after the section has been taken away; the weak reference then
        // lets them drop.
        std::weak_ptr<KZAppSwooshTableViewCell> weakCell = _recommendedAppsCell;
        // The provider needs no null test here, because _shouldShowAppsRow has just returned true
        // and does so only with a provider.
        _controllerManager->storeDataProvider()->storeDataForQSDataUnit(
            *_dataUnit, [weakCell](const std::optional<KZStoreDataProvider::StoreRecords>& records, const BSErrorRef&) {
                if (auto cell = weakCell.lock(); cell && records) cell->setStoreItems(*records);
            });
        // As with deletion, the list grows before the table hears of the new section.
        _installSections();
        if (isViewLoaded()) tableView()->insertSections({SectionTypeSuggestedApps}, TKTableViewRowAnimationNone);
    }
}

void KZDocumentOverviewViewController::_ferrantDataNotification(const BSNotification&)
{
    // Only repeats the request made at the start; the section itself changes when the store data
    // notification arrives.
    if (const auto& store = _controllerManager->storeDataProvider())
        store->downloadStoreDataForQSDataUnitIfNecessary(*_dataUnit);
}

void KZDocumentOverviewViewController::_storeDataNotification(const BSNotification& notification)
{
    // User info that is no dictionary becomes a null value, which the string test below turns
    // away.
    const BSValue& type = notification.userInfo().isDictionary()
        ? notification.userInfo().get(KZStoreDataProviderTypeIdentifier)
        : BSValue::null();
    // Store data for other object types is ignored; only this unit's own type can change the
    // section.
    if (type.isString() && type.stringValue() == _dataUnit->objectType()->identifier()) _handleAppSectionVisibility();
}

void KZDocumentOverviewViewController::_contentSizeCategoryDidChange(const BSNotification&)
{
    // Cleared before the reload, since the cells would otherwise be given the font of the old size
    // again.
    _bodyFont = nullptr;
    if (isViewLoaded()) tableView()->reloadData();
}

void KZDocumentOverviewViewController::showStorePageWithStoreID(KZAppSwooshTableViewCell&, int64_t storeID)
{
    auto sheet = std::make_shared<MQStoreProductViewController>();
    sheet->setDelegate(std::static_pointer_cast<KZDocumentOverviewViewController>(shared_from_this()));
    sheet->setShowsStoreButton(false);
    BSValue parameters = BSValue::dictionary();
    parameters.set(MQStoreProductParameterITunesItemIdentifier, BSValue(storeID));
    // No completion is passed, so the sheet is presented without waiting for the product to load.
    sheet->loadProductWithParameters(parameters, nullptr);
    presentViewController(sheet, true);
}

void KZDocumentOverviewViewController::productViewControllerDidFinish(MQStoreProductViewController&)
{
    dismissViewControllerAnimated(true);
}

// Gives -1 for a position outside the list. Callers treat that as no section: no rows, no cell,
// zero heights and no reaction to touch.
int64_t KZDocumentOverviewViewController::_sectionTypeAt(int64_t section) const
{
    if (section < 0 || section >= static_cast<int64_t>(_sectionTypes.size())) return -1;
    return _sectionTypes[static_cast<size_t>(section)];
}

int64_t KZDocumentOverviewViewController::numberOfSectionsInTableView(TKTableView&)
{
    return static_cast<int64_t>(_sectionTypes.size());
}

int64_t KZDocumentOverviewViewController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    switch (_sectionTypeAt(section)) {
    case SectionTypeReports: return static_cast<int64_t>(_reportRowTypes.size());
    case SectionTypeSuggestedApps:
    case SectionTypeDescription: return 1;
    default: return 0;
    }
}

TKTableViewCellRef KZDocumentOverviewViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    switch (_sectionTypeAt(indexPath.section)) {
    case SectionTypeReports: return _reportSectionCellForTableView(tableView, indexPath);
    case SectionTypeSuggestedApps: return _appSectionCellForTableView(tableView, indexPath.row);
    case SectionTypeDescription: return _descriptionSectionCellForTableView(tableView, indexPath.row);
    default: return nullptr;
    }
}

// An index path outside the current rows gives no cell.
TKTableViewCellRef KZDocumentOverviewViewController::_reportSectionCellForTableView(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= static_cast<int64_t>(_reportRowTypes.size())) return nullptr;
    switch (_reportRowTypes[static_cast<size_t>(indexPath.row)]) {
    case ReportRowTypeDocument: return _reportItemCellForTableView(tableView, indexPath.row);
    case ReportRowTypeShowAll: return _reportShowAllCellForTableView(tableView, indexPath);
    // The access row is the one kind left once documents and show-all are handled.
    default: return _reportAccessCellForTableView(tableView, indexPath);
    }
}

TKTableViewCellRef KZDocumentOverviewViewController::_reportItemCellForTableView(TKTableView& tableView, int64_t row)
{
    // Document rows come first in the section, so a row number is also the provider's index in its
    // section 0.
    const auto object = _dataProvider->objectAtIndex(nullptr, static_cast<uint64_t>(row), 0);
    return _dataProvider->customCellForObject(object, nullptr, &tableView);
}

TKTableViewCellRef KZDocumentOverviewViewController::_reportShowAllCellForTableView(
    TKTableView& tableView, const TKIndexPath&)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("showAllDataIdentifier");
    if (!cell) cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleValue1, "showAllDataIdentifier");
    cell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
    cell->textLabel()->setText(KZRecordsLocalizedString("SHOW_ALL_RECORDS"));
    cell->textLabel()->setFont(bodyFont());
    // A total of 0, which a failed count also sets, leaves the text blank rather than showing a
    // zero.
    cell->detailTextLabel()->setText(_totalReportCount < 1
            ? std::string()
            : QSLocalizedStringForNumberWithTemplate(static_cast<double>(_totalReportCount), 1));
    cell->detailTextLabel()->setFont(bodyFont());
    return cell;
}

TKTableViewCellRef KZDocumentOverviewViewController::_reportAccessCellForTableView(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("accessDataIdentifier", indexPath);
    cell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
    cell->textLabel()->setText(KZRecordsLocalizedString("SHARE_DATA_TITLE"));
    cell->textLabel()->setFont(bodyFont());
    return cell;
}

TKTableViewCellRef KZDocumentOverviewViewController::_appSectionCellForTableView(TKTableView&, int64_t)
{
    // Not a recycled cell but the one the screen holds; the section is listed only while this cell
    // exists.
    return _recommendedAppsCell;
}

TKTableViewCellRef KZDocumentOverviewViewController::_descriptionSectionCellForTableView(TKTableView&, int64_t)
{
    // The maker is copied under the lock and called after its release, so a maker that sets a new
    // one through KZSetDocumentOverviewDescriptionCellMaker does not deadlock.
    KZDocumentOverviewDescriptionCellMaker maker;
    {
        auto& table = descriptionCellMaker();
        std::lock_guard lock(table.mutex);
        maker = table.maker;
    }
    if (maker) {
        // A maker may decline by returning null; the plain cell below then takes over.
        if (auto cell = maker(_dataUnit, "descriptionCellReuse")) return cell;
    }
    auto cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "descriptionCellReuse");
    cell->textLabel()->setText(_dataUnit->summary());
    // Zero lifts the limit on lines, and the row's height is automatic, so a long summary wraps
    // instead of being cut.
    cell->textLabel()->setNumberOfLines(0);
    cell->textLabel()->setFont(TKFont::preferredFontForTextStyle(TKFontTextStyleFootnote));
    cell->setSelectionStyle(TKTableViewCellSelectionStyleNone);
    return cell;
}

// Document rows have the provider's fixed height of 114; the other rows size themselves.
std::optional<TKFloat> KZDocumentOverviewViewController::_reportSectionRowHeight(const TKIndexPath& indexPath) const
{
    if (indexPath.row >= 0 && indexPath.row < static_cast<int64_t>(_reportRowTypes.size())
        && _reportRowTypes[static_cast<size_t>(indexPath.row)] == ReportRowTypeDocument) {
        return _dataProvider->customCellHeight();
    }
    return TKTableViewAutomaticDimension;
}

TKFloat KZDocumentOverviewViewController::_reportSectionEstimatedRowHeight(const TKIndexPath& indexPath) const
{
    if (indexPath.row >= 0 && indexPath.row < static_cast<int64_t>(_reportRowTypes.size())
        && _reportRowTypes[static_cast<size_t>(indexPath.row)] == ReportRowTypeDocument) {
        return _dataProvider->customCellHeight();
    }
    // An estimate has to be a number, so the self-sizing rows start from 44.
    return 44;
}

std::optional<TKFloat> KZDocumentOverviewViewController::heightForRowAtIndexPath(
    TKTableView&, const TKIndexPath& indexPath)
{
    switch (_sectionTypeAt(indexPath.section)) {
    case SectionTypeReports: return _reportSectionRowHeight(indexPath);
    case SectionTypeSuggestedApps:
    case SectionTypeDescription: return TKTableViewAutomaticDimension;
    default: return 0;
    }
}

std::optional<TKFloat> KZDocumentOverviewViewController::estimatedHeightForRowAtIndexPath(
    TKTableView&, const TKIndexPath& indexPath)
{
    switch (_sectionTypeAt(indexPath.section)) {
    case SectionTypeReports: return _reportSectionEstimatedRowHeight(indexPath);
    case SectionTypeSuggestedApps: return 44;
    case SectionTypeDescription: {
        // Locked because the height may be set from another thread together with its maker.
        auto& table = descriptionCellMaker();
        std::lock_guard lock(table.mutex);
        return table.minimumHeight;
    }
    default: return 0;
    }
}

std::optional<TKFloat> KZDocumentOverviewViewController::heightForHeaderInSection(TKTableView&, int64_t section)
{
    const int64_t type = _sectionTypeAt(section);
    // The reports section gets a header one pixel high; the other sections size theirs
    // automatically, and an unknown section has none.
    if (type == SectionTypeReports) return QSUIOnePixel();
    if (type < 0) return 0;
    return TKTableViewAutomaticDimension;
}

std::optional<TKFloat> KZDocumentOverviewViewController::heightForFooterInSection(TKTableView&, int64_t section)
{
    return _sectionTypeAt(section) < 0 ? 0 : QSUIOnePixel();
}

bool KZDocumentOverviewViewController::shouldHighlightRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath)
{
    // Suggested apps and the description do not highlight when touched; only report rows lead to
    // another screen.
    return _sectionTypeAt(indexPath.section) == SectionTypeReports;
}

void KZDocumentOverviewViewController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    if (_sectionTypeAt(indexPath.section) == SectionTypeReports) _selectReportRowForIndexPath(indexPath);
    // Done for any section and after the push, so no row is still selected when the person comes
    // back.
    tableView.deselectRowAtIndexPath(indexPath, true);
}

void KZDocumentOverviewViewController::_selectReportRowForIndexPath(const TKIndexPath& indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= static_cast<int64_t>(_reportRowTypes.size())) return;
    switch (_reportRowTypes[static_cast<size_t>(indexPath.row)]) {
    case ReportRowTypeDocument: _pushReportDetailViewControllerForIndexPath(indexPath); break;
    case ReportRowTypeShowAll: _pushShowAllViewController(); break;
    default: _pushAccessViewController(); break;
    }
}

void KZDocumentOverviewViewController::_pushViewController(const std::shared_ptr<TKViewController>& controller)
{
    if (!controller) return; // the screen's subsystem is not linked
    // Outside a navigation controller a tap opens nothing.
    if (auto navigation = navigationController()) navigation->pushViewController(controller, true);
}

void KZDocumentOverviewViewController::_pushReportDetailViewControllerForIndexPath(const TKIndexPath& indexPath)
{
    // The section is rewritten to 0, where the provider keeps its documents, so the lookup does
    // not depend on where this table places the reports.
    _pushViewController(_dataProvider->viewControllerForItemAtIndexPath(nullptr, TKIndexPath{0, indexPath.row}));
}

void KZDocumentOverviewViewController::_pushShowAllViewController()
{
    // The full list gets a provider from the factory; _dataProvider stays with this screen, whose
    // destructor stops its collecting.
    auto provider = kz_listViewControllerDataProviderWithControllerManager(
        _dataUnit, _controllerManager, _controllerManager->unitController());
    // Without a provider for this unit the tap has no effect.
    if (!provider) return;
    _pushViewController(KZMakeDataListViewController(_dataUnit, _controllerManager, provider));
}

void KZDocumentOverviewViewController::_pushAccessViewController()
{
    auto category = _controllerManager->dataCategoryController()->categoryWithID(_dataUnit->categoryIdentifier());
    _pushViewController(std::make_shared<KZDataUnitDataSourcesTableViewController>(
        _dataUnit, category, _controllerManager->dataProviderOrderController(), _controllerManager));
}
