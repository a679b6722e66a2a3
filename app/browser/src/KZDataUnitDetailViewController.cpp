/*
 * Shows one data unit as a grouped table with its chart, favourite switch, links to further
 * screens, suggested apps and description. create() attaches the observers, asks for store data
 * and sets up landscape once the object is shared. _setupRowsInUse decides which rows exist, and
 * the lookups after it translate between table positions and row types, so the table callbacks
 * work by type or by cell tag. The time scope lives in the shared selectedTimeScopeController, and
 * every change made here goes through _changeTimeScope. Notifications can arrive before the view
 * has loaded, so handlers that touch the table check for it first.
 */
#include "KZDataUnitDetailViewController.h"

#include "BSDate.h"
#include "BSLocale.h"
#include "DQQueue.h"
#include "KZBrowserCells.h"
#include "KZBrowserScreens.h"
#include "KZBrowserStorePage.h"
#include "KZControllerManager.h"
#include "KZDashboardChartItem.h"
#include "KZDataListScreens.h"
#include "KZDataProviders.h"
#include "KZDataUnitDescriptionView.h"
#include "KZInteractiveChartViewController.h"
#include "KZSelectedTimeScopeController.h"
#include "KZShellBundle.h"
#include "KZSourcesViewController.h"
#include "KZStoreDataProvider.h"
#include "KZTimeScopeControl.h"
#include "KZUserActivityManager.h"
#include "QSAdditions.h"
#include "QSDataCategory.h"
#include "QSDataUnitController.h"
#include "QSNavigationController.h"
#include "QSUIFunctions.h"
#include "QSUnitController.h"
#include "TKApplication.h"
#include "TKBarButtonItem.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKLabel.h"
#include "TKNavigationController.h"
#include "TKNavigationItem.h"

#include <algorithm>

namespace {

const std::string kDetailChangeTimescopeActivityKey = "_DetailChangeTimescopeActivityKey";
constexpr double kTimeScopeControlHeight = 39;

} // namespace

// The steps after construction need shared_from_this, which works only once a shared_ptr owns the
// object; called from the constructor they would throw.
std::shared_ptr<KZDataUnitDetailViewController> KZDataUnitDetailViewController::create(
    QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager)
{
    std::shared_ptr<KZDataUnitDetailViewController> screen(
        new KZDataUnitDetailViewController(std::move(dataUnit), std::move(controllerManager)));
    screen->_setupObservers();
    screen->_loadStoreData(nullptr);
    // An activity summary gets no landscape transition, so rotating it never reaches the
    // interactive chart.
    if (!screen->_dataUnit->isActivitySummary())
        screen->_landscapeTransition = QSUILandscapeTransition::create(screen, screen);
    return screen;
}

KZDataUnitDetailViewController::KZDataUnitDetailViewController(
    QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager)
    : _controllerManager(std::move(controllerManager))
    , _dataUnit(std::move(dataUnit))
{
    setTitle(_dataUnit->displayName());
    // Has to be filled before _setupRowsInUse, because the check for the unit row reads it.
    _availableUnits = QSUnitControllerAvailableUnitsForDataUnit(_dataUnit);
    auto category = _controllerManager->dataCategoryController()->categoryWithID(_dataUnit->categoryIdentifier());
    _chartItem = KZDashboardChartItem::create(
        _dataUnit, false, category, _controllerManager, _controllerManager->healthStore());
    _setupRowsInUse();
}

KZDataUnitDetailViewController::~KZDataUnitDetailViewController()
{
    // The order and favourites controllers hold their observers weakly; the notifications go here.
    for (auto token : _observerTokens) BSNotificationCenter::defaultCenter().removeObserver(token);
}

// The cast is unchecked, which is fine because this object is a KZDataUnitDetailViewController by
// definition. It must not be called from the constructor or the destructor, where no shared owner
// exists.
std::shared_ptr<KZDataUnitDetailViewController> KZDataUnitDetailViewController::_self()
{
    return std::static_pointer_cast<KZDataUnitDetailViewController>(shared_from_this());
}

// Asking for the view runs viewDidLoad, which makes the table, so outside callers get a table even
// before the screen shows. The methods here read _tableView instead, to avoid loading the view
// just to refresh it.
std::shared_ptr<TKTableView> KZDataUnitDetailViewController::tableView()
{
    if (!isViewLoaded()) (void)view();
    return _tableView;
}

// Made on first use and kept, so the rows share one font.
std::shared_ptr<TKFont> KZDataUnitDetailViewController::bodyFont()
{
    if (!_bodyFont) _bodyFont = qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody);
    return _bodyFont;
}

// --- Rows ---

