/*
 * Runs the screen of one data category as a table whose data source and delegate are the
 * controller itself. The section model holds the data units, and the filing functions lead from
 * those units through summaries to sections. Changes come in from the date cache, the favourites,
 * the date ranges and notifications, and the handlers for them are members here. Next to the table
 * the controller holds the state of the video, the store page and the preview, much of it in
 * pointers and optionals that start empty, so a reader of an accessor has to allow for absence.
 */
#pragma once

#include "BSDate.h"
#include "BSNotificationCenter.h"
#include "KZAppSwooshTableViewCell.h"
#include "KZFavoriteDataUnitsController.h"
#include "KZFormatting.h"
#include "KZRireriZataCategorySectionModel.h"
#include "KZSampleTypeDateRangeController.h"
#include "KZUserActivityResponder.h"
#include "MQStoreProductViewController.h"
#include "QSDataCategory.h"
#include "QSDataUnit.h"
#include "QSDateCache.h"
#include "QSViewController.h"
#include "TKPlayer.h"
#include "TKPreviewing.h"
#include "TKTableView.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// Forward declarations are enough because the header uses these types through shared_ptr, which
// may point to an incomplete type. The full headers are needed only where the objects are created
// or used.
class KZControllerManager;
class KZDashboardChartItem;
class KZDataUnitDetailPreviewingViewController;
class KZDataUnitDetailViewController;
class KZRireriZataCategoryPrimaryTitleTableViewCell;
class KZRireriZataCategoryVideoDataProvider;
class KZRireriZataCategoryVideoTableViewCell;

