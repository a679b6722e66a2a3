/*
 * Shows one day's latest health summaries as a table of sections, with a spinner until the first
 * build arrives and a notice if the day is empty. Query batches and snapshots of the favourites go
 * to a serial queue, where they are merged into the BuildState, grouped and sorted. The finished
 * copy is posted to the main queue, where _apply takes it over if it belongs to the shown day. The
 * table methods read only that copy. A tapped row or a committed preview ends in the same delegate
 * call.
 */
#include "KZTodayDayViewController.h"

#include "BSError.h"
#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZCurrentValueTableViewCell.h"
#include "KZDashboardCellForceTouchDelegate.h"
#include "KZDataUnitDetailPreviewingViewController.h"
#include "KZSelectedTimeScopeController.h"
#include "KZShellBundle.h"
#include "KZShellLog.h"
#include "KZTodayDayNoContentView.h"
#include "KZTodayDaySectionHeaderView.h"
#include "QSDataUnitController.h"
#include "QSDateCache.h"
#include "QSHealthStore.h"
#include "QSObjectType.h"
#include "QSSendaraFrameworkBundle.h"
#include "TKActivityIndicatorView.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Summaries with these two type codes get no rows of their own; they are joined in the single item
// of the blood pressure unit.
constexpr int64_t systolicTypeCode = 16;
constexpr int64_t diastolicTypeCode = 17;
constexpr int64_t bloodPressureDataUnitIdentifier = 13;
constexpr char cellIdentifier[] = "Cell";
constexpr char headerIdentifier[] = "SectionHeader";

} // namespace

// What the build queue owns: the item dictionary of the latest batch, the query and day it
// belongs to, and the latest favourites snapshot. Touched only on the build queue.
struct KZTodayDayViewController::BuildState {
    // Set in the constructor before any block is queued, and only read afterwards.
    std::shared_ptr<KZControllerManager> controllerManager;
    // Null until a first batch has been merged, which also holds back the rows. Later it tells
    // whether an update belongs to the batch stored here.
    std::shared_ptr<_QSLatestSummariesQuery> query;
    // Travels with each build to the main queue, so that _apply can recognise a build for a day
    // that is no longer shown.
    BSDate date;
    DataUnitItems items;
    Favorites favorites;
};

KZTodayDayViewController::KZTodayDayViewController(
    std::shared_ptr<KZControllerManager> controllerManager, const BSDate& date)
    : _currentDate(date)
    , _controllerManager(std::move(controllerManager))
    , _activityIndicator(std::make_shared<TKActivityIndicatorView>(TKActivityIndicatorViewStyleGray))
    , _buildQueue(DQQueue::createSerial("com.vornik.Zovida.today.day-items", DQQueuePriorityHigh))
    , _buildState(std::make_shared<BuildState>())
{
    // Taken from the member, because the parameter was already moved from in the initialiser list.
    _buildState->controllerManager = _controllerManager;
    _activityIndicator->setHidesWhenStopped(true);
}

// Completes what the constructor cannot do: the observers and the query handlers need shared or
// weak pointers to the page, and these exist only once a shared_ptr owns it.
std::shared_ptr<KZTodayDayViewController> KZTodayDayViewController::create(
    std::shared_ptr<KZControllerManager> controllerManager, const BSDate& date)
{
    std::shared_ptr<KZTodayDayViewController> page(new KZTodayDayViewController(std::move(controllerManager), date));
    if (const auto& favorites
        = page->_controllerManager ? page->_controllerManager->favoriteDataUnitsController() : nullptr) {
        favorites->addObserver(page);
    }
    page->_stringsObserver
        = BSNotificationCenter::defaultCenter().addObserver(page, &KZTodayDayViewController::_dataUnitStringsChanged,
            QSDataUnitControllerDataUnitStringValuesChangedNotification, nullptr, DQQueue::main());
    // Sent before the query starts, so the serial queue stores the first favourites before it
    // merges the first batch.
    page->_sendFavoritesSnapshot();
    page->_loadData();
    return page;
}