void KZDataUnitDetailViewController::_setupRowsInUse()
{
    // The map is ordered by section key, and that order is the order on screen. A section without
    // rows is left out of the map, so table section numbers count only the sections present.
    std::map<uint64_t, std::vector<uint64_t>> rows;
    std::vector<uint64_t> main;
    // The order of the pushes is the order of the rows. A data unit with a chart that can be a
    // favourite and has units to choose from gets five rows: chart, favourite switch, show all,
    // access, unit.
    if (_dataUnit->anyPortraitChartDefinition()) main.push_back(KZDetailRowTypeChart);
    if (_dataUnit->canBecomeFavorite()) main.push_back(KZDetailRowTypeFavoriteSwitch);
    if (!_dataUnit->isActivitySummary()) main.push_back(KZDetailRowTypeShowAll);
    // Added without a condition, so the main section is never empty.
    main.push_back(KZDetailRowTypeAccess);
    if (_shouldShowUnitsRow()) main.push_back(KZDetailRowTypeSelectedUnit);
    rows[KZDetailSectionMain] = main;
    if (_shouldShowAppsRow()) rows[KZDetailSectionApps] = {KZDetailRowTypeAppSwoosh};
    if (!_dataUnit->summary().empty()) rows[KZDetailSectionDescription] = {KZDetailRowTypeDescription};
    // The finished map replaces the old one in one step. The table is not told, so a caller with a
    // loaded table has to insert or delete the matching sections itself.
    _rowsForKZDetailSection = std::move(rows);
}

// Turns a table section number into a section key by walking the ordered map. The bounds are
// checked first, since advancing an iterator past the end is undefined.
std::optional<uint64_t> KZDataUnitDetailViewController::_detailSectionForSection(int64_t section) const
{
    if (section < 0 || size_t(section) >= _rowsForKZDetailSection.size()) return std::nullopt;
    return std::next(_rowsForKZDetailSection.begin(), section)->first;
}

std::optional<uint64_t> KZDataUnitDetailViewController::_detailSectionForIndexPath(const TKIndexPath& indexPath) const
{
    return _detailSectionForSection(indexPath.section);
}

// Gives no value for a section or row out of range, and the table callbacks treat that as an
// unknown row. The at() cannot throw, because the key has just come from the same map.
std::optional<uint64_t> KZDataUnitDetailViewController::_rowTypeAtIndexPath(const TKIndexPath& indexPath) const
{
    auto section = _detailSectionForIndexPath(indexPath);
    if (!section) return std::nullopt;
    const auto& rows = _rowsForKZDetailSection.at(*section);
    if (indexPath.row < 0 || size_t(indexPath.row) >= rows.size()) return std::nullopt;
    return rows[size_t(indexPath.row)];
}

// The reverse lookup, counting the sections as it goes. With main, apps and description present in
// that order, the description row is at section 2, row 0; without the apps it is at section 1, row
// 0. A row type not in use gives no value.
std::optional<TKIndexPath> KZDataUnitDetailViewController::_indexPathForRowType(uint64_t rowType) const
{
    int64_t section = 0;
    for (const auto& [detailSection, rows] : _rowsForKZDetailSection) {
        if (auto found = std::find(rows.begin(), rows.end(), rowType); found != rows.end()) {
            return TKIndexPath::forRow(found - rows.begin(), section);
        }
        ++section;
    }
    return std::nullopt;
}

std::string KZDataUnitDetailViewController::_selectedUnitCellText() const
{
    return _controllerManager->unitController()->localizedLongDisplayNameForDataUnit(_dataUnit);
}

// Needs units to choose from and a name for the current one, so the row never shows an empty
// value.
bool KZDataUnitDetailViewController::_shouldShowUnitsRow() const
{
    return !_availableUnits.empty() && !_selectedUnitCellText().empty();
}

// Both conditions can change while the screen is open: store data may arrive and the restriction
// may be switched. _showAppsRowIfNecessary and _didBecomeActive therefore ask again.
bool KZDataUnitDetailViewController::_shouldShowAppsRow() const
{
    if (!KZStoreDataProvider::sharedInstance()->hasLocalStoreDataForQSDataUnit(*_dataUnit)) return false;
    return KZBrowserIsOnDeviceAppInstallationAllowed();
}

bool KZDataUnitDetailViewController::_isDataUnitFavorited() const
{
    return _controllerManager->favoriteDataUnitsController()->dataUnitIsFavorited(_dataUnit);
}

// --- Observers ---

