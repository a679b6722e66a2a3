#pragma once

#include "BSDate.h"
#include "BSNotificationCenter.h"
#include "KZDashboardSummaryItem.h"
#include "KZFavoriteDataUnitsController.h"
#include "KZFormatting.h"
#include "QSDataUnit.h"
#include "QSViewController.h"
#include "TKDelegateReference.h"
#include "TKGeometry.h"
#include "TKPreviewing.h"
#include "TKTableView.h"
#include "_QSLatestSummariesQuery.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class DQQueue;
class KZControllerManager;
class KZDataUnitDetailPreviewingViewController;
class KZTodayDayNoContentView;
class KZTodayDayViewController;
class TKActivityIndicatorView;

class KZTodayDayViewControllerDelegate {
public:
    virtual ~KZTodayDayViewControllerDelegate() = default;
    virtual void dayViewControllerDidSelectDataUnit(KZTodayDayViewController& page, const QSDataUnitRef& dataUnit) = 0;
};

// One day of the Today tab: for every data type with data that day one row with its latest
// value, in a favourites section and one section per data category. It keeps the store's
// latest-summaries query for its day running, builds its rows on a serial queue of its own and
// shows them on the main thread only while it still shows the day they were built for. A spinner
// turns until the first answer; a day without data shows a two-line notice.
class KZTodayDayViewController final : public QSViewController,
                                       public TKTableViewDataSource,
                                       public TKTableViewDelegate,
                                       public KZFavoriteDataUnitsControllerObserver,
                                       public TKViewControllerPreviewingDelegate {
public:
    using DataUnitItems
        = std::unordered_map<QSDataUnitRef, KZDashboardSummaryItemRef, QSDataUnitRefHash, QSDataUnitRefEqual>;
    using SectionRows = std::map<int64_t, std::vector<QSDataUnitRef>>;
    using FavoriteSet = std::unordered_set<QSDataUnitRef, QSDataUnitRefHash, QSDataUnitRefEqual>;

    // Registers with the favourites controller and starts the day's query.
    [[nodiscard]] static std::shared_ptr<KZTodayDayViewController> create(
        std::shared_ptr<KZControllerManager> controllerManager, const BSDate& date);
    ~KZTodayDayViewController() override;

    [[nodiscard]] const BSDate& currentDate() const { return _currentDate; }
    // Re-dates the page: stops the old query and starts one for the new day.
    void setCurrentDate(const BSDate& date);
    [[nodiscard]] const TKEdgeInsets& tableViewContentInset() const { return _tableViewContentInset; }
    void setTableViewContentInset(const TKEdgeInsets& insets);
    [[nodiscard]] const std::shared_ptr<TKTableView>& tableView() const { return _tableView; }
    [[nodiscard]] std::shared_ptr<KZTodayDayViewControllerDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<KZTodayDayViewControllerDelegate>& delegate) { _delegate.set(delegate); }
    void setUnownedDelegate(KZTodayDayViewControllerDelegate* delegate) { _delegate.setUnowned(delegate); }
    // Made when it must first be shown (and the view exists); null until then.
    [[nodiscard]] const std::shared_ptr<KZTodayDayNoContentView>& noContentView() const { return _noContentView; }
    [[nodiscard]] bool isNoContentViewLoaded() const { return _noContentView != nullptr; }

    [[nodiscard]] bool hasQueryReturned() const { return _hasQueryReturned; }
    [[nodiscard]] bool isNoContentViewHidden() const { return _isNoContentViewHidden; }
    [[nodiscard]] bool needToResetContentOffset() const { return _needToResetContentOffset; }
    [[nodiscard]] const std::shared_ptr<_QSLatestSummariesQuery>& currentLongRunningQuery() const
    {
        return _currentLongRunningQuery;
    }
    [[nodiscard]] const std::vector<int64_t>& orderedSectionIDs() const { return _shownSectionIDs; }
    [[nodiscard]] const SectionRows& sectionIDsToOrderedDataUnits() const { return _sectionIDsToOrderedDataUnits; }
    [[nodiscard]] const DataUnitItems& dataUnitsToSummaryItems() const { return _dataUnitsToSummaryItems; }
    [[nodiscard]] const std::shared_ptr<TKActivityIndicatorView>& activityIndicator() const
    {
        return _activityIndicator;
    }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    int64_t numberOfSectionsInTableView(TKTableView& tableView) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    // A row shows a day's summary, not a sample: there is nothing to delete, so no swipe offers it.
    bool canEditRowAtIndexPath(TKTableView&, const TKIndexPath&) override { return false; }
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<TKFloat> heightForHeaderInSection(TKTableView& tableView, int64_t section) override;
    std::shared_ptr<TKView> viewForHeaderInSection(TKTableView& tableView, int64_t section) override;
    std::optional<TKFloat> heightForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

    // A firm press on a row previews its data type's detail (when it has a portrait chart).
    std::shared_ptr<TKViewController> viewControllerForLocation(
        TKViewControllerPreviewing& context, TKPoint location) override;
    void commitViewController(
        TKViewControllerPreviewing& context, const std::shared_ptr<TKViewController>& viewController) override;
    void traitCollectionDidChange(const TKTraitCollection& previous) override;
    [[nodiscard]] const std::shared_ptr<TKViewControllerPreviewing>& previewingContext() const
    {
        return _previewingContext;
    }
    [[nodiscard]] const std::shared_ptr<KZDataUnitDetailPreviewingViewController>& previewingController() const
    {
        return _previewingController;
    }

    void favoriteDataUnitsControllerDidUpdate(KZFavoriteDataUnitsController& controller) override;
    void favoriteDataUnitsControllerDidFail(KZFavoriteDataUnitsController& controller) override;

    // Free of page state, for the build queue.
    [[nodiscard]] static QSDataUnitRef _dataUnitForTypeCode(
        int64_t typeCode, const std::shared_ptr<KZControllerManager>& controllerManager);
    // 0 for a favourite, else the section of the data unit's category; none for a category id
    // outside 1-10.
    [[nodiscard]] static std::optional<int64_t> _sectionIDForDataUnit(
        const QSDataUnitRef& dataUnit, const FavoriteSet& favorites);
    [[nodiscard]] static std::optional<std::string> _sectionTitleForSectionID(int64_t sectionID);
    [[nodiscard]] static DataUnitItems _dataUnitsToSummaryItemsDictionaryForSummaries(
        const std::vector<_QSSummary>& summaries, const DataUnitItems* existing,
        const std::shared_ptr<KZControllerManager>& controllerManager);
    [[nodiscard]] static SectionRows _sectionIDsToOrderedDataUnitsDictionaryForDataUnitsToSummaryItemsDictionary(
        const DataUnitItems& items, const FavoriteSet& favorites);
    [[nodiscard]] static std::vector<int64_t> _orderedSectionIDs(const SectionRows& sections);
    // Week for a day of this week, month for one earlier this month, else year.
    [[nodiscard]] KZTimeScope _timeScopeForCurrentDate() const;
    [[nodiscard]] double _activityIndicatorCenterYOffset() const;

    KZDashboardSummaryItemRef _summaryItemForIndexPath(const TKIndexPath& indexPath) const;

