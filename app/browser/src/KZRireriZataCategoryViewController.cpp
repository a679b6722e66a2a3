/*
 * Shows one data category as a table of titled sections, with an optional video and suggested
 * apps, and opens a detail screen for a chosen data unit. Observers and viewWillAppear lead to
 * _setupSummariesAnimated, which builds a summary per data unit, lets _sectionModel file them into
 * sections and brings the table into line. The table callbacks then read rows from that model and
 * values from _dashboardChartItems. Video playback runs alongside and records per category whether
 * the viewer has got far enough. Instances come from create, because the observers need a shared
 * pointer to the screen.
 */
#include "KZRireriZataCategoryViewController.h"

#include "BSLocale.h"
#include "BSStringWithFormat.h"
#include "BSUserDefaults.h"
#include "DQQueue.h"
#include "KZBrowserCells.h"
#include "KZBrowserImages.h"
#include "KZBrowserStorePage.h"
#include "KZControllerManager.h"
#include "KZDashboardCellForceTouchDelegate.h"
#include "KZDashboardChartItem.h"
#include "KZDataUnitDetailPreviewingViewController.h"
#include "KZDataUnitDetailViewController.h"
#include "KZFormatting.h"
#include "KZRireriZataCategoryCells.h"
#include "KZRireriZataCategoryPrimaryTitleTableViewCell.h"
#include "KZRireriZataCategoryVideoDataProvider.h"
#include "KZRireriZataCategoryVideoPlayerViewController.h"
#include "KZRireriZataCategoryVideoTableViewCell.h"
#include "KZRireriZataTabRootViewController.h"
#include "KZSelectedTimeScopeController.h"
#include "KZShellBundle.h"
#include "KZShellLog.h"
#include "KZStoreDataProvider.h"
#include "KZUserActivityManager.h"
#include "KZVideoURLManager.h"
#include "QSDataUnitController.h"
#include "QSNavigationController.h"
#include "QSUnitController.h"
#include "TKColor.h"
#include "TKNavigationController.h"
#include "TKNavigationItem.h"
#include "_QSBehavior.h"

#include <algorithm>
#include <cmath>

namespace {

// Sections without a heading of their own give null, and _configureCell then leaves the title
// cell's text alone.
const char* titleKeyForSection(uint64_t section)
{
    switch (section) {
    case KZCategorySectionFavorites: return "FAVORITES";
    case KZCategorySectionToday: return "TODAY";
    case KZCategorySectionThisWeek: return "THIS_WEEK";
    case KZCategorySectionThisMonth: return "THIS_MONTH";
    case KZCategorySectionThisYear: return "THIS_YEAR";
    case KZCategorySectionOlder: return "OLDER";
    case KZCategorySectionApps: return "RECOMMENDED_APPS";
    case KZCategorySectionNoRecordedData: return "NO_RECORDED_DATA";
    default: return nullptr;
    }
}

// These strings have to match the ones the cell-building methods pass on, or the table cannot find
// a used cell for the row. Any kind not listed falls back to the no-data cell.
std::string reuseIdentifierForRowKind(uint64_t kind)
{
    switch (kind) {
    case KZCategoryRowKindPrimaryTitle: return "PrimaryTitleTableViewCell";
    case KZCategoryRowKindVideo: return "VideoTableViewCell";
    case KZCategoryRowKindSectionTitle: return "SecondaryTitleTableViewCell";
    case KZCategoryRowKindActivityRing: return "ActivityRingTableViewCell";
    case KZCategoryRowKindDashboard: return "DashboardTableViewCell";
    case KZCategoryRowKindDashboardChartless: return "DashboardChartlessTableViewCell";
    case KZCategoryRowKindApps: return "AppSwooshTableViewCell";
    default: return "NoRecordedDataTableViewCell";
    }
}

// The first-time mark: 80 % of the duration, in the duration's timescale, truncated.
TKMediaTime firstTimeMark(const std::shared_ptr<TKPlayer>& player)
{
    // Stays zero when there is no player, item or asset, or when the length is invalid or
    // indefinite. The mark then has the value 0, which _watchFirstTimeMark refuses.
    TKMediaTime duration = TKMediaTimeZero;
    if (player && player->currentItem() && player->currentItem()->asset()) {
        const TKMediaTime assetDuration = player->currentItem()->asset()->duration();
        if (assetDuration.isValid() && !assetDuration.isIndefinite()) duration = assetDuration;
    }
    // As a double, 0.8f is slightly above 0.8, so exact results are not truncated to one below. A
    // length of 125 seconds at timescale 600 is 75000, which gives 60000, or 100 seconds.
    return TKMediaTimeMake(int64_t(std::trunc(double(duration.value) * double(0.8f))), duration.timescale);
}

} // namespace

// Builds the screen in two stages: _setupObservers calls _self(), which works only once a shared
// pointer owns the object, so it cannot be part of the constructor.
std::shared_ptr<KZRireriZataCategoryViewController> KZRireriZataCategoryViewController::create(
    std::vector<QSDataUnitRef> dataUnits, std::shared_ptr<KZControllerManager> controllerManager,
    const std::string& title, QSDataCategoryRef category)
{
    std::shared_ptr<KZRireriZataCategoryViewController> screen(new KZRireriZataCategoryViewController(
        std::move(dataUnits), std::move(controllerManager), title, std::move(category)));
    // The observers go in before the download is asked for, so a notification that the download
    // posts finds them in place.
    screen->_setupObservers();
    screen->_loadStoreData(nullptr);
    return screen;
}

// The initializer of _sectionModel reads the member _category, as the parameter has already been
// moved from. Members are initialized in the order of their declaration, so _category must be
// declared before _sectionModel. The model asks the lambda whether the apps section is wanted, and
// the lambda holds a raw pointer to this screen.
KZRireriZataCategoryViewController::KZRireriZataCategoryViewController(std::vector<QSDataUnitRef> dataUnits,
    std::shared_ptr<KZControllerManager> controllerManager, const std::string& title, QSDataCategoryRef category)
    : _controllerManager(std::move(controllerManager))
    , _category(std::move(category))
    , _sectionModel(std::move(dataUnits), _category && _category->isTopLevelCategory(),
          [this] { return _shouldShowAppsSection(); })
{
    setTitle(title);
    _setupFirstTimeExperience();
}