void KZDataUnitDetailViewController::_setupObservers()
{
    auto self = _self();
    _controllerManager->dataProviderOrderController()->addObserver(self);
    // The favourites controller is observed under the same condition that adds the switch row, so
    // without a switch there is nothing to update.
    if (_dataUnit->canBecomeFavorite()) {
        _controllerManager->favoriteDataUnitsController()->addObserver(self);
        _observingFavorites = true;
    }
    auto& center = BSNotificationCenter::defaultCenter();
    // The tokens are kept because the destructor removes the notification observers through them.
    // A new notification belongs in this list, or it is not removed with the rest.
    _observerTokens = {
        center.addObserver(
            self, &KZDataUnitDetailViewController::_localeDidChange, BSCurrentLocaleDidChangeNotification),
        center.addObserver(self, &KZDataUnitDetailViewController::_unitPreferencesDidUpdate,
            QSUnitControllerUnitPreferencesDidChangeNotification),
        center.addWeakObserver(self, KZStoreDataProviderFerrantDataIsAvailable, nullptr, nullptr,
            [weak = std::weak_ptr<KZDataUnitDetailViewController>(self)](const BSNotification& notification) {
                // A lambda is used because _loadStoreData takes a pointer, null when called from
                // create(), while the other handlers take a reference. The weak pointer keeps the
                // registration from holding the screen alive.
                if (auto strong = weak.lock()) strong->_loadStoreData(&notification);
            }),
        center.addObserver(
            self, &KZDataUnitDetailViewController::_showAppsRowIfNecessary, KZStoreDataProviderReceivedStoreData),
        center.addObserver(
            self, &KZDataUnitDetailViewController::_didBecomeActive, TKApplicationDidBecomeActiveNotification),
        center.addObserver(self, &KZDataUnitDetailViewController::_dataUnitStringsChanged,
            QSDataUnitControllerDataUnitStringValuesChangedNotification),
    };
    _observing = true;
}

void KZDataUnitDetailViewController::dataProviderOrderUpdatedWithOrder(
    const std::vector<QSSource>&, const QSObjectTypeRef&)
{
    // A new order of sources can change which data the chart draws, so the chart is invalidated.
    _chartItem->invalidateChart();
}

// The state is read at once from the controller passed in, and only the resulting bool travels to
// the main queue. The row is looked up again there, because sections may have come or gone in the
// meantime.
void KZDataUnitDetailViewController::favoriteDataUnitsControllerDidUpdate(KZFavoriteDataUnitsController& controller)
{
    auto weak = std::weak_ptr<KZDataUnitDetailViewController>(_self());
    const bool favorited = controller.dataUnitIsFavorited(_dataUnit);
    DQQueue::main()->async([weak, favorited] {
        auto self = weak.lock();
        if (!self || !self->_tableView) return;
        auto indexPath = self->_indexPathForRowType(KZDetailRowTypeFavoriteSwitch);
        if (!indexPath) return;
        // The cast also fails for a null cell, so a switch row without a live cell is simply left
        // alone.
        if (auto cell
            = std::dynamic_pointer_cast<QSSwitchTableViewCell>(self->_tableView->cellForRowAtIndexPath(*indexPath)))
            cell->setOn(favorited);
    });
}

void KZDataUnitDetailViewController::switchCellValueChanged(QSSwitchTableViewCell&, bool value)
{
    // Only the controller is changed here; the switch is brought in line through
    // favoriteDataUnitsControllerDidUpdate.
    _controllerManager->favoriteDataUnitsController()->setIsFavorited(value, _dataUnit);
}

// The chart item is marked even without a table, so a view loaded later starts from the new
// locale. With a table, the live chart cell gets its sources again before the reload.
void KZDataUnitDetailViewController::_localeDidChange(const BSNotification&)
{
    _chartItem->setLocaleDidChange(true);
    if (!_tableView) return;
    if (auto indexPath = _indexPathForRowType(KZDetailRowTypeChart)) {
        if (auto cell = _tableView->cellForRowAtIndexPath(*indexPath)) KZSetCellSources(cell, _chartItem);
    }
    _tableView->reloadData();
}

void KZDataUnitDetailViewController::_unitPreferencesDidUpdate(const BSNotification&)
{
    // The reload is queued on the main queue with a weak pointer, so a screen that closes first is
    // neither kept alive nor touched. It brings the new unit into the unit row's text.
    DQQueue::main()->async([weak = std::weak_ptr<KZDataUnitDetailViewController>(_self())] {
        if (auto self = weak.lock(); self && self->_tableView) self->_tableView->reloadData();
    });
}

// The title and the chart hold text taken from the data unit, so they are refreshed even while no
// table exists. The other rows pick up new strings in the reload.
void KZDataUnitDetailViewController::_dataUnitStringsChanged(const BSNotification&)
{
    setTitle(_dataUnit->displayName());
    _chartItem->invalidateChart();
    if (_tableView) _tableView->reloadData();
}