// The handlers hold the page only weakly, so it can go away while its query still runs. The query
// is stopped here because the store would otherwise keep it.
KZTodayDayViewController::~KZTodayDayViewController()
{
    BSNotificationCenter::defaultCenter().removeObserver(_stringsObserver);
    if (_currentLongRunningQuery && _controllerManager && _controllerManager->healthStore()) {
        _controllerManager->healthStore()->stopQuery(_currentLongRunningQuery);
    }
}

// Loads again even if the date is unchanged. The scroll back to the top waits for the next
// viewWillAppear.
void KZTodayDayViewController::setCurrentDate(const BSDate& date)
{
    _currentDate = date;
    _needToResetContentOffset = true;
    _loadData();
}

// The insets are kept as a member so that a value set before the view is loaded still reaches the
// table in viewDidLoad. A layout pass is requested because the spinner's position depends on them.
void KZTodayDayViewController::setTableViewContentInset(const TKEdgeInsets& insets)
{
    _tableViewContentInset = insets;
    if (_tableView) _tableView->setContentInset(insets);
    if (isViewLoaded()) view()->setNeedsLayout();
}

void KZTodayDayViewController::viewDidLoad()
{
    QSViewController::viewDidLoad();
    _tableView = std::make_shared<TKTableView>(view()->bounds(), TKTableViewStylePlain);
    _tableView->setDataSource(std::dynamic_pointer_cast<TKTableViewDataSource>(shared_from_this()));
    _tableView->setDelegate(std::dynamic_pointer_cast<TKTableViewDelegate>(shared_from_this()));
    _tableView->setSeparatorStyle(TKTableViewCellSeparatorStyleNone);
    _tableView->setShowsVerticalScrollIndicator(false);
    _tableView->setContentInset(_tableViewContentInset);
    _tableView->setAutoresizingMask(TKViewAutoresizingFlexibleWidth | TKViewAutoresizingFlexibleHeight);
    _tableView->registerClassForHeaderFooterViewReuseIdentifier(
        [](const std::string& identifier) { return std::make_shared<KZTodayDaySectionHeaderView>(identifier); },
        headerIdentifier);
    view()->addSubview(_tableView);
    view()->addSubview(_activityIndicator);
    // A build may have been applied before the view was loaded, when _apply only stores the data.
    // These calls bring the views into line with that state.
    _updateScrollability();
    _updateActivityIndicatorVisibility();
    _updateNoContentViewVisibility();
    _updatePreviewingRegistration();
}

void KZTodayDayViewController::viewWillAppear(bool animated)
{
    QSViewController::viewWillAppear(animated);
    // An offset of minus the top inset puts the first row just below the inset: an inset of 64
    // gives an offset of -64. The flag is cleared so that later appearances keep the user's scroll
    // position.
    if (_needToResetContentOffset && _tableView) {
        _tableView->setContentOffset({0, -_tableViewContentInset.top}, false);
        _needToResetContentOffset = false;
    }
}

// With a table height of 600 and insets of 100 and 50 this gives (300 - 225) / 2 = 37.5, about a
// quarter of the insets' sum. Without a table the height counts as 0.
double KZTodayDayViewController::_activityIndicatorCenterYOffset() const
{
    const double height = _tableView ? _tableView->bounds().size.height : 0;
    const double top = _tableViewContentInset.top;
    const double bottom = _tableViewContentInset.bottom;
    return (std::round(height * 0.5) - std::round((height - bottom - top) * 0.5)) / 2;
}