// Nothing called from here may use _self(), since no shared pointer owns the screen any more. That
// holds for _stopVideoObserver too, which may still record the video as completed.
KZRireriZataCategoryViewController::~KZRireriZataCategoryViewController()
{
    for (auto token : _observerTokens) BSNotificationCenter::defaultCenter().removeObserver(token);
    _controllerManager->dateCache()->removeObserver(this);
    // The favourites and date-range controllers hold their observers weakly.
    _stopVideoObserver();
}

// Needs a shared pointer that already owns the screen, so it must not be called from the
// constructor or the destructor.
std::shared_ptr<KZRireriZataCategoryViewController> KZRireriZataCategoryViewController::_self()
{
    return std::static_pointer_cast<KZRireriZataCategoryViewController>(shared_from_this());
}

// Asking for the view makes it load, and loadView creates the table. Code that must not force
// loading tests _tableView directly instead.
std::shared_ptr<TKTableView> KZRireriZataCategoryViewController::tableView()
{
    if (!isViewLoaded()) (void)view();
    return _tableView;
}

// --- Construction steps ---

void KZRireriZataCategoryViewController::_setupFirstTimeExperience()
{
    // Without a category name there is no defaults key to read or write. _videoDataProvider then
    // stays null, which its users check for.
    if (!_category || _category->categoryName().empty()) return;
    _firstTimeExperienceCompleted
        = BSUserDefaults::standardUserDefaults().boolForKey(_firstTimeExperienceKey(_category->categoryName()));
    _videoDataProvider = std::make_shared<KZRireriZataCategoryVideoDataProvider>(_category);
}

void KZRireriZataCategoryViewController::_setupObservers()
{
    auto self = _self();
    _controllerManager->dateCache()->addObserver(self);
    _controllerManager->favoriteDataUnitsController()->addObserver(self);
    _controllerManager->sampleTypeDateRangeController()->addObserver(self);
    auto& center = BSNotificationCenter::defaultCenter();
    // This closure gets a weak pointer so that the notification center does not keep the screen
    // alive through it.
    std::weak_ptr<KZRireriZataCategoryViewController> weak = self;
    // The tokens are kept for the destructor, which removes each of them.
    _observerTokens = {
        center.addObserver(self, &KZRireriZataCategoryViewController::_unitPreferencesDidUpdate,
            QSUnitControllerUnitPreferencesDidChangeNotification),
        center.addWeakObserver(self, KZStoreDataProviderFerrantDataIsAvailable, nullptr, nullptr,
            [weak](const BSNotification& notification) {
                if (auto strong = weak.lock()) strong->_loadStoreData(&notification);
            }),
        center.addObserver(
            self, &KZRireriZataCategoryViewController::_showAppsRowIfNecessary, KZStoreDataProviderReceivedStoreData),
        center.addObserver(self, &KZRireriZataCategoryViewController::_significantTimeChange,
            QSDateCacheSignificantTimeChangeNotification),
        center.addObserver(
            self, &KZRireriZataCategoryViewController::_localeDidChange, BSCurrentLocaleDidChangeNotification),
        center.addObserver(self, &KZRireriZataCategoryViewController::_dataUnitStringsChanged,
            QSDataUnitControllerDataUnitStringValuesChangedNotification),
    };
    _observing = true;
}

void KZRireriZataCategoryViewController::_loadStoreData(const BSNotification*)
{
    // The notification is not read: create passes null, and the observer passes whatever it
    // received. Without a category there is nothing to download.
    if (_category) KZStoreDataProvider::sharedInstance()->downloadStoreDataForQSCategoryIfNecessary(*_category);
}

// --- Filing ---

bool KZRireriZataCategoryViewController::_shouldShowAppsSection() const
{
    // The section needs both local store data for the category and permission to install apps. The
    // answer can change while the screen is open, which is why _showAppsRowIfNecessary compares it
    // with the rows in use.
    if (!_category || !KZStoreDataProvider::sharedInstance()->hasLocalStoreDataForQSDataCategory(*_category))
        return false;
    return KZBrowserIsOnDeviceAppInstallationAllowed();
}

std::vector<QSDataUnitRef> KZRireriZataCategoryViewController::_promotedDataUnitsForCurrentCategory() const
{
    // Applies to identifier 86 alone: it is promoted only with a paired watch or with demo data,
    // while 90 and 58 are promoted whenever the category contains them.
    const bool withWatchData = _QSBehavior::sharedBehavior().hasPairedWatch() || KZShouldUseDemoData();
    std::vector<QSDataUnitRef> promoted;
    for (const auto& dataUnit : _sectionModel.dataUnits()) {
        const int64_t identifier = dataUnit->dataUnitIdentifier();
        if (identifier == 90 || identifier == 58 || (identifier == 86 && withWatchData)) promoted.push_back(dataUnit);
    }
    return promoted;
}

std::set<int64_t> KZRireriZataCategoryViewController::_favoritedDataUnitsSetForCurrentCategory() const
{
    std::set<int64_t> favorites;
    // The result is limited to data units of this screen; favourites from other categories are
    // left out. A missing favourites list gives an empty set.
    const auto favorited = _controllerManager->favoriteDataUnitsController()->favoritedDataUnits();
    if (!favorited) return favorites;
    for (const auto& dataUnit : _sectionModel.dataUnits()) {
        for (const auto& favorite : *favorited) {
            // Compares the objects and not the pointers, so an equal data unit held in another
            // instance still counts as a favourite.
            if (favorite && *favorite == *dataUnit) favorites.insert(dataUnit->dataUnitIdentifier());
        }
    }
    return favorites;
}

std::vector<_QSSummary> KZRireriZataCategoryViewController::_createSummariesFromDataUnits(
    const std::vector<QSDataUnitRef>& dataUnits) const
{
    std::vector<_QSSummary> summaries;
    const BSCalendar calendar = BSCalendar::currentCalendar();
    for (const auto& dataUnit : dataUnits) {
        // Summaries are looked up by type code later, so a data unit without an object type cannot
        // have one and is passed over.
        if (!dataUnit->objectType()) continue;
        // The distant past stands for no known sample and remains in place when there is no sample
        // type or its date range has no upper end. Such a summary is older than any of the period
        // starts in _filingInputs.
        BSDate latest = BSDate::distantPast();
        if (auto sampleType = dataUnit->sampleType()) {
            if (auto maximum
                = _controllerManager->sampleTypeDateRangeController()->dateRangeForSampleType(sampleType).maxValue())
                latest = *maximum;
        }
        summaries.emplace_back(dataUnit->objectType()->code(), _QSSummary::Value{}, latest, calendar);
    }
    return summaries;
}