// --- Suggested apps ---

void KZDataUnitDetailViewController::_loadStoreData(const BSNotification*)
{
    KZStoreDataProvider::sharedInstance()->downloadStoreDataForQSDataUnitIfNecessary(*_dataUnit);
}

// The cell is made once and kept, because its items are filled in later and would be lost with a
// new cell. The tag and delegate are set here as well, since _showAppsRowIfNecessary can reach
// this method without passing through _cellForRowType.
std::shared_ptr<KZAppSwooshTableViewCell> KZDataUnitDetailViewController::_appSwooshCell()
{
    if (!_swooshCell) {
        _swooshCell = KZAppSwooshTableViewCell::createWithDataUnit(_dataUnit, "AppSwooshTableViewCell");
        _swooshCell->setTag(KZDetailRowTypeAppSwoosh);
        _swooshCell->setDelegate(_self());
        std::weak_ptr<KZAppSwooshTableViewCell> cell = _swooshCell;
        KZStoreDataProvider::sharedInstance()->storeDataForQSDataUnit(
            *_dataUnit, [cell](const std::optional<KZStoreDataProvider::StoreRecords>& records, const BSErrorRef&) {
                // The callback holds the cell weakly and ignores a result without records, so a
                // failed request leaves the cell as it is.
                if (auto strong = cell.lock(); strong && records) strong->setStoreItems(*records);
            });
    }
    return _swooshCell;
}

// Reacts only to store data for this screen's own type, and only when the apps section has to
// appear or go. If the section is already in the wanted state, the new data is not applied here.
void KZDataUnitDetailViewController::_showAppsRowIfNecessary(const BSNotification& notification)
{
    if (!isViewLoaded()) return;
    const auto identifier = notification.userInfo().get(KZStoreDataProviderTypeIdentifier).asString();
    if (!identifier || identifier != KZStoreDataProvider::typeIdentifierForQSDataUnit(*_dataUnit)) return;
    const bool shown = _rowsForKZDetailSection.count(KZDetailSectionApps) > 0;
    const bool wanted = _shouldShowAppsRow();
    if (shown == wanted) return;
    if (wanted) {
        // The section is inserted first and the cell filled afterwards; since the cell is cached,
        // the row shown and the one filled here are the same object. A notification without a list
        // leaves it with no items.
        _insertAppsRowAnimated();
        std::vector<BSValue> items;
        if (const auto* list = notification.userInfo().get(KZStoreDataProviderStoreData).arrayPointer())
            items.assign(list->begin(), list->end());
        _appSwooshCell()->setStoreItems(items);
    } else {
        _removeAppsRowAnimated();
    }
}

// The map changes before the table is told, because the table asks for its new section count
// during the update and would reject a mismatch. The fixed index 1 relies on the apps key sorting
// right after the main key. _removeAppsRowAnimated follows the same two rules.
void KZDataUnitDetailViewController::_insertAppsRowAnimated()
{
    _rowsForKZDetailSection[KZDetailSectionApps] = {KZDetailRowTypeAppSwoosh};
    if (_tableView) _tableView->insertSections({1}, TKTableViewRowAnimationFade);
}

void KZDataUnitDetailViewController::_removeAppsRowAnimated()
{
    _rowsForKZDetailSection.erase(KZDetailSectionApps);
    if (_tableView) _tableView->deleteSections({1}, TKTableViewRowAnimationFade);
}

void KZDataUnitDetailViewController::_didBecomeActive(const BSNotification&)
{
    // Read before _setupRowsInUse replaces the map, because the old state decides between deleting
    // and inserting. The rows are checked on activation since the install restriction can change
    // while the app is in the background.
    const bool shown = _rowsForKZDetailSection.count(KZDetailSectionApps) > 0;
    if (shown == _shouldShowAppsRow()) return;
    _setupRowsInUse();
    if (!_tableView) return;
    if (shown) {
        _tableView->deleteSections({1}, TKTableViewRowAnimationFade);
    } else {
        _tableView->insertSections({1}, TKTableViewRowAnimationFade);
    }
}

void KZDataUnitDetailViewController::showStorePageWithStoreID(KZAppSwooshTableViewCell&, int64_t storeID)
{
    _displayAppWithStoreID(storeID);
}

void KZDataUnitDetailViewController::_displayAppWithStoreID(int64_t storeID)
{
    // This screen is passed as the delegate, so productViewControllerDidFinish is what closes the
    // sheet again.
    _storePageViewController = KZMakeStoreProductViewController(storeID, _self());
    presentViewController(_storePageViewController, true);
}

void KZDataUnitDetailViewController::productViewControllerDidFinish(MQStoreProductViewController&)
{
    dismissViewControllerAnimated(true);
}