void KZTodayDayViewController::viewDidLayoutSubviews()
{
    QSViewController::viewDidLayoutSubviews();
    const TKRect area = view()->bounds();
    // The table gets its frame first, since the spinner's offset is computed from the table's
    // height.
    if (_tableView) _tableView->setFrame(area);
    const TKSize spinner = _activityIndicator->sizeThatFits(area.size);
    const TKPoint centre{area.size.width / 2, area.size.height / 2 + _activityIndicatorCenterYOffset()};
    _activityIndicator->setFrame({{centre.x - spinner.width / 2, centre.y - spinner.height / 2}, spinner});
    if (_noContentView) {
        const double width = std::round(area.size.width * 0.9);
        const TKSize size = _noContentView->sizeThatFits({width, TKFloatMax});
        // The top of 0 is provisional. titleBaseline reads the title label's frame, which the
        // notice sets in its own layout pass, so that pass is forced before the final top is
        // computed. With the spinner's top at 290 and a baseline of 26, the notice ends up at 264.
        _noContentView->setFrame({{std::round((area.size.width - size.width) / 2), 0}, size});
        _noContentView->layoutIfNeeded();
        // The title's baseline rests on the spinner's top edge.
        const double spinnerTop = centre.y - spinner.height / 2;
        _noContentView->setFrame(
            {{std::round((area.size.width - size.width) / 2), spinnerTop - _noContentView->titleBaseline()}, size});
    }
}

// MARK: - Loading

void KZTodayDayViewController::_loadData()
{
    const auto& store = _controllerManager ? _controllerManager->healthStore() : nullptr;
    // A batch of the stopped query may already be on its way. Its date lets _apply reject it once
    // the page has moved to another day.
    if (_currentLongRunningQuery && store) store->stopQuery(_currentLongRunningQuery);
    _currentLongRunningQuery = nullptr;
    _hasQueryReturned = false;
    // Emptied before reloadData, because the table's data source methods read these members.
    _dataUnitsToSummaryItems = {};
    _sectionIDsToOrderedDataUnits = {};
    _shownSectionIDs = {};
    if (isViewLoaded()) {
        _tableView->reloadData();
        _updateScrollability();
        _updateActivityIndicatorVisibility();
        _updateNoContentViewVisibility();
    }
    if (!store) return;

    const std::weak_ptr<KZTodayDayViewController> weakSelf
        = std::static_pointer_cast<KZTodayDayViewController>(shared_from_this());
    // Copied because _currentDate may change while the query runs, and each batch must carry the
    // day it was asked for.
    const BSDate date = _currentDate;
    const auto queue = _buildQueue;
    // Weak: the store keeps a running query (and so its handlers) until it has stopped, and the
    // state's items hold the controller manager, which holds the store.
    const std::weak_ptr<BuildState> weakState = _buildState;
    // Makes both handlers of the query from one body. With true the batch replaces the stored
    // items, with false it is merged into them.
    const auto handler = [weakSelf, date, queue, weakState](bool isResults) {
        return [weakSelf, date, queue, weakState, isResults](const std::shared_ptr<_QSLatestSummariesQuery>& query,
                   const std::optional<std::vector<_QSSummary>>& summaries, const BSErrorRef& error) {
            if (weakSelf.expired()) return;
            if (error)
                QSLogTellavore().error("Today: the latest summaries of a day failed: %{public}@", error->description());
            // A failure is only logged, and missing summaries count as an empty batch. A failed
            // first query therefore still ends the loading state, while a failed update without
            // summaries leaves the items as they were.
            std::vector<_QSSummary> batch = summaries.value_or(std::vector<_QSSummary>());
            queue->async([weakSelf, date, weakState, isResults, query, batch = std::move(batch)] {
                const auto state = weakState.lock();
                if (!state || weakSelf.expired()) return;
                // An update whose query has no earlier batch here is dropped: the results batch
                // that follows carries the whole day.
                if (!isResults && state->query != query) return;
                state->items = _dataUnitsToSummaryItemsDictionaryForSummaries(
                    batch, isResults ? nullptr : &state->items, state->controllerManager);
                state->query = query;
                state->date = date;
                _updateIfFavoritesAndDataAvailable(*state, weakSelf);
            });
        };
    };
    auto query = std::make_shared<_QSLatestSummariesQuery>(date, BSCalendar::currentCalendar(), handler(true));
    query->setUpdateHandler(handler(false));
    _currentLongRunningQuery = query;
    store->executeQuery(query);
}