void KZRireriZataCategoryViewController::_setupSummariesAnimated(bool animated)
{
    // Filing comes first, because _setupDashboardChartItems reads the sections that it fills.
    _updateTableViewFromSummaries(_createSummariesFromDataUnits(_sectionModel.dataUnits()), animated);
    _setupDashboardChartItems();
}

void KZRireriZataCategoryViewController::_updateTableViewFromSummaries(
    const std::vector<_QSSummary>& summaries, bool animated)
{
    // With neither summaries nor favourites there is nothing to file, and the model and table keep
    // what they had.
    if (summaries.empty() && _favoritedDataUnitsSetForCurrentCategory().empty()) return;
    _filterSummariesIntoSections(KZRireriZataCategorySectionModel::_summaryDictionaryByTypeCodes(summaries), animated);
}

// Gathers everything the filing depends on besides the summaries. Promoted data units are passed
// as type codes but favourites as data unit identifiers, so the two sets must not be mixed or
// compared. The period starts are read afresh from the date cache, so a refiling after midnight
// uses the new day.
KZRireriZataCategorySectionModel::FilingInputs KZRireriZataCategoryViewController::_filingInputs() const
{
    KZRireriZataCategorySectionModel::FilingInputs inputs;
    for (const auto& promoted : _promotedDataUnitsForCurrentCategory()) {
        if (promoted->objectType()) inputs.promotedTypeCodes.insert(promoted->objectType()->code());
    }
    inputs.favoriteDataUnitIdentifiers = _favoritedDataUnitsSetForCurrentCategory();
    const auto& dateCache = *_controllerManager->dateCache();
    inputs.startOfDay = dateCache.startOfDayMidnight();
    inputs.startOfWeek = dateCache.startOfWeekMidnight();
    inputs.startOfMonth = dateCache.startOfMonthMidnight();
    inputs.startOfYear = dateCache.startOfYearMidnight();
    return inputs;
}

void KZRireriZataCategoryViewController::_filterSummariesIntoSections(
    const std::map<int64_t, _QSSummary>& summaries, bool animated)
{
    // The model takes on the new state before the table hears of it. The table gets its counts
    // from the model, so the changes must describe the whole difference between the old rows and
    // the new.
    const auto changes = _sectionModel._filterSummariesIntoSections(summaries, _filingInputs());
    // Before the view has loaded only the model is brought up to date; the table reads it when it
    // first asks for rows.
    if (!_tableView) return;
    // A reload reads everything from the model again, so the list of changes is not needed on this
    // path.
    if (!animated) {
        _tableView->reloadData();
        return;
    }
    // The table takes deletions as before the batch and insertions as after it; a row inserted
    // inside a section inserted in the same batch counts as part of it (see docs/browser.md).
    _tableView->beginUpdates();
    if (!changes.deletedRows.empty())
        _tableView->deleteRowsAtIndexPaths(changes.deletedRows, TKTableViewRowAnimationAutomatic);
    if (!changes.deletedSections.empty())
        _tableView->deleteSections(changes.deletedSections, TKTableViewRowAnimationAutomatic);
    if (!changes.insertedSections.empty())
        _tableView->insertSections(changes.insertedSections, TKTableViewRowAnimationAutomatic);
    if (!changes.insertedTitleRows.empty()) {
        _tableView->insertRowsAtIndexPaths(changes.insertedTitleRows, TKTableViewRowAnimationAutomatic);
    }
    if (!changes.insertedRows.empty())
        _tableView->insertRowsAtIndexPaths(changes.insertedRows, TKTableViewRowAnimationAutomatic);
    _tableView->endUpdates();
}

void KZRireriZataCategoryViewController::_setupDashboardChartItems()
{
    // The items are built once, after the first filing that gets here, and kept from then on.
    // Later filings may move rows, but the cells go on using the same item for a data unit.
    if (_dashboardChartItems) return;
    std::map<int64_t, std::shared_ptr<KZDashboardChartItem>> items;
    for (const auto& [section, list] : _sectionModel.dashboardUnitsInSections()) {
        for (const auto& dataUnit : list) {
            auto category
                = _controllerManager->dataCategoryController()->categoryWithID(dataUnit->categoryIdentifier());
            // Keyed by identifier, so a data unit listed in two sections has one entry, with the
            // later item replacing the earlier.
            items[dataUnit->dataUnitIdentifier()] = KZDashboardChartItem::create(
                dataUnit, true, category, _controllerManager, _controllerManager->healthStore());
        }
    }
    _dashboardChartItems = std::move(items);
}

std::shared_ptr<KZDashboardChartItem> KZRireriZataCategoryViewController::_chartItemForDataUnit(
    const QSDataUnitRef& dataUnit) const
{
    // Null covers three cases: items not built yet, no data unit at the row, and a data unit
    // without an item. The callers then leave the cell's sources as they are.
    if (!_dashboardChartItems || !dataUnit) return nullptr;
    auto found = _dashboardChartItems->find(dataUnit->dataUnitIdentifier());
    return found == _dashboardChartItems->end() ? nullptr : found->second;
}

// --- Observers ---

void KZRireriZataCategoryViewController::dateCacheDidUpdate(QSDateCache&, const BSNotification&)
{
    // The work is put on the main queue because it changes the table. The weak pointer lets the
    // screen go away while the block is waiting, and the block then does nothing. The other queued
    // observers below follow the same pattern.
    DQQueue::main()->async([weak = std::weak_ptr<KZRireriZataCategoryViewController>(_self())] {
        if (auto self = weak.lock()) self->_setupSummariesAnimated(true);
    });
}

void KZRireriZataCategoryViewController::_significantTimeChange(const BSNotification&)
{
    // A new day can move rows from one period to another, so the data units are filed again and
    // not merely redrawn.
    DQQueue::main()->async([weak = std::weak_ptr<KZRireriZataCategoryViewController>(_self())] {
        if (auto self = weak.lock()) self->_setupSummariesAnimated(true);
    });
}