// --- Landscape ---

std::shared_ptr<TKViewController> KZDataUnitDetailViewController::landscapeViewControllerForLandscapeTransition(
    QSUILandscapeTransition&)
{
    // The interactive chart receives a list holding just this data unit.
    return KZInteractiveChartViewController::create({_dataUnit}, _controllerManager, std::nullopt);
}

bool KZDataUnitDetailViewController::shouldTransitionToLandscapeViewControllerWithTransition(QSUILandscapeTransition&)
{
    // Without a portrait chart definition turning the device changes nothing.
    return _dataUnit->anyPortraitChartDefinition();
}

// --- View ---

void KZDataUnitDetailViewController::loadView() { QSViewController::loadView(); }

void KZDataUnitDetailViewController::viewDidLoad()
{
    QSViewController::viewDidLoad();
    auto root = view();
    const TKRect bounds = root->bounds();
    // Without a navigation palette the control sits in the screen's own view, right under the
    // navigation bar, and the table fills the rest.
    const double controlHeight = _dataUnit->anyPortraitChartDefinition() ? kTimeScopeControlHeight : 0;
    // With a chart the table starts below the 39 point control: in a view 667 high it begins at 39
    // and is 628 high. Without a chart it fills the whole view.
    _tableView = std::make_shared<TKTableView>(
        TKRect{{0, controlHeight}, {bounds.size.width, bounds.size.height - controlHeight}}, TKTableViewStyleGrouped);
    _tableView->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleHeight);
    auto self = _self();
    _tableView->setDelegate(self);
    _tableView->setDataSource(self);
    _tableView->setContentInset({0, 0, 4, 0});
    _tableView->setBackgroundColor(TKColor::colorWithWhite(0.9686274528503418, 1));
    _tableView->setRowHeight(TKTableViewAutomaticDimension);
    root->addSubview(_tableView);

    // The control is made even when there is no chart and then hidden, because viewWillAppear and
    // _timeFrameForChartsChanged use it without a null check.
    _timeSpanControl = KZTimeScopeControl::controlWithFrame({{0, 0}, {bounds.size.width, kTimeScopeControlHeight}}, 0,
        {KZTimeScopeDay, KZTimeScopeWeek, KZTimeScopeMonth, KZTimeScopeYear});
    _timeSpanControl->setAutoresizingMask(TKViewAutoresizingFlexibleWidth);
    _timeSpanControl->addTarget(
        self, &KZDataUnitDetailViewController::_timeFrameForChartsChanged, TKControlEventValueChanged);
    _timeSpanControl->setHidden(!_dataUnit->anyPortraitChartDefinition());
    root->addSubview(_timeSpanControl);

    if (_dataUnit->allowsManualEntry()) {
        // The button belongs to the screen's navigation item, so a strong capture would form a
        // cycle and the screen would never be freed.
        std::weak_ptr<KZDataUnitDetailViewController> weak = self;
        navigationItem()->setRightBarButtonItem(
            std::make_shared<TKBarButtonItem>(TKBarButtonSystemItemAdd, [weak](const auto&) {
                if (auto strong = weak.lock()) strong->_showAddDataVC(nullptr);
            }));
    }
}

// Without a navigation palette the control is part of the screen's own view: it shows under
// the navigation bar while the screen is on top and goes with the screen when another is pushed.
void KZDataUnitDetailViewController::_attachPaletteIfNecessary()
{
    if (_timeSpanControl) _timeSpanControl->setHidden(!_dataUnit->anyPortraitChartDefinition());
}

void KZDataUnitDetailViewController::_detachPaletteIfNecessary() { }

// The shared time scope may have been changed by another screen, so it is copied into the control
// first. The change handler is then called by hand, which reloads the table and updates the
// activity as if the user had chosen that scope.
void KZDataUnitDetailViewController::viewWillAppear(bool animated)
{
    QSViewController::viewWillAppear(animated);
    if (_dataUnit->anyPortraitChartDefinition()) _attachPaletteIfNecessary();
    _timeSpanControl->setSelectedTimeScope(_controllerManager->selectedTimeScopeController()->selectedTimeScope());
    _timeFrameForChartsChanged(_timeSpanControl);
}

// Sends the activity without a time scope. It comes after the one sent from viewWillAppear, which
// carries the scope.
void KZDataUnitDetailViewController::viewDidAppear(bool animated)
{
    _updateActivityForViewDidAppear();
    QSViewController::viewDidAppear(animated);
}

void KZDataUnitDetailViewController::viewWillDisappear(bool animated) { QSViewController::viewWillDisappear(animated); }