// Copies the favourites into a set, so that the build queue works on a snapshot and not on the
// controller. Without a controller there are no favourites to wait for, which counts as loaded.
// While the controller is still loading, the snapshot keeps its default flag.
void KZTodayDayViewController::_sendFavoritesSnapshot()
{
    Favorites snapshot;
    const auto& controller = _controllerManager ? _controllerManager->favoriteDataUnitsController() : nullptr;
    if (!controller) {
        snapshot.loaded = true;
    } else if (controller->hasLoadedInitialState() || controller->_loadState() == KZFavoriteDataUnitsLoadStateFailed) {
        // Favourites that cannot be read must not keep the day hidden: its rows go to their
        // categories.
        snapshot.loaded = true;
        for (const auto& dataUnit : controller->favoritedDataUnits().value_or(std::vector<QSDataUnitRef>()))
            snapshot.dataUnits.insert(dataUnit);
    }
    const std::weak_ptr<KZTodayDayViewController> weakSelf
        = std::static_pointer_cast<KZTodayDayViewController>(shared_from_this());
    const std::weak_ptr<BuildState> weakState = _buildState;
    _buildQueue->async([weakSelf, weakState, snapshot = std::move(snapshot)] {
        const auto state = weakState.lock();
        if (!state || weakSelf.expired()) return;
        // If a batch is already stored, the new favourites regroup its items without another
        // query.
        state->favorites = snapshot;
        _updateIfFavoritesAndDataAvailable(*state, weakSelf);
    });
}

// Runs after either input has changed. Whichever of the favourites and the first batch comes last
// triggers the first build, and each later change triggers another.
void KZTodayDayViewController::_updateIfFavoritesAndDataAvailable(
    const BuildState& state, const std::weak_ptr<KZTodayDayViewController>& page)
{
    // Rows are grouped (and shown) only once the favourites are known and a batch was built.
    if (!state.favorites.loaded || !state.query) return;
    Built built;
    // A copy, because the build queue still needs its own items for later updates and changed
    // favourites.
    built.items = state.items;
    built.sections = _sectionIDsToOrderedDataUnitsDictionaryForDataUnitsToSummaryItemsDictionary(
        built.items, state.favorites.dataUnits);
    built.order = _orderedSectionIDs(built.sections);
    // The lambda is mutable because a captured value would otherwise be const, and std::move would
    // then copy the whole build instead of moving it.
    DQQueue::main()->async([page, date = state.date, built = std::move(built)]() mutable {
        if (auto self = page.lock()) self->_apply(date, std::move(built));
    });
}

void KZTodayDayViewController::favoriteDataUnitsControllerDidUpdate(KZFavoriteDataUnitsController&)
{
    _sendFavoritesSnapshot();
}

// A failed load state counts as loaded in the snapshot, so rows that were waiting for the
// favourites are released here.
void KZTodayDayViewController::favoriteDataUnitsControllerDidFail(KZFavoriteDataUnitsController&)
{
    _sendFavoritesSnapshot();
}

void KZTodayDayViewController::_apply(const BSDate& date, Built built)
{
    // Builds arrive asynchronously, so the page may have changed its day or lost its query in the
    // meantime; such a build is dropped.
    if (date != _currentDate || !_currentLongRunningQuery) return;
    _dataUnitsToSummaryItems = std::move(built.items);
    _sectionIDsToOrderedDataUnits = std::move(built.sections);
    _shownSectionIDs = std::move(built.order);
    // An empty build counts as an answer too: it is what stops the spinner and brings up the
    // notice.
    _hasQueryReturned = true;
    // Without a view the data is only kept, and viewDidLoad later sets up the views from it.
    if (!isViewLoaded()) return;
    _updateScrollability();
    _updateActivityIndicatorVisibility();
    _updateNoContentViewVisibility();
    _tableView->reloadData();
}