void KZRireriZataCategoryViewController::favoriteDataUnitsControllerDidUpdate(KZFavoriteDataUnitsController&)
{
    DQQueue::main()->async([weak = std::weak_ptr<KZRireriZataCategoryViewController>(_self())] {
        if (auto self = weak.lock()) self->_setupSummariesAnimated(false);
    });
}

void KZRireriZataCategoryViewController::didUpdateDateRanges(
    KZSampleTypeDateRangeController&, const std::unordered_map<QSSampleTypeRef, QSValueRange<BSDate>>&)
{
    // The ranges passed in are not used. _createSummariesFromDataUnits asks the controller for the
    // current range of each sample type, so several updates in a row still end with the latest
    // dates.
    DQQueue::main()->async([weak = std::weak_ptr<KZRireriZataCategoryViewController>(_self())] {
        if (auto self = weak.lock()) self->_setupSummariesAnimated(false);
    });
}

void KZRireriZataCategoryViewController::_localeDidChange(const BSNotification&)
{
    DQQueue::main()->async([weak = std::weak_ptr<KZRireriZataCategoryViewController>(_self())] {
        auto self = weak.lock();
        if (!self) return;
        // The items are flagged before the reload, because the reload fills the cells from these
        // same items.
        if (self->_dashboardChartItems) {
            for (auto& [identifier, item] : *self->_dashboardChartItems) item->setLocaleDidChange(true);
        }
        if (self->_tableView) self->_tableView->reloadData();
    });
}

void KZRireriZataCategoryViewController::_unitPreferencesDidUpdate(const BSNotification&)
{
    DQQueue::main()->async([weak = std::weak_ptr<KZRireriZataCategoryViewController>(_self())] {
        // A change of unit alters how values are shown but not which section they belong to, so a
        // reload is enough and nothing is filed again.
        if (auto self = weak.lock(); self && self->_tableView) self->_tableView->reloadData();
    });
}

void KZRireriZataCategoryViewController::_dataUnitStringsChanged(const BSNotification&)
{
    if (_tableView) _tableView->reloadData();
}

// --- Suggested apps ---

std::shared_ptr<KZAppSwooshTableViewCell> KZRireriZataCategoryViewController::_appSwooshCell()
{
    // One cell is built on first use and kept, so its store items survive scrolling. _category is
    // dereferenced below and must be set; _shouldShowAppsSection refuses the section without it.
    if (!_swooshCell) {
        _swooshCell = KZAppSwooshTableViewCell::createWithCategory(_category, "AppSwooshTableViewCell");
        _swooshCell->setTag(KZCategoryRowKindApps);
        _swooshCell->setDelegate(_self());
        _swooshCell->setHeaderText(BSStringWithFormat(KZLocalizedString("RECOMMENDED_APPS_FOR_%@"), title()));
        // The callback holds the screen strongly, so the screen stays alive for as long as the
        // store data provider keeps the callback.
        auto self = _self();
        KZStoreDataProvider::sharedInstance()->storeDataForQSDataCategory(
            *_category, [self](const std::optional<KZStoreDataProvider::StoreRecords>& records, const BSErrorRef&) {
                // A failed request brings no records and leaves the cell with the items it had.
                if (records && self->_swooshCell) self->_swooshCell->setStoreItems(*records);
            });
    }
    return _swooshCell;
}

void KZRireriZataCategoryViewController::_showAppsRowIfNecessary(const BSNotification& notification)
{
    // With no table there are no rows to adjust, and without a category no notification can match.
    if (!_tableView || !_category) return;
    const auto identifier = notification.userInfo().get(KZStoreDataProviderTypeIdentifier).asString();
    // The notification is shared by all categories, so one that carries no identifier or the
    // identifier of another category is ignored.
    if (!identifier || identifier != KZStoreDataProvider::typeIdentifierForQSDataCategory(*_category)) return;
    const bool condition = _shouldShowAppsSection();
    const auto& rows = _sectionModel.rowsForKZCategorySection();
    const auto apps = rows.find(KZCategorySectionApps);
    const bool shown = apps != rows.end() && !apps->second.empty();
    // The row is already as it should be. Going on would insert a section that exists or delete
    // one that does not.
    if (condition == shown) return;
    if (condition) {
        // The model must contain the section before its table position can be looked up. For
        // removal, further down, the order is the reverse.
        _sectionModel._setupRowsInUse();
        if (auto section = _sectionModel._tableViewSectionForCategoryDetailSection(KZCategorySectionApps)) {
            _tableView->insertSections({*section}, TKTableViewRowAnimationAutomatic);
        }
        std::vector<BSValue> items;
        // If the notification carries no array, the list stays empty.
        if (const auto* list = notification.userInfo().get(KZStoreDataProviderStoreData).arrayPointer())
            items.assign(list->begin(), list->end());
        // Fills the cell from the notification at once, without waiting for the request that
        // _appSwooshCell starts when it first builds the cell.
        _appSwooshCell()->setStoreItems(items);
        return;
    }
    // The position is read while the model still contains the section; after _setupRowsInUse it
    // could not be found, yet the table needs the old position for the deletion.
    auto section = _sectionModel._tableViewSectionForCategoryDetailSection(KZCategorySectionApps);
    _sectionModel._setupRowsInUse();
    // With no old position to delete, a full reload brings the table back in line with the model.
    if (!section) {
        _tableView->reloadData();
    } else {
        _tableView->deleteSections({*section}, TKTableViewRowAnimationAutomatic);
    }
}

void KZRireriZataCategoryViewController::showStorePageWithStoreID(KZAppSwooshTableViewCell&, int64_t storeID)
{
    _displayAppWithStoreID(storeID);
}

void KZRireriZataCategoryViewController::_displayAppWithStoreID(int64_t storeID)
{
    // The page gets this screen as its delegate, so productViewControllerDidFinish is what closes
    // it again.
    _storePageViewController = KZMakeStoreProductViewController(storeID, _self());
    presentViewController(_storePageViewController, true);
}

void KZRireriZataCategoryViewController::productViewControllerDidFinish(MQStoreProductViewController&)
{
    dismissViewControllerAnimated(true);
}

// --- View ---