void KZDataUnitDetailViewController::viewDidDisappear(bool animated)
{
    QSViewController::viewDidDisappear(animated);
    _detachPaletteIfNecessary();
}

// --- Time scope and activities ---

void KZDataUnitDetailViewController::_timeFrameForChartsChanged(const std::shared_ptr<TKControl>&)
{
    // The sender is ignored and the control read directly, so viewWillAppear can call this without
    // a real event.
    _changeTimeScope(_timeSpanControl->selectedTimeScope());
}

// The shared controller is set first, because the reload makes the chart row read its scope from
// there. The control and the table are checked for null since an activity can arrive before the
// view has loaded.
void KZDataUnitDetailViewController::_changeTimeScope(KZTimeScope timeScope)
{
    _controllerManager->selectedTimeScopeController()->setSelectedTimeScope(timeScope);
    if (_timeSpanControl) _timeSpanControl->setSelectedTimeScope(timeScope);
    if (_tableView) _tableView->reloadData();
    _updateActivityForTimeScope(timeScope);
}

void KZDataUnitDetailViewController::_updateActivityForTimeScope(KZTimeScope timeScope)
{
    const auto keywords = _dataUnit->keywords();
    // The screen itself is the responder for the activity, and the scope is stored as an integer,
    // the form in which _handleTimeScopeActivity reads it back.
    _controllerManager->userActivityManager()->changeActivityForResponder(this,
        BSValue::dictionary({{kDetailChangeTimescopeActivityKey, BSValue(int64_t(timeScope))}}),
        _dataUnit->displayName(), std::set<std::string>(keywords.begin(), keywords.end()));
}

void KZDataUnitDetailViewController::_updateActivityForViewDidAppear()
{
    const auto keywords = _dataUnit->keywords();
    _controllerManager->userActivityManager()->changeActivityForResponder(
        this, BSValue(), _dataUnit->displayName(), std::set<std::string>(keywords.begin(), keywords.end()));
}

void KZDataUnitDetailViewController::applyChangeActivity(const BSValue& activity)
{
    _handleTimeScopeActivity(activity);
}

bool KZDataUnitDetailViewController::applyActivity(const BSValue& activity)
{
    return _handleTimeScopeActivity(activity);
}

// Returns whether the activity was used. A missing key, a value that is not an integer or a scope
// out of range returns false and changes nothing; applyActivity passes this result on, and
// applyChangeActivity drops it.
bool KZDataUnitDetailViewController::_handleTimeScopeActivity(const BSValue& activity)
{
    if (!activity.contains(kDetailChangeTimescopeActivityKey)) return false;
    const auto scope = activity.get(kDetailChangeTimescopeActivityKey).asInt64();
    // The check takes KZTimeScopeYear as the lowest value and KZTimeScopeDay as the highest. A
    // scope added outside these two would be refused.
    if (!scope || *scope < KZTimeScopeYear || *scope > KZTimeScopeDay) return false;
    _changeTimeScope(KZTimeScope(*scope));
    return true;
}

// --- Openers ---

void KZDataUnitDetailViewController::_showAddDataVC(const std::shared_ptr<void>&)
{
    auto screen = kz_addDataViewControllerWithControllerManager(
        _dataUnit, _controllerManager, _controllerManager->unitController(), BSDate::now());
    // A data unit for which no entry screen can be made leaves the button without effect. The
    // navigation controller gives the modal screen its own bar.
    if (!screen) return;
    presentViewController(std::make_shared<QSNavigationController>(screen), true);
}

void KZDataUnitDetailViewController::_showAllDataVC()
{
    auto provider = kz_listViewControllerDataProviderWithControllerManager(
        _dataUnit, _controllerManager, _controllerManager->unitController(), _dataUnit->showAllDataHierarchically());
    auto screen = KZMakeDataListViewController(_dataUnit, _controllerManager, provider);
    // The list is pushed, so nothing happens when the screen is not inside a navigation
    // controller.
    if (auto navigation = navigationController(); navigation && screen) navigation->pushViewController(screen, true);
}

// --- Table ---

int64_t KZDataUnitDetailViewController::numberOfSectionsInTableView(TKTableView&)
{
    return int64_t(_rowsForKZDetailSection.size());
}

int64_t KZDataUnitDetailViewController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    auto detailSection = _detailSectionForSection(section);
    // A section number out of range has no rows instead of making at() throw.
    return detailSection ? int64_t(_rowsForKZDetailSection.at(*detailSection).size()) : 0;
}