void KZTodayDayViewController::_dataUnitStringsChanged(const BSNotification&)
{
    // The items and their order are unchanged; the reload only has the visible cells filled again.
    if (_tableView) _tableView->reloadData();
}

// MARK: - Building

QSDataUnitRef KZTodayDayViewController::_dataUnitForTypeCode(
    int64_t typeCode, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    // Null if the manager, its data unit controller or the type is missing. The caller then leaves
    // the summary out.
    if (!controllerManager || !controllerManager->dataUnitController()) return nullptr;
    const auto type = QSObjectType::dataTypeWithCode(typeCode);
    return type ? controllerManager->dataUnitController()->dataUnitForType(type) : nullptr;
}

// Turns summaries into items keyed by data unit. Without existing items the batch is the whole
// content; with them, a unit in the batch replaces its old item and the others stay. If two
// summaries map to the same unit, the later one wins.
KZTodayDayViewController::DataUnitItems KZTodayDayViewController::_dataUnitsToSummaryItemsDictionaryForSummaries(
    const std::vector<_QSSummary>& summaries, const DataUnitItems* existing,
    const std::shared_ptr<KZControllerManager>& controllerManager)
{
    DataUnitItems items;
    if (existing) {
        // Works on a copy, so the caller may pass the same dictionary that it then overwrites with
        // the result.
        items = *existing;
    } else {
        items.reserve(summaries.size());
    }
    const QSDataUnitRef bloodPressure = controllerManager && controllerManager->dataUnitController()
        ? controllerManager->dataUnitController()->dataUnitWithIdentifier(bloodPressureDataUnitIdentifier)
        : nullptr;
    std::optional<_QSSummary> systolic, diastolic;
    if (bloodPressure) {
        // Both readings of the stored pair are recovered first, because an update may bring just
        // one of them. With 120 and 80 stored, an update with a systolic value of 130 gives a new
        // item of 130 and 80.
        if (auto found = items.find(bloodPressure); found != items.end() && found->second) {
            for (const auto& summary : found->second->summaries()) {
                if (summary.typeCode() == systolicTypeCode) systolic = summary;
                if (summary.typeCode() == diastolicTypeCode) diastolic = summary;
            }
        }
    }
    bool pairChanged = false;
    for (const auto& summary : summaries) {
        if (summary.typeCode() == systolicTypeCode) {
            systolic = summary;
            pairChanged = true;
        } else if (summary.typeCode() == diastolicTypeCode) {
            diastolic = summary;
            pairChanged = true;
        } else if (auto dataUnit = _dataUnitForTypeCode(summary.typeCode(), controllerManager)) {
            items[dataUnit] = std::make_shared<KZDashboardSummaryItem>(summary, controllerManager);
        }
    }
    // The pair can be complete from the stored item alone, so the flag keeps that item from being
    // rebuilt when the batch holds neither reading. A single reading without its partner makes no
    // item.
    if (pairChanged && systolic && diastolic && bloodPressure) {
        items[bloodPressure] = std::make_shared<KZDashboardSummaryItem>(*systolic, *diastolic, controllerManager);
    }
    return items;
}

std::optional<int64_t> KZTodayDayViewController::_sectionIDForDataUnit(
    const QSDataUnitRef& dataUnit, const FavoriteSet& favorites)
{
    if (!dataUnit) return std::nullopt;
    // Tested before the category, so a favourite appears in section 0 and not a second time in its
    // category's section.
    if (favorites.count(dataUnit)) return 0;
    // Category ids 1 to 10 to their sections; any other category has no section.
    static constexpr int64_t sectionByCategory[] = {9, 1, 8, 4, 3, 5, 10, 7, 6, 2};
    const int64_t category = dataUnit->categoryIdentifier();
    if (category < 1 || category > 10) return std::nullopt;
    // The range check above keeps the index within the table. Category 3 reads entry 2 and goes to
    // section 8, whose title key is RESULTS; category 7 goes to section 10.
    return sectionByCategory[category - 1];
}