void KZRireriZataCategoryViewController::loadView()
{
    QSViewController::loadView();
    _tableView = std::make_shared<TKTableView>(TKRectZero, TKTableViewStylePlain);
    _tableView->setSeparatorStyle(TKTableViewCellSeparatorStyleNone);
    // The estimate serves until a row is measured; the automatic height then lets each cell decide
    // its own.
    _tableView->setEstimatedRowHeight(44);
    _tableView->setRowHeight(TKTableViewAutomaticDimension);
    _tableView->setSeparatorInset({0, 20, 0, 0});
    _tableView->setLayoutMargins({0, 20, 0, 20});
    auto self = _self();
    _tableView->setDataSource(self);
    _tableView->setDelegate(self);
    // The table itself becomes the view, so view() and _tableView are the same object from here
    // on.
    setView(_tableView);
}

void KZRireriZataCategoryViewController::viewDidLoad()
{
    QSViewController::viewDidLoad();
    navigationItem()->setRightBarButtonItem(nullptr);
    // Leaves 40 points of empty space below the last row.
    auto footer = std::make_shared<TKView>(TKRect{{0, 0}, {_tableView->bounds().size.width, 40}});
    footer->setOpaque(true);
    footer->setBackgroundColor(_tableView->backgroundColor());
    _tableView->setTableFooterView(footer);
    // traitCollectionDidChange does nothing before the view is loaded, so it is called once here
    // to register for previews if the device already supports them.
    traitCollectionDidChange(TKTraitCollection{});
}

void KZRireriZataCategoryViewController::willMoveToParentViewController(const std::shared_ptr<TKViewController>& parent)
{
    QSViewController::willMoveToParentViewController(parent);
    // A null parent means the screen is being removed, and its bar button is left as it is.
    if (!parent) return;
    // Inside a QSNavigationController the screen shows the shared profile button. Under another
    // parent only a profile button is taken away; a button of another kind stays.
    if (auto navigation = std::dynamic_pointer_cast<QSNavigationController>(parent)) {
        navigationItem()->setRightBarButtonItem(navigation->commonProfileBarButtonItem());
    } else if (std::dynamic_pointer_cast<QSProfileBarButtonItem>(navigationItem()->rightBarButtonItem())) {
        navigationItem()->setRightBarButtonItem(nullptr);
    }
}

void KZRireriZataCategoryViewController::viewWillAppear(bool animated)
{
    QSViewController::viewWillAppear(animated);
    // Files again on each appearance, since dates and favourites may have changed meanwhile. No
    // animation is used, so the table is reloaded before it shows.
    _setupSummariesAnimated(false);
}

void KZRireriZataCategoryViewController::viewWillDisappear(bool animated)
{
    QSViewController::viewWillDisappear(animated);
    // The view also disappears when the video player or a detail screen covers it. The observer
    // has to outlast that, or the mark could not be noticed during playback, so it stops only when
    // this screen itself is leaving.
    if (isBeingDismissed() || isMovingFromParentViewController()) _stopVideoObserver();
}

// --- Table ---

int64_t KZRireriZataCategoryViewController::numberOfSectionsInTableView(TKTableView&)
{
    return _sectionModel.numberOfSections();
}

int64_t KZRireriZataCategoryViewController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    return _sectionModel.numberOfRowsInSection(section);
}

std::string KZRireriZataCategoryViewController::_reuseIdentifierForIndexPath(const TKIndexPath& indexPath) const
{
    return reuseIdentifierForRowKind(_sectionModel.rowKindAtIndexPath(indexPath));
}

std::shared_ptr<KZRireriZataCategoryPrimaryTitleTableViewCell> KZRireriZataCategoryViewController::_primaryTitleCell()
{
    // The cell is built once and kept, and its text is set only then. Without a provider or a
    // description the text is empty.
    if (!_primaryTitleCellStorage) {
        _primaryTitleCellStorage = std::make_shared<KZRireriZataCategoryPrimaryTitleTableViewCell>(
            TKTableViewCellStyleDefault, "PrimaryTitleTableViewCell");
        _primaryTitleCellStorage->setTag(KZCategoryRowKindPrimaryTitle);
        _primaryTitleCellStorage->setTitleText(
            _videoDataProvider ? _videoDataProvider->descriptionText().value_or("") : std::string());
    }
    return _primaryTitleCellStorage;
}

std::shared_ptr<KZRireriZataCategoryVideoTableViewCell> KZRireriZataCategoryViewController::_videoCell()
{
    // One cell is kept for the life of the screen, so that playback code can set its state without
    // looking up its row.
    if (!_videoCellStorage) {
        auto poster = _videoDataProvider ? KZBrowserImageNamed(_videoDataProvider->videoPosterImageName()) : nullptr;
        _videoCellStorage = std::make_shared<KZRireriZataCategoryVideoTableViewCell>(poster, "VideoTableViewCell");
        // The screen owns the cell and the cell owns this block, so a strong pointer here would
        // keep both alive for good.
        std::weak_ptr<KZRireriZataCategoryViewController> weak = _self();
        _videoCellStorage->setPlayButtonTappedBlock([weak] {
            // Playback may be switched off as a whole, and a tap then leaves the poster unchanged.
            if (!KZVideoURLManager::isVideoPlaybackEnabled()) return;
            if (auto self = weak.lock()) self->_beginVideoPlayback();
        });
        _videoCellStorage->setTag(KZCategoryRowKindVideo);
        // State 0 is the idle poster; _beginVideoPlayback sets 1 while the address is fetched and
        // the player is brought up.
        _videoCellStorage->setState(0);
    }
    return _videoCellStorage;
}

TKTableViewCellRef KZRireriZataCategoryViewController::_secondaryTitleCell() const
{
    auto cell = std::make_shared<KZRireriZataCategorySecondaryTitleTableViewCell>(
        TKTableViewCellStyleDefault, "SecondaryTitleTableViewCell");
    // _configureCell and willDisplayCell choose their branch by this tag, and some branches cast
    // the cell to a fixed class without a check. Each cell-building method must therefore set the
    // tag that belongs to the class it creates.
    cell->setTag(KZCategoryRowKindSectionTitle);
    return cell;
}

TKTableViewCellRef KZRireriZataCategoryViewController::_activitySummaryDataCell() const
{
    auto cell = KZMakeActivityRingCell("ActivityRingTableViewCell", _controllerManager);
    KZSetCellMarginMode(cell, KZDashboardCellMarginModeCategory);
    cell->setTag(KZCategoryRowKindActivityRing);
    return cell;
}