private:
    struct BuildState;
    struct Favorites {
        bool loaded = false;
        FavoriteSet dataUnits;
    };
    struct Built {
        DataUnitItems items;
        SectionRows sections;
        std::vector<int64_t> order;
    };

    KZTodayDayViewController(std::shared_ptr<KZControllerManager> controllerManager, const BSDate& date);
    void _loadData();
    void _sendFavoritesSnapshot();
    // On the build queue: groups the state's items with its favourites and hands them to the page.
    static void _updateIfFavoritesAndDataAvailable(
        const BuildState& state, const std::weak_ptr<KZTodayDayViewController>& page);
    void _apply(const BSDate& date, Built built);
    void _updateActivityIndicatorVisibility();
    void _updateNoContentViewVisibility();
    void _updateScrollability();
    void _updateChartTimeScope();
    void _updatePreviewingRegistration();
    void _dataUnitStringsChanged(const BSNotification& notification);

    bool _hasQueryReturned = false;
    bool _isNoContentViewHidden = true;
    bool _needToResetContentOffset = true;
    std::shared_ptr<TKTableView> _tableView;
    BSDate _currentDate;
    TKDelegateReference<KZTodayDayViewControllerDelegate> _delegate;
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<_QSLatestSummariesQuery> _currentLongRunningQuery;
    std::vector<int64_t> _shownSectionIDs;
    SectionRows _sectionIDsToOrderedDataUnits;
    DataUnitItems _dataUnitsToSummaryItems;
    std::shared_ptr<TKActivityIndicatorView> _activityIndicator;
    std::shared_ptr<KZTodayDayNoContentView> _noContentView;
    std::shared_ptr<TKViewControllerPreviewing> _previewingContext;
    std::shared_ptr<KZDataUnitDetailPreviewingViewController> _previewingController;
    TKEdgeInsets _tableViewContentInset{};
    std::shared_ptr<DQQueue> _buildQueue;
    std::shared_ptr<BuildState> _buildState;
    BSNotificationObserverToken _stringsObserver = 0;
};

using KZTodayDayViewControllerRef = std::shared_ptr<KZTodayDayViewController>;