std::optional<std::string> KZTodayDayViewController::_sectionTitleForSectionID(int64_t sectionID)
{
    // The position of a key is its section id, so this list must stay in step with
    // sectionByCategory. Section 10 lies outside the list and has a fixed title.
    static const char* const keys[] = {"FAVORITES", "FITNESS", "MINDFULNESS", "SLEEP", "NUTRITION", "BODY_MEASUREMENTS",
        "HEALTH_DOCUMENTS", "REPRODUCTIVE_HEALTH", "RESULTS", "VITAL_SIGNS"};
    if (sectionID == 0) return KZLocalizedString(keys[0]);
    if (sectionID >= 1 && sectionID <= 9) return QSSendaraLocalizedString(keys[sectionID]);
    if (sectionID == 10) return std::string("Other");
    return std::nullopt;
}

KZTodayDayViewController::SectionRows
KZTodayDayViewController::_sectionIDsToOrderedDataUnitsDictionaryForDataUnitsToSummaryItemsDictionary(
    const DataUnitItems& items, const FavoriteSet& favorites)
{
    SectionRows sections;
    for (const auto& [dataUnit, item] : items) {
        // A section comes into being with its first row, so there are no empty ones. Units without
        // a section are left out of the rows but remain in the items.
        if (const auto section = _sectionIDForDataUnit(dataUnit, favorites)) sections[*section].push_back(dataUnit);
    }
    for (auto& [section, dataUnits] : sections) {
        // The lookups with at() always succeed because each unit was taken from items, and null
        // units were already left out for lack of a section.
        std::sort(dataUnits.begin(), dataUnits.end(), [&](const QSDataUnitRef& a, const QSDataUnitRef& b) {
            const BSDate first = items.at(a)->lastUpdatedDate();
            const BSDate second = items.at(b)->lastUpdatedDate();
            // Newest first; equal dates by identifier, so that the order is the same every time.
            if (first != second) return first > second;
            return a->dataUnitIdentifier() < b->dataUnitIdentifier();
        });
    }
    return sections;
}

std::vector<int64_t> KZTodayDayViewController::_orderedSectionIDs(const SectionRows& sections)
{
    std::vector<int64_t> order;
    order.reserve(sections.size());
    // The order on screen is the iteration order of SectionRows, so changing that container type
    // could reorder the sections.
    for (const auto& [section, dataUnits] : sections) order.push_back(section);
    return order;
}

// MARK: - Visibility

void KZTodayDayViewController::_updateActivityIndicatorVisibility()
{
    if (_hasQueryReturned) {
        _activityIndicator->stopAnimating();
    } else {
        _activityIndicator->startAnimating();
    }
}

void KZTodayDayViewController::_updateNoContentViewVisibility()
{
    // The notice needs both an answer and an empty result; while a query is still running it stays
    // hidden.
    _isNoContentViewHidden = !_dataUnitsToSummaryItems.empty() || !_hasQueryReturned;
    // Made for the first empty day and then kept, with only its visibility changing. It gets its
    // frame in viewDidLayoutSubviews, hence the request for a layout pass.
    if (!_noContentView && !_isNoContentViewHidden && isViewLoaded()) {
        _noContentView = KZTodayDayNoContentView::create();
        view()->addSubview(_noContentView);
        view()->setNeedsLayout();
    }
    if (_noContentView) _noContentView->setHidden(_isNoContentViewHidden);
}

void KZTodayDayViewController::_updateScrollability()
{
    if (_tableView) _tableView->setScrollEnabled(_hasQueryReturned && !_dataUnitsToSummaryItems.empty());
}