TKTableViewCellRef KZRireriZataCategoryViewController::_summaryDataCellWithChart(bool withChart) const
{
    TKTableViewCellRef cell;
    if (withChart) {
        // The day is only a starting value; willDisplayCell sets the time scope that fits the
        // section.
        cell = KZMakeDashboardChartCell("DashboardTableViewCell", _controllerManager, KZTimeScopeDay);
        KZSetCellDisplayMode(cell, KZDashboardCellDisplayModeChart);
        cell->setTag(KZCategoryRowKindDashboard);
    } else {
        cell = KZMakeCurrentValueCell("DashboardChartlessTableViewCell", _controllerManager);
        cell->setTag(KZCategoryRowKindDashboardChartless);
    }
    KZSetCellMarginMode(cell, KZDashboardCellMarginModeCategory);
    return cell;
}

TKTableViewCellRef KZRireriZataCategoryViewController::_noRecordedDataCell() const
{
    auto cell = std::make_shared<KZRireriZataCategoryNoDataTableViewCell>(
        TKTableViewCellStyleDefault, "NoRecordedDataTableViewCell");
    cell->setTag(KZCategoryRowKindNoRecordedData);
    return cell;
}

TKTableViewCellRef KZRireriZataCategoryViewController::_cellForRowAtIndexPath(const TKIndexPath& indexPath)
{
    switch (_sectionModel.rowKindAtIndexPath(indexPath)) {
    case KZCategoryRowKindPrimaryTitle: return _primaryTitleCell();
    case KZCategoryRowKindVideo: return _videoCell();
    case KZCategoryRowKindSectionTitle: return _secondaryTitleCell();
    case KZCategoryRowKindActivityRing: return _activitySummaryDataCell();
    case KZCategoryRowKindDashboard:
        // The chart only in a category of one data type; otherwise the value card.
        return _summaryDataCellWithChart(_sectionModel.dataUnits().size() == 1);
    case KZCategoryRowKindDashboardChartless: return _summaryDataCellWithChart(false);
    case KZCategoryRowKindApps: return _appSwooshCell();
    default: return _noRecordedDataCell();
    }
}

TKTableViewCellRef KZRireriZataCategoryViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    // A used cell still carries the content of its former row, so _configureCell runs for both new
    // and reused cells.
    auto cell = tableView.dequeueReusableCellWithIdentifier(_reuseIdentifierForIndexPath(indexPath));
    if (!cell) cell = _cellForRowAtIndexPath(indexPath);
    _configureCell(cell, indexPath, tableView);
    return cell;
}

void KZRireriZataCategoryViewController::_configureCell(
    const TKTableViewCellRef& cell, const TKIndexPath& indexPath, TKTableView&)
{
    const uint64_t section = _sectionModel._categoryDetailSectionForTableViewIndexPath(indexPath);
    // The branch follows the cell's tag and not the row kind, because the two can differ: with
    // several data units a dashboard row receives a chartless value cell, which needs a primary
    // value source and not chart sources.
    switch (cell->tag()) {
    case KZCategoryRowKindSectionTitle:
        if (const char* key = titleKeyForSection(section)) {
            std::static_pointer_cast<KZRireriZataCategorySecondaryTitleTableViewCell>(cell)->setTitleText(
                KZLocalizedString(key));
        }
        break;
    case KZCategoryRowKindActivityRing:
    case KZCategoryRowKindDashboard:
        if (auto item = _chartItemForDataUnit(_sectionModel._dataUnitAtIndexPath(indexPath)))
            KZSetCellSources(cell, item);
        break;
    case KZCategoryRowKindDashboardChartless:
        if (auto item = _chartItemForDataUnit(_sectionModel._dataUnitAtIndexPath(indexPath)))
            KZSetCellPrimaryValueSource(cell, item);
        break;
    case KZCategoryRowKindNoRecordedData:
        // The cast relies on the tag, which only _noRecordedDataCell sets to this value.
        if (auto dataUnit = _sectionModel._dataUnitAtIndexPath(indexPath)) {
            std::static_pointer_cast<KZRireriZataCategoryNoDataTableViewCell>(cell)->setDataUnitText(
                dataUnit->displayName());
        }
        cell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
        break;
    default: break;
    }
}

void KZRireriZataCategoryViewController::willDisplayCell(
    TKTableView&, const TKTableViewCellRef& cell, const TKIndexPath& indexPath)
{
    const uint64_t section = _sectionModel._categoryDetailSectionForTableViewIndexPath(indexPath);
    switch (cell->tag()) {
    case KZCategoryRowKindActivityRing:
        if (auto item = _chartItemForDataUnit(_sectionModel._dataUnitAtIndexPath(indexPath)))
            KZSetCellSources(cell, item);
        // Activity rings stay at one day whatever section they are in, unlike the charts below.
        KZSetCellTimeScope(cell, KZTimeScopeDay);
        break;
    case KZCategoryRowKindDashboard:
        if (auto item = _chartItemForDataUnit(_sectionModel._dataUnitAtIndexPath(indexPath)))
            KZSetCellSources(cell, item);
        // The scope follows the section, so the same data unit can be drawn over a different span
        // when it is filed elsewhere.
        KZSetCellTimeScope(cell, _sectionModel._displayTimeScopeForCategorySection(section));
        break;
    case KZCategoryRowKindDashboardChartless:
        if (auto item = _chartItemForDataUnit(_sectionModel._dataUnitAtIndexPath(indexPath)))
            KZSetCellPrimaryValueSource(cell, item);
        break;
    case KZCategoryRowKindNoRecordedData:
        // The table draws no separators; these rows draw their own line.
        cell->setSeparatorInset({0, 20, 0, 0});
        cell->layer().setBorderWidth(0);
        break;
    default: break;
    }
}

std::optional<TKIndexPath> KZRireriZataCategoryViewController::willSelectRowAtIndexPath(
    TKTableView&, const TKIndexPath& indexPath)
{
    // Data unit rows and the video row may be selected. For titles, apps and other rows the empty
    // result stops the selection before didSelectRowAtIndexPath is reached.
    if (_sectionModel.isDataUnitRowAtIndexPath(indexPath)) return indexPath;
    if (_sectionModel._isVideoCellAtIndexPath(indexPath)) return indexPath;
    return std::nullopt;
}