// The identifiers have to match those given to the cells when they are made, otherwise the table
// finds nothing to reuse.
std::optional<std::string> KZDataUnitDetailViewController::_reuseIdentifierForRowType(uint64_t rowType) const
{
    switch (rowType) {
    case KZDetailRowTypeChart: return "ChartTableViewCell";
    case KZDetailRowTypeFavoriteSwitch: return "AddToFavoriteTableViewCell";
    case KZDetailRowTypeShowAll: return "ShowAllDataTableViewCell";
    case KZDetailRowTypeSelectedUnit: return "UnitTableViewCell";
    case KZDetailRowTypeAppSwoosh: return "AppSwooshTableViewCell";
    default: return std::nullopt; // the access and description rows are made for every request
    }
}

TKTableViewCellRef KZDataUnitDetailViewController::_chartCell()
{
    // An activity summary draws rings and has no time scope at creation; _configureCell sends the
    // current scope to both kinds of cell later.
    auto cell = _dataUnit->isActivitySummary()
        ? KZMakeActivityRingCell("ChartTableViewCell", _controllerManager)
        : KZMakeDashboardChartCell("ChartTableViewCell", _controllerManager,
            _controllerManager->selectedTimeScopeController()->selectedTimeScope());
    KZSetCellMarginMode(cell, KZDashboardCellMarginModeDetail);
    KZSetCellSources(cell, _chartItem);
    return cell;
}

TKTableViewCellRef KZDataUnitDetailViewController::_favoriteSwitchCell()
{
    auto cell = std::make_shared<QSSwitchTableViewCell>(TKTableViewCellStyleDefault, "AddToFavoriteTableViewCell");
    cell->setSelectionStyle(TKTableViewCellSelectionStyleNone);
    cell->setDelegate(_self());
    cell->setDisplayText(KZLocalizedString("ADD_TO_FAVORITES"));
    // The starting state comes from the favourites controller; later changes reach the live cell
    // through the observer.
    cell->setOn(_isDataUnitFavorited());
    return cell;
}

TKTableViewCellRef KZDataUnitDetailViewController::_showAllCell()
{
    auto cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "ShowAllDataTableViewCell");
    cell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
    return cell;
}

TKTableViewCellRef KZDataUnitDetailViewController::_accessCell()
{
    auto cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "AccessTableViewCell");
    cell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
    return cell;
}

TKTableViewCellRef KZDataUnitDetailViewController::_selectedUnitCell()
{
    // The Value1 style is needed for the label on the right, where _configureCell writes the name
    // of the unit.
    return std::make_shared<TKTableViewCell>(TKTableViewCellStyleValue1, "UnitTableViewCell");
}

TKTableViewCellRef KZDataUnitDetailViewController::_descriptionCell()
{
    return std::make_shared<KZDataUnitDescriptionTableViewCell>(_dataUnit, std::string());
}

// Makes a new cell, apart from the apps row, whose cached cell is returned. The text of the simple
// rows is left to _configureCell.
TKTableViewCellRef KZDataUnitDetailViewController::_cellForRowType(uint64_t rowType)
{
    TKTableViewCellRef cell;
    switch (rowType) {
    case KZDetailRowTypeChart: cell = _chartCell(); break;
    case KZDetailRowTypeFavoriteSwitch: cell = _favoriteSwitchCell(); break;
    case KZDetailRowTypeShowAll: cell = _showAllCell(); break;
    case KZDetailRowTypeAccess: cell = _accessCell(); break;
    case KZDetailRowTypeSelectedUnit: cell = _selectedUnitCell(); break;
    case KZDetailRowTypeDescription: cell = _descriptionCell(); break;
    case KZDetailRowTypeAppSwoosh: cell = _appSwooshCell(); break;
    default: cell = std::make_shared<TKTableViewCell>(); break;
    }
    // _configureCell, willDisplayCell and didSelectRowAtIndexPath recognise a cell by this tag. It
    // stays with the cell when it is reused, and a cell without it would get no text and no
    // action.
    cell->setTag(int64_t(rowType));
    return cell;
}

TKTableViewCellRef KZDataUnitDetailViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    const auto rowType = _rowTypeAtIndexPath(indexPath);
    // A position outside the current rows gets a blank cell, because the table must not be given
    // null.
    if (!rowType) return std::make_shared<TKTableViewCell>();
    TKTableViewCellRef cell;
    if (auto identifier = _reuseIdentifierForRowType(*rowType))
        cell = tableView.dequeueReusableCellWithIdentifier(*identifier);
    // Only a row without a reusable cell is built anew, but both kinds are configured below, so a
    // reused cell gets the current scope, unit and texts.
    if (!cell) cell = _cellForRowType(*rowType);
    _configureCell(cell, tableView);
    return cell;
}