// MARK: - Table

KZDashboardSummaryItemRef KZTodayDayViewController::_summaryItemForIndexPath(const TKIndexPath& indexPath) const
{
    // Goes from the section's position to its id, then to the unit in that row and on to its item.
    // Any miss gives null, which selection and preview treat as no row.
    if (indexPath.section < 0 || static_cast<size_t>(indexPath.section) >= _shownSectionIDs.size()) return nullptr;
    const auto rows = _sectionIDsToOrderedDataUnits.find(_shownSectionIDs[static_cast<size_t>(indexPath.section)]);
    if (rows == _sectionIDsToOrderedDataUnits.end() || indexPath.row < 0
        || static_cast<size_t>(indexPath.row) >= rows->second.size()) {
        return nullptr;
    }
    const auto item = _dataUnitsToSummaryItems.find(rows->second[static_cast<size_t>(indexPath.row)]);
    return item == _dataUnitsToSummaryItems.end() ? nullptr : item->second;
}

int64_t KZTodayDayViewController::numberOfSectionsInTableView(TKTableView&)
{
    return static_cast<int64_t>(_shownSectionIDs.size());
}

int64_t KZTodayDayViewController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    if (section < 0 || static_cast<size_t>(section) >= _shownSectionIDs.size()) return 0;
    const auto rows = _sectionIDsToOrderedDataUnits.find(_shownSectionIDs[static_cast<size_t>(section)]);
    return rows == _sectionIDsToOrderedDataUnits.end() ? 0 : static_cast<int64_t>(rows->second.size());
}

TKTableViewCellRef KZTodayDayViewController::cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<KZCurrentValueTableViewCell>(
        tableView.dequeueReusableCellWithIdentifier(cellIdentifier));
    if (!cell)
        cell = KZCurrentValueTableViewCell::create(
            cellIdentifier, _controllerManager ? _controllerManager->dateCache() : nullptr);
    // Set even when the item is null, so that a reused cell does not keep the value of its former
    // row.
    cell->setPrimaryValueSource(_summaryItemForIndexPath(indexPath));
    return cell;
}

std::optional<TKFloat> KZTodayDayViewController::heightForHeaderInSection(TKTableView&, int64_t)
{
    return KZTodayDaySectionHeaderView::preferredHeight();
}

std::shared_ptr<TKView> KZTodayDayViewController::viewForHeaderInSection(TKTableView& tableView, int64_t section)
{
    auto header = std::dynamic_pointer_cast<KZTodayDaySectionHeaderView>(
        tableView.dequeueReusableHeaderFooterViewWithIdentifier(headerIdentifier));
    if (!header) header = std::make_shared<KZTodayDaySectionHeaderView>(headerIdentifier);
    if (section >= 0 && static_cast<size_t>(section) < _shownSectionIDs.size()) {
        // An id without a title gives an empty string, which clears the old text of a reused
        // header.
        header->setTitle(
            _sectionTitleForSectionID(_shownSectionIDs[static_cast<size_t>(section)]).value_or(std::string()));
    }
    return header;
}

std::optional<TKFloat> KZTodayDayViewController::heightForRowAtIndexPath(TKTableView&, const TKIndexPath&)
{
    return KZCurrentValueTableViewCell::preferredHeight();
}

// Picks the first of week and month whose start is not after the shown day, and otherwise year. If
// the week began on Monday the 13th, the 14th gives week, the 5th month and a day of the previous
// month year. The week is tested first, so a day of the current week gives week even if it falls
// in the previous month.
KZTimeScope KZTodayDayViewController::_timeScopeForCurrentDate() const
{
    const auto& cache = _controllerManager ? _controllerManager->dateCache() : nullptr;
    if (!cache) return KZTimeScopeWeek;
    if (cache->startOfWeekMidnight() <= _currentDate) return KZTimeScopeWeek;
    if (cache->startOfMonthMidnight() <= _currentDate) return KZTimeScopeMonth;
    return KZTimeScopeYear;
}