void KZRireriZataCategoryViewController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    const uint64_t section = _sectionModel._categoryDetailSectionForTableViewIndexPath(indexPath);
    // Sections that hold no data units end here, after the highlight has been taken off the row.
    if (!_sectionModel.dashboardUnitsInSections().count(section)) return;
    auto dataUnit = _sectionModel._dataUnitAtIndexPath(indexPath);
    if (!dataUnit) return;
    // The selected scope is shared through the controller manager, so it is set before the detail
    // screen is created and can find it in place.
    _controllerManager->selectedTimeScopeController()->setSelectedTimeScope(
        _sectionModel._detailTimeScopeForCategorySection(section));
    _pushControllerForDataUnit(dataUnit, true);
}

// Used both for taps and for replayed activities. The detail screen is returned even when there is
// no navigation controller to push it on, and the transition to it is recorded after the push.
std::shared_ptr<KZDataUnitDetailViewController> KZRireriZataCategoryViewController::_pushControllerForDataUnit(
    const QSDataUnitRef& dataUnit, bool animated)
{
    auto detail = KZDataUnitDetailViewController::create(dataUnit, _controllerManager);
    if (auto navigation = navigationController()) navigation->pushViewController(detail, animated);
    _addActivityForDataUnit(dataUnit, detail);
    return detail;
}

// --- Video ---

void KZRireriZataCategoryViewController::_beginVideoPlayback()
{
    // Categories without a video have no identifier, and the tap then ends before the poster
    // changes state.
    auto identifier = _videoDataProvider ? _videoDataProvider->videoURLManagerIdentifier() : std::nullopt;
    auto cell = _videoCell();
    if (!identifier) return;
    cell->setState(1);
    // The fetch holds the screen strongly, so the callback can still reset the poster or present
    // the player when the address arrives late.
    auto self = _self();
    KZVideoURLManager::fetchURLForVideoWithIdentifier(
        *identifier, [self](const std::optional<BSURL>& url, const BSErrorRef&) {
            // Without an address there is nothing to play: the poster goes back to idle.
            if (!url) {
                self->_videoCell()->setState(0);
                return;
            }
            QSLogTellavore().log("Creating player with vdeo URL %{public}@", url->absoluteString());
            self->_player = TKPlayer::playerWithURL(url->absoluteString());
            // _player must be set before this call, which reads it. Once the video counts as
            // completed for the category, no observer is needed.
            if (!self->_firstTimeExperienceCompleted) self->_watchFirstTimeMark();
            auto playerScreen = std::make_shared<KZRireriZataCategoryVideoPlayerViewController>();
            playerScreen->setPlayer(self->_player);
            // The presentation closure holds both screens weakly, so it does not prolong the life
            // of either; each step is skipped if its screen is gone.
            std::weak_ptr<KZRireriZataCategoryVideoPlayerViewController> weakPlayer = playerScreen;
            std::weak_ptr<KZRireriZataCategoryViewController> weakSelf = self;
            self->presentViewController(playerScreen, true, [weakSelf, weakPlayer] {
                // The poster returns to idle only after the player has been presented, and
                // playback starts at that moment.
                if (auto strong = weakSelf.lock()) strong->_videoCell()->setState(0);
                if (auto screen = weakPlayer.lock()) screen->playbackControlsController().autoplay();
            });
        });
}

// Sets up whichever observer fits what is known of the length. A known length gets a boundary
// observer at the mark; an unknown one gets a periodic observer that calls this method again
// later. _playerObserver has room for one of them at a time.
void KZRireriZataCategoryViewController::_watchFirstTimeMark()
{
    if (!_player) return;
    std::weak_ptr<KZRireriZataCategoryViewController> weak = _self();
    const auto item = _player->currentItem();
    const TKMediaTime duration = item && item->asset() ? item->asset()->duration() : TKMediaTimeZero;
    if (!duration.isValid() && item && item->status() == TKPlayerItemStatusUnknown) {
        // The stream's length is known only once its playlist has loaded: until then a periodic
        // observer waits for it, then the mark is set as for a known length.
        _playerObserver
            = _player->addPeriodicTimeObserverForInterval(TKMediaTimeMake(1, 4), DQQueue::main(), [weak](TKMediaTime) {
                  auto self = weak.lock();
                  // The observer may have been stopped while this call was waiting, and there is
                  // then no token left to remove.
                  if (!self || !self->_player || !self->_playerObserver) return;
                  const auto current = self->_player->currentItem();
                  // Still loading: keep the observer and look again at the next call.
                  if (current && current->status() == TKPlayerItemStatusUnknown) return;
                  // The periodic observer must be removed before the method runs again, since the
                  // new token would take its place and the old one be lost.
                  self->_player->removeTimeObserver(*self->_playerObserver);
                  self->_playerObserver.reset();
                  // An item that failed gets no mark. For a ready item the status is no longer
                  // unknown, so the second run goes past the periodic branch and cannot repeat
                  // without end.
                  if (current && current->status() == TKPlayerItemStatusReadyToPlay) self->_watchFirstTimeMark();
              });
        return;
    }
    const TKMediaTime mark = firstTimeMark(_player);
    // No mark is set without a known length, or for one so short that it truncates to zero: a
    // value of 1 gives 0.8 and so 0.
    if (mark.value < 1) return;
    _playerObserver = _player->addBoundaryTimeObserverForTimes({mark}, DQQueue::main(), [weak] {
        if (auto strong = weak.lock()) {
            // Completion is stored first, then the observer is dropped. _stopVideoObserver may
            // store it a second time, which changes nothing as the same value is written.
            strong->_userCompletedVideo();
            strong->_stopVideoObserver();
        }
    });
}

void KZRireriZataCategoryViewController::_userCompletedVideo()
{
    // In store demo mode neither the stored flag nor the member changes, so the next playback sets
    // up the mark again.
    if (_QSBehavior::sharedBehavior().isRunningStoreDemoMode()) return;
    if (!_category || _category->categoryName().empty()) return;
    // Both copies are updated: the default lasts beyond this screen, and the member spares
    // _beginVideoPlayback another lookup.
    BSUserDefaults::standardUserDefaults().setBool(true, _firstTimeExperienceKey(_category->categoryName()));
    _firstTimeExperienceCompleted = true;
}