// One health-data category: its data types as cards, filed into sections by promotion, the
// favourites and the date of their latest sample; the header and video of a top-level
// category; the suggested apps; a firm press previews a data type.
class KZRireriZataCategoryViewController : public QSViewController,
                                           public KZUserActivityResponder,
                                           public QSDateCacheObserver,
                                           public KZFavoriteDataUnitsControllerObserver,
                                           public KZSampleTypeDateRangeControllerObserver,
                                           public KZAppSwooshTableViewCellDelegate,
                                           public MQStoreProductViewControllerDelegate,
                                           public TKTableViewDataSource,
                                           public TKTableViewDelegate,
                                           public TKViewControllerPreviewingDelegate {
public:
    // Code outside the class hierarchy has to come through here, since the constructor is
    // protected. The instance is therefore owned by a shared_ptr from the start.
    static std::shared_ptr<KZRireriZataCategoryViewController> create(std::vector<QSDataUnitRef> dataUnits,
        std::shared_ptr<KZControllerManager> controllerManager, const std::string& title, QSDataCategoryRef category);
    ~KZRireriZataCategoryViewController() override;

    [[nodiscard]] std::shared_ptr<TKTableView> tableView();
    // May refer to a null category: _categoryName() tests the same field before using it, and a
    // caller should do likewise.
    [[nodiscard]] const QSDataCategoryRef& category() const { return _category; }
    // The controller keeps no second list of its own, so a change to the data units has to go
    // through the section model.
    [[nodiscard]] const std::vector<QSDataUnitRef>& dataUnits() const { return _sectionModel.dataUnits(); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The pointer type allows null, the usual convention for leaving a container, so the parent
    // has to be tested before it is used.
    void willMoveToParentViewController(const std::shared_ptr<TKViewController>& parent) override;
    // Only the earlier traits are passed in. The current ones have to be read from the controller
    // to find out what changed.
    void traitCollectionDidChange(const TKTraitCollection& previous) override;

    // Table.
    int64_t numberOfSectionsInTableView(TKTableView& tableView) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void willDisplayCell(TKTableView& tableView, const TKTableViewCellRef& cell, const TKIndexPath& indexPath) override;
    std::optional<TKIndexPath> willSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    // An explicit 0 rather than an empty optional, and the same answer for every section, so
    // sections are not set apart by header space. The footer below follows the same rule.
    std::optional<TKFloat> heightForHeaderInSection(TKTableView&, int64_t) override { return 0; }
    std::optional<TKFloat> heightForFooterInSection(TKTableView&, int64_t) override { return 0; }

    // Observers.
    void dateCacheDidUpdate(QSDateCache& dateCache, const BSNotification& notification) override;
    void favoriteDataUnitsControllerDidUpdate(KZFavoriteDataUnitsController& controller) override;
    // The keys are sample types, whereas the chart items and the summaries to be filed are keyed
    // by int64_t. One key cannot be used to look into both.
    void didUpdateDateRanges(KZSampleTypeDateRangeController& controller,
        const std::unordered_map<QSSampleTypeRef, QSValueRange<BSDate>>& dateRanges) override;

    // Peek preview and the store page.
    std::shared_ptr<TKViewController> viewControllerForLocation(
        TKViewControllerPreviewing& context, TKPoint location) override;
    void commitViewController(
        TKViewControllerPreviewing& context, const std::shared_ptr<TKViewController>& viewController) override;
    void showStorePageWithStoreID(KZAppSwooshTableViewCell& cell, int64_t storeID) override;
    // Needs only the store ID, so the page can be opened without a swoosh cell to name as the
    // sender.
    void _displayAppWithStoreID(int64_t storeID);
    void productViewControllerDidFinish(MQStoreProductViewController& productViewController) override;

    // User activities.
    void applyChangeActivity(const BSValue& activity) override;
    KZUserActivityResponderRef applyTransitionActivity(const BSValue& activity) override;
    // Static, so activities can be built from locators before any screen of this class exists.
    [[nodiscard]] static BSValueArray activitiesForLevelLocators(const BSValueArray& locators, uint64_t startAt);
    void _addActivityForDataUnit(const QSDataUnitRef& dataUnit, const KZUserActivityResponderRef& newResponder);
    void _updateActivityForViewDidAppear();
    // Hands back the detail controller so that a caller can go on working with it after the push.
    std::shared_ptr<KZDataUnitDetailViewController> _pushControllerForDataUnit(
        const QSDataUnitRef& dataUnit, bool animated);

    // Filing.
    void _setupSummariesAnimated(bool animated);
    [[nodiscard]] std::vector<_QSSummary> _createSummariesFromDataUnits(
        const std::vector<QSDataUnitRef>& dataUnits) const;
    void _updateTableViewFromSummaries(const std::vector<_QSSummary>& summaries, bool animated);
    // Takes the summaries as a map, unlike the vector of the function above. A map holds one entry
    // per key, so two summaries with the same key cannot both reach the sections.
    void _filterSummariesIntoSections(const std::map<int64_t, _QSSummary>& summaries, bool animated);
    [[nodiscard]] std::vector<QSDataUnitRef> _promotedDataUnitsForCurrentCategory() const;
    // A set makes the membership test cheap and drops duplicates. It carries no order of the
    // favourites beyond the numeric order of the keys.
    [[nodiscard]] std::set<int64_t> _favoritedDataUnitsSetForCurrentCategory() const;
    // Const, like the two lookups above, so gathering the inputs for the filing leaves the
    // controller's own fields as they were.
    [[nodiscard]] KZRireriZataCategorySectionModel::FilingInputs _filingInputs() const;

    // What the tests read: the sections, their rows and the filing of the data types first.
    [[nodiscard]] const KZRireriZataCategorySectionModel& sectionModel() const { return _sectionModel; }
    [[nodiscard]] bool firstTimeExperienceCompleted() const { return _firstTimeExperienceCompleted; }
    [[nodiscard]] const std::shared_ptr<TKPlayer>& player() const { return _player; }
    // Not const, unlike videoCell() below, so it is free to change the controller. Use videoCell()
    // to look at the stored pointer without side effects, and expect null there. The same goes for
    // the pair of title cell accessors.
    [[nodiscard]] std::shared_ptr<KZRireriZataCategoryVideoTableViewCell> _videoCell();
    [[nodiscard]] std::shared_ptr<KZRireriZataCategoryPrimaryTitleTableViewCell> _primaryTitleCell();
    [[nodiscard]] const std::shared_ptr<KZDataUnitDetailPreviewingViewController>& previewingController() const
    {
        return _previewingController;
    }
    [[nodiscard]] const std::shared_ptr<TKViewControllerPreviewing>& previewingContext() const
    {
        return _previewingContext;
    }
    // The optional keeps "no map at all" apart from "a map without entries", so test it before
    // looking up a chart item.
    [[nodiscard]] const std::optional<std::map<int64_t, std::shared_ptr<KZDashboardChartItem>>>&
    dashboardChartItems() const
    {
        return _dashboardChartItems;
    }
    [[nodiscard]] const std::shared_ptr<KZRireriZataCategoryPrimaryTitleTableViewCell>& primaryTitleCell() const
    {
        return _primaryTitleCellStorage;
    }
    [[nodiscard]] const std::shared_ptr<KZRireriZataCategoryVideoTableViewCell>& videoCell() const
    {
        return _videoCellStorage;
    }
    [[nodiscard]] const std::shared_ptr<KZRireriZataCategoryVideoDataProvider>& videoDataProvider() const
    {
        return _videoDataProvider;
    }
    [[nodiscard]] const std::optional<TKPlayerTimeObserverToken>& playerObserver() const { return _playerObserver; }
    [[nodiscard]] const std::shared_ptr<TKViewController>& storePageViewController() const
    {
        return _storePageViewController;
    }
    [[nodiscard]] const std::shared_ptr<KZAppSwooshTableViewCell>& swooshCell() const { return _swooshCell; }
    // Gives one key per category name: "Sleep" becomes KZFirstTimeExperiencedKey_Sleep. Two
    // categories with the same name would share a key, and a changed prefix would no longer match
    // keys built before.
    [[nodiscard]] static std::string _firstTimeExperienceKey(const std::string& categoryName)
    {
        return "KZFirstTimeExperiencedKey_" + categoryName;
    }

    // Video.
    void _beginVideoPlayback();
    // The boundary observer at the first-time mark (after the stream's length is known).
    void _watchFirstTimeMark();
    void _userCompletedVideo();
    void _stopVideoObserver();

protected:
    // Protected rather than private, which leaves room for a subclass while other code is held to
    // create().
    KZRireriZataCategoryViewController(std::vector<QSDataUnitRef> dataUnits,
        std::shared_ptr<KZControllerManager> controllerManager, const std::string& title, QSDataCategoryRef category);

private:
    void _setupFirstTimeExperience();
    void _setupObservers();
    // Takes a pointer where the other notification handlers take a reference, so a load that no
    // notification prompted can pass null.
    void _loadStoreData(const BSNotification* notification);
    void _setupDashboardChartItems();
    // The apps condition: store data for the category, and apps may be installed.
    [[nodiscard]] bool _shouldShowAppsSection() const;
    [[nodiscard]] TKTableViewCellRef _secondaryTitleCell() const;
    [[nodiscard]] TKTableViewCellRef _activitySummaryDataCell() const;
    [[nodiscard]] TKTableViewCellRef _summaryDataCellWithChart(bool withChart) const;
    [[nodiscard]] TKTableViewCellRef _noRecordedDataCell() const;
    [[nodiscard]] std::string _reuseIdentifierForIndexPath(const TKIndexPath& indexPath) const;
    [[nodiscard]] TKTableViewCellRef _cellForRowAtIndexPath(const TKIndexPath& indexPath);
    void _configureCell(const TKTableViewCellRef& cell, const TKIndexPath& indexPath, TKTableView& tableView);
    [[nodiscard]] std::shared_ptr<KZAppSwooshTableViewCell> _appSwooshCell();
    void _showAppsRowIfNecessary(const BSNotification& notification);
    void _localeDidChange(const BSNotification& notification);
    void _unitPreferencesDidUpdate(const BSNotification& notification);
    void _dataUnitStringsChanged(const BSNotification& notification);
    void _significantTimeChange(const BSNotification& notification);
    [[nodiscard]] std::shared_ptr<KZDashboardChartItem> _chartItemForDataUnit(const QSDataUnitRef& dataUnit) const;
    [[nodiscard]] std::shared_ptr<KZRireriZataCategoryViewController> _self();
    // A controller without a category gets an empty name here instead of dereferencing a null
    // pointer.
    [[nodiscard]] std::string _categoryName() const { return _category ? _category->categoryName() : std::string(); }

    // Shared ownership keeps the manager alive for as long as this controller holds it.
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<TKTableView> _tableView;
    // Null until a cell is stored, as is _videoCellStorage.
    std::shared_ptr<KZRireriZataCategoryPrimaryTitleTableViewCell> _primaryTitleCellStorage;
    std::shared_ptr<TKViewControllerPreviewing> _previewingContext;
    std::shared_ptr<KZDataUnitDetailPreviewingViewController> _previewingController;
    std::optional<std::map<int64_t, std::shared_ptr<KZDashboardChartItem>>> _dashboardChartItems;
    QSDataCategoryRef _category;
    // Held by value, so it is never null and ends with the controller. A reference taken from
    // sectionModel() must not outlive the screen.
    KZRireriZataCategorySectionModel _sectionModel;
    // Starts as false, so a new controller counts as not completed until something sets it.
    bool _firstTimeExperienceCompleted = false;
    std::shared_ptr<KZRireriZataCategoryVideoDataProvider> _videoDataProvider;
    std::shared_ptr<TKPlayer> _player;
    // A token means something only to the player that issued it, so the observer has to be removed
    // before _player is replaced or released.
    std::optional<TKPlayerTimeObserverToken> _playerObserver;
    std::shared_ptr<TKViewController> _storePageViewController;
    std::shared_ptr<KZAppSwooshTableViewCell> _swooshCell;
    std::shared_ptr<KZRireriZataCategoryVideoTableViewCell> _videoCellStorage;
    // The handles of the notification registrations. One that is dropped can no longer be used to
    // remove its observer.
    std::vector<BSNotificationObserverToken> _observerTokens;
    bool _observing = false;
};