void KZTodayDayViewController::_updateChartTimeScope()
{
    if (_controllerManager && _controllerManager->selectedTimeScopeController()) {
        _controllerManager->selectedTimeScopeController()->setSelectedTimeScope(_timeScopeForCurrentDate());
    }
}

void KZTodayDayViewController::didSelectRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath)
{
    const auto item = _summaryItemForIndexPath(indexPath);
    if (!item) return;
    // Set before the delegate is called, so that the delegate already finds the scope that fits
    // the shown day.
    _updateChartTimeScope();
    if (auto target = delegate()) target->dayViewControllerDidSelectDataUnit(*this, item->dataUnit());
}

// MARK: - Preview

void KZTodayDayViewController::traitCollectionDidChange(const TKTraitCollection& previous)
{
    QSViewController::traitCollectionDidChange(previous);
    _updatePreviewingRegistration();
}

// Runs once the view is loaded and again on trait changes. The stored context shows whether the
// page is registered, so repeated calls with the same capability do nothing.
void KZTodayDayViewController::_updatePreviewingRegistration()
{
    if (!isViewLoaded() || !_tableView) return;
    const bool available = traitCollection().forceTouchCapability == TKForceTouchCapabilityAvailable;
    if (available && !_previewingContext) {
        _previewingContext = registerForPreviewingWithDelegate(
            std::dynamic_pointer_cast<TKViewControllerPreviewingDelegate>(shared_from_this()), _tableView);
    } else if (!available && _previewingContext) {
        unregisterForPreviewingWithContext(_previewingContext);
        _previewingContext.reset();
        // The preview controller is dropped with the registration; a later preview makes a new
        // one.
        _previewingController.reset();
    }
}

std::shared_ptr<TKViewController> KZTodayDayViewController::viewControllerForLocation(
    TKViewControllerPreviewing& context, TKPoint location)
{
    // The table was registered as the source view, so the location is looked up in the table
    // without conversion.
    const auto indexPath = _tableView ? _tableView->indexPathForRowAtPoint(location) : std::nullopt;
    if (!indexPath) return nullptr;
    const auto item = _summaryItemForIndexPath(*indexPath);
    if (!item || !item->dataUnit()) return nullptr;
    const auto& scopes = _controllerManager ? _controllerManager->selectedTimeScopeController() : nullptr;
    if (scopes) scopes->setSelectedTimeScope(KZTimeScopeDay);
    if (!item->dataUnit()->anyPortraitChartDefinition()) return nullptr;
    _updateChartTimeScope();
    // One preview controller is made on first use and given a new unit for each preview.
    // commitViewController reads the unit back from it.
    if (!_previewingController)
        _previewingController = std::make_shared<KZDataUnitDetailPreviewingViewController>(_controllerManager);
    _previewingController->setDataUnit(item->dataUnit());
    const auto forceTouch
        = std::dynamic_pointer_cast<KZDashboardCellForceTouchDelegate>(_tableView->cellForRowAtIndexPath(*indexPath));
    // A cell that is absent or does not implement the force touch delegate cannot supply a source
    // frame, so there is no preview.
    if (!forceTouch) return nullptr;
    context.setSourceRect(forceTouch->forceTouchFrame());
    return _previewingController;
}

void KZTodayDayViewController::commitViewController(
    TKViewControllerPreviewing&, const std::shared_ptr<TKViewController>&)
{
    // Takes the unit from the kept preview controller, not from the controller passed in. The time
    // scope is not set again, because viewControllerForLocation did so when it prepared the
    // preview.
    if (!_previewingController || !_previewingController->dataUnit()) return;
    if (auto target = delegate()) target->dayViewControllerDidSelectDataUnit(*this, _previewingController->dataUnit());
}