// Works by the cell's tag and sets what can change between uses. The switch, description and apps
// rows fall to the default because they are filled when made.
void KZDataUnitDetailViewController::_configureCell(const TKTableViewCellRef& cell, TKTableView& tableView)
{
    switch (cell->tag()) {
    case KZDetailRowTypeChart:
        // The card's own edges stand for the separator.
        cell->setSeparatorInset({0, tableView.bounds().size.width, 0, 0});
        KZSetCellTimeScope(cell, _controllerManager->selectedTimeScopeController()->selectedTimeScope());
        break;
    case KZDetailRowTypeShowAll:
        cell->textLabel()->setText(KZLocalizedString("SHOW_ALL_DATA"));
        cell->textLabel()->setFont(bodyFont());
        cell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
        break;
    case KZDetailRowTypeAccess:
        cell->textLabel()->setText(KZLocalizedString("SHARE_DATA_TITLE"));
        cell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
        cell->textLabel()->setFont(bodyFont());
        break;
    case KZDetailRowTypeSelectedUnit:
        cell->textLabel()->setText(KZLocalizedString("UNIT"));
        // The arrow appears under the same condition that lets a tap open the unit screen, so a
        // row that cannot be changed does not look as if it could.
        cell->setAccessoryType(
            _canSelectUnitsRow() ? TKTableViewCellAccessoryDisclosureIndicator : TKTableViewCellAccessoryNone);
        cell->detailTextLabel()->setText(_selectedUnitCellText());
        cell->textLabel()->setFont(bodyFont());
        cell->detailTextLabel()->setFont(bodyFont());
        break;
    default: break;
    }
}

void KZDataUnitDetailViewController::willDisplayCell(TKTableView&, const TKTableViewCellRef& cell, const TKIndexPath&)
{
    // The sources are set again just before display, so a reused chart cell shows the current
    // chart item.
    if (cell->tag() == KZDetailRowTypeChart) KZSetCellSources(cell, _chartItem);
}

// The rows size themselves, so this is only a first guess for scrolling. The description is
// usually taller than a standard row and starts from its own minimum; a position without a row
// type compares unequal and gets 44.
std::optional<TKFloat> KZDataUnitDetailViewController::estimatedHeightForRowAtIndexPath(
    TKTableView&, const TKIndexPath& indexPath)
{
    if (_rowTypeAtIndexPath(indexPath) == KZDetailRowTypeDescription)
        return KZDataUnitDescriptionTableViewCell::minimumHeight();
    return 44;
}

std::optional<TKFloat> KZDataUnitDetailViewController::heightForHeaderInSection(TKTableView&, int64_t)
{
    return QSUIOnePixel();
}

// The description has no action, and the apps row handles its own touches and reports through its
// delegate.
bool KZDataUnitDetailViewController::shouldHighlightRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath)
{
    const auto rowType = _rowTypeAtIndexPath(indexPath);
    return rowType != KZDetailRowTypeDescription && rowType != KZDetailRowTypeAppSwoosh;
}

void KZDataUnitDetailViewController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    auto cell = tableView.cellForRowAtIndexPath(indexPath);
    // Without a live cell the type is looked up from the position. A position that has none
    // becomes UINT64_MAX, which converts to -1 and matches no case.
    const int64_t tag = cell ? cell->tag() : int64_t(_rowTypeAtIndexPath(indexPath).value_or(UINT64_MAX));
    auto navigation = navigationController();
    switch (tag) {
    case KZDetailRowTypeChart:
    case KZDetailRowTypeShowAll:
        // The chart row opens the same list as the show all row. An activity summary has no such
        // list, so a tap on its rings does nothing.
        if (!_dataUnit->isActivitySummary()) _showAllDataVC();
        break;
    case KZDetailRowTypeAccess:
        // The data sources and access screen of the sources subsystem; nothing while it is not registered.
        if (auto screen = KZMakeDataUnitDataSourcesViewController(_dataUnit, _controllerManager);
            screen && navigation) {
            navigation->pushViewController(screen, true);
        }
        break;
    case KZDetailRowTypeSelectedUnit:
        if (_canSelectUnitsRow()) {
            auto screen = KZMakeUnitPreferenceViewController(_availableUnits, _dataUnit,
                _controllerManager->unitController(), _dataUnit->unitPreferencesRequireChangeConfirmation());
            // The break leaves the switch, so neither way of showing the screen is tried with a
            // null pointer.
            if (!screen) break;
            // A unit change that needs confirmation is shown modally in its own navigation
            // controller, and this works without a navigation controller around this screen. Other
            // unit screens are pushed and need one.
            if (_dataUnit->unitPreferencesRequireChangeConfirmation()) {
                presentViewController(std::make_shared<QSNavigationController>(screen), true);
            } else if (navigation) {
                navigation->pushViewController(screen, true);
            }
        }
        break;
    default: break;
    }
}