void KZRireriZataCategoryViewController::_stopVideoObserver()
{
    // Without an observer there is nothing to end. Clearing the token below makes repeated calls
    // from the mark, viewWillDisappear and the destructor harmless.
    if (!_playerObserver) return;
    if (_player) _player->removeTimeObserver(*_playerObserver);
    _playerObserver.reset();
    const TKMediaTime mark = firstTimeMark(_player);
    // The play position counts as well, so leaving the screen past the mark completes the video
    // even if the boundary block has not run. With a mark at 100 seconds, stopping at 110 counts
    // and stopping at 90 does not.
    if (_player && TKMediaTimeCompare(_player->currentTime(), mark) >= 0) _userCompletedVideo();
}

// --- Peek preview ---

void KZRireriZataCategoryViewController::traitCollectionDidChange(const TKTraitCollection& previous)
{
    QSViewController::traitCollectionDidChange(previous);
    if (!isViewLoaded()) return;
    const bool available = traitCollection().forceTouchCapability == TKForceTouchCapabilityAvailable;
    // The stored context shows whether the screen is registered, so repeated trait changes neither
    // register twice nor unregister twice.
    if (available && !_previewingContext) {
        _previewingContext = registerForPreviewingWithDelegate(_self(), view());
    } else if (!available && _previewingContext) {
        unregisterForPreviewingWithContext(_previewingContext);
        _previewingContext.reset();
        // The preview screen is dropped together with the registration, and a later preview builds
        // a new one.
        _previewingController.reset();
    }
}

// Returning null means no preview for this spot. Each check rules out one kind of place: no row, a
// section without previews, a title row, a data unit without a portrait chart, or a cell that
// cannot say which area was pressed.
std::shared_ptr<TKViewController> KZRireriZataCategoryViewController::viewControllerForLocation(
    TKViewControllerPreviewing& context, TKPoint location)
{
    const TKPoint point = view()->convertPointToView(location, _tableView.get());
    auto indexPath = _tableView->indexPathForRowAtPoint(point);
    if (!indexPath) return nullptr;
    const uint64_t section = _sectionModel._categoryDetailSectionForTableViewIndexPath(*indexPath);
    // Relies on the numeric order of the section constants: every section from Promoted to
    // ThisYear must lie between the two, and a new constant placed there would be let through.
    if (section < KZCategorySectionPromoted || section > KZCategorySectionThisYear) return nullptr;
    // Outside the promoted section, row 0 is the heading and has no data unit to preview.
    if (section != KZCategorySectionPromoted && indexPath->row == 0) return nullptr;
    if (!_sectionModel.dashboardUnitsInSections().count(section)) return nullptr;
    _controllerManager->selectedTimeScopeController()->setSelectedTimeScope(
        _sectionModel._detailTimeScopeForCategorySection(section));
    auto dataUnit = _sectionModel._dataUnitAtIndexPath(*indexPath);
    if (!dataUnit || !dataUnit->anyPortraitChartDefinition()) return nullptr;
    // One preview screen is built on first use and given a new data unit each time.
    if (!_previewingController)
        _previewingController = std::make_shared<KZDataUnitDetailPreviewingViewController>(_controllerManager);
    _previewingController->setDataUnit(dataUnit);
    // A missing cell and a cell without the force touch interface both end as null here.
    auto forceTouch
        = std::dynamic_pointer_cast<KZDashboardCellForceTouchDelegate>(_tableView->cellForRowAtIndexPath(*indexPath));
    if (!forceTouch) return nullptr;
    // The frame comes in table coordinates, while the context expects those of the registered
    // view.
    context.setSourceRect(_tableView->convertRectToView(forceTouch->forceTouchFrame(), view().get()));
    return _previewingController;
}

void KZRireriZataCategoryViewController::commitViewController(
    TKViewControllerPreviewing&, const std::shared_ptr<TKViewController>&)
{
    // The screen passed in is not pushed. The data unit remembered by the preview screen is used
    // to build a full detail screen, so without one there is nothing to open.
    if (!_previewingController || !_previewingController->dataUnit()) return;
    auto dataUnit = _previewingController->dataUnit();
    auto detail = KZDataUnitDetailViewController::create(dataUnit, _controllerManager);
    if (auto navigation = navigationController()) navigation->pushViewController(detail, true);
    _addActivityForDataUnit(dataUnit, detail);
}

// --- User activities ---

void KZRireriZataCategoryViewController::applyChangeActivity(const BSValue&) { }

KZUserActivityResponderRef KZRireriZataCategoryViewController::applyTransitionActivity(const BSValue& activity)
{
    // Only a transition written by _addActivityForDataUnit's key can be replayed here; null tells
    // the caller that no further screen was opened.
    if (!activity.contains(KZDataCategoryPushDataActivityKey)) return nullptr;
    // A value that is not an integer gives no identifier and ends in the same null result as an
    // unknown one.
    const auto identifier = activity.get(KZDataCategoryPushDataActivityKey).asInt64();
    auto dataUnit
        = identifier ? _controllerManager->dataUnitController()->dataUnitWithIdentifier(*identifier) : nullptr;
    // An identifier that names no data type leaves the replay on this screen.
    if (!dataUnit) return nullptr;
    // Pushed without animation. The detail screen is returned as the responder for whatever
    // follows in the replay.
    return _pushControllerForDataUnit(dataUnit, false);
}

BSValueArray KZRireriZataCategoryViewController::activitiesForLevelLocators(
    const BSValueArray& locators, uint64_t startAt)
{
    // Shares the placeholder category screen's handling, so both read the locators of this level
    // in the same way.
    return KZRireriZataPlaceholderCategoryViewController::activitiesForLevelLocators(locators, startAt);
}

void KZRireriZataCategoryViewController::_addActivityForDataUnit(
    const QSDataUnitRef& dataUnit, const KZUserActivityResponderRef& newResponder)
{
    // Stores the data unit's identifier under the key that applyTransitionActivity reads, so key
    // and value type must stay the same on both sides.
    _controllerManager->userActivityManager()->transitionActivityForResponder(this, newResponder,
        BSValue::dictionary({{KZDataCategoryPushDataActivityKey, BSValue(dataUnit->dataUnitIdentifier())}}));
}

void KZRireriZataCategoryViewController::_updateActivityForViewDidAppear()
{
    // This screen has no state of its own to restore: it records an empty value with its title,
    // and applyChangeActivity accordingly does nothing.
    _controllerManager->userActivityManager()->changeActivityForResponder(this, BSValue(), title(), std::nullopt);
}
