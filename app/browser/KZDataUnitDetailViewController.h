/*
 * Runs the screen of one data type, acting as its own table data source, table delegate and
 * observer. A map from section values to ordered lists of row types describes what the table
 * holds: an index path is translated into a row type, and the row type selects the reuse
 * identifier and the cell. The apps row can come and go while the screen exists, so the map and
 * the table have to change together. The time-scope control and incoming user activities are two
 * routes to the same change of time scope.
 */
#pragma once

#include "BSNotificationCenter.h"
#include "KZAppSwooshTableViewCell.h"
#include "KZDataProviderOrderController.h"
#include "KZFavoriteDataUnitsController.h"
#include "KZFormatting.h"
#include "KZUserActivityResponder.h"
#include "MQStoreProductViewController.h"
#include "QSDataUnit.h"
#include "QSSwitchTableViewCell.h"
#include "QSUILandscapeTransition.h"
#include "QSUnit.h"
#include "QSViewController.h"
#include "TKTableView.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class KZControllerManager;
class KZDashboardChartItem;
class KZTimeScopeControl;
class TKControl;
class TKFont;

// These values are keys of _rowsForKZDetailSection, not table positions: with only Main and
// Description in use the map has two entries, yet Description is still 2. The map iterates in
// ascending key order, so the numbers also put Main before Apps before Description wherever it is
// walked.
enum KZDetailSection : uint64_t {
    KZDetailSectionMain = 0,
    KZDetailSectionApps = 1,
    KZDetailSectionDescription = 2,
};

// An unscoped enum over uint64_t converts silently to the plain uint64_t that the row methods
// take, and so does KZDetailSection. The compiler therefore cannot catch a section passed as a row
// type: KZDetailSectionApps and KZDetailRowTypeFavoriteSwitch are both 1.
enum KZDetailRowType : uint64_t {
    KZDetailRowTypeChart = 0,
    KZDetailRowTypeFavoriteSwitch = 1,
    KZDetailRowTypeShowAll = 2,
    KZDetailRowTypeAccess = 3,
    KZDetailRowTypeSelectedUnit = 4,
    KZDetailRowTypeDescription = 5,
    KZDetailRowTypeAppSwoosh = 6,
};

// The screen of one data type: its chart card for the selected time scope with the time-scope
// control under the navigation bar, the favourite switch, show-all-data, its sources and
// access, the unit, suggested apps and the description. Add opens the add-data screen; turning
// to landscape opens the interactive chart.
class KZDataUnitDetailViewController : public QSViewController,
                                       public KZUserActivityResponder,
                                       public KZDataProviderOrderObserver,
                                       public KZFavoriteDataUnitsControllerObserver,
                                       public KZAppSwooshTableViewCellDelegate,
                                       public QSSwitchTableViewCellDelegate,
                                       public QSUILandscapeTransitionDelegate,
                                       public MQStoreProductViewControllerDelegate,
                                       public TKTableViewDataSource,
                                       public TKTableViewDelegate {
public:
    // The constructor is protected, so outside code obtains an instance here and holds it by
    // shared_ptr from the start. A subclass can reach the constructor but needs a factory of its
    // own, since this one returns the base type.
    static std::shared_ptr<KZDataUnitDetailViewController> create(
        QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager);
    ~KZDataUnitDetailViewController() override;

    [[nodiscard]] const QSDataUnitRef& dataUnit() const { return _dataUnit; }
    [[nodiscard]] const std::shared_ptr<KZDashboardChartItem>& chartItem() const { return _chartItem; }
    [[nodiscard]] std::shared_ptr<TKTableView> tableView();
    [[nodiscard]] const std::shared_ptr<KZTimeScopeControl>& timeSpanControl() const { return _timeSpanControl; }
    // Refers to the live map, so later row changes show through it and may invalidate iterators.
    // Copy it to compare the rows before and after a change.
    [[nodiscard]] const std::map<uint64_t, std::vector<uint64_t>>& rowsForKZDetailSection() const
    {
        return _rowsForKZDetailSection;
    }
    [[nodiscard]] const std::shared_ptr<QSUILandscapeTransition>& landscapeTransition() const
    {
        return _landscapeTransition;
    }
    [[nodiscard]] const std::shared_ptr<TKViewController>& storePageViewController() const
    {
        return _storePageViewController;
    }
    [[nodiscard]] const std::shared_ptr<KZAppSwooshTableViewCell>& swooshCell() const { return _swooshCell; }
    [[nodiscard]] std::shared_ptr<TKFont> bodyFont();
    // Replaces the stored font and nothing else; the call itself neither reloads the table nor
    // touches cells already built.
    void setBodyFont(std::shared_ptr<TKFont> font) { _bodyFont = std::move(font); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    [[nodiscard]] bool prefersStatusBarHidden() const override { return false; }

    // User activities.
    void applyChangeActivity(const BSValue& activity) override;
    // Answers null for every activity, so this screen offers no further responder; activities that
    // alter the screen itself go through applyChangeActivity.
    KZUserActivityResponderRef applyTransitionActivity(const BSValue&) override { return nullptr; }
    bool applyActivity(const BSValue& activity);

    // Observers and delegates.
    void dataProviderOrderUpdatedWithOrder(
        const std::vector<QSSource>& order, const QSObjectTypeRef& dataType) override;
    void favoriteDataUnitsControllerDidUpdate(KZFavoriteDataUnitsController& controller) override;
    void switchCellValueChanged(QSSwitchTableViewCell& cell, bool value) override;
    void showStorePageWithStoreID(KZAppSwooshTableViewCell& cell, int64_t storeID) override;
    void productViewControllerDidFinish(MQStoreProductViewController& productViewController) override;
    [[nodiscard]] std::shared_ptr<TKViewController> landscapeViewControllerForLandscapeTransition(
        QSUILandscapeTransition& transition) override;
    [[nodiscard]] bool shouldTransitionToLandscapeViewControllerWithTransition(
        QSUILandscapeTransition& transition) override;

    // Table.
    int64_t numberOfSectionsInTableView(TKTableView& tableView) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void willDisplayCell(TKTableView& tableView, const TKTableViewCellRef& cell, const TKIndexPath& indexPath) override;
    std::optional<TKFloat> estimatedHeightForRowAtIndexPath(
        TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<TKFloat> heightForHeaderInSection(TKTableView& tableView, int64_t section) override;
    bool shouldHighlightRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

    // Steps by name.
    [[nodiscard]] std::optional<uint64_t> _detailSectionForSection(int64_t section) const;
    // Test the result for presence before using it. Main is 0, so falling back to 0 for a missing
    // section would silently treat it as Main.
    [[nodiscard]] std::optional<uint64_t> _detailSectionForIndexPath(const TKIndexPath& indexPath) const;
    // The reverse lookup, from row type to table position. It is optional because a row type need
    // not be in use, so check it before inserting, deleting or reloading a row.
    [[nodiscard]] std::optional<TKIndexPath> _indexPathForRowType(uint64_t rowType) const;
    [[nodiscard]] bool _shouldShowUnitsRow() const;
    // A choice needs at least two units: sizes 0 and 1 answer false, 2 answers true. It is also
    // false as long as _availableUnits has not been filled.
    [[nodiscard]] bool _canSelectUnitsRow() const { return _availableUnits.size() > 1; }
    [[nodiscard]] bool _shouldShowAppsRow() const;
    [[nodiscard]] bool _isDataUnitFavorited() const;
    [[nodiscard]] std::string _selectedUnitCellText() const;
    void _timeFrameForChartsChanged(const std::shared_ptr<TKControl>& sender);
    void _changeTimeScope(KZTimeScope timeScope);
    void _updateActivityForTimeScope(KZTimeScope timeScope);
    void _updateActivityForViewDidAppear();
    bool _handleTimeScopeActivity(const BSValue& activity);
    void _attachPaletteIfNecessary();
    void _detachPaletteIfNecessary();
    // The sender's type is erased, and dynamic_pointer_cast cannot recover it from void, so a cast
    // here is only as good as the knowledge of what the caller passed.
    void _showAddDataVC(const std::shared_ptr<void>& sender);
    void _showAllDataVC();
    void _displayAppWithStoreID(int64_t storeID);

protected:
    KZDataUnitDetailViewController(QSDataUnitRef dataUnit, std::shared_ptr<KZControllerManager> controllerManager);

private:
    void _setupRowsInUse();
    void _setupObservers();
    [[nodiscard]] std::optional<uint64_t> _rowTypeAtIndexPath(const TKIndexPath& indexPath) const;
    [[nodiscard]] std::optional<std::string> _reuseIdentifierForRowType(uint64_t rowType) const;
    [[nodiscard]] TKTableViewCellRef _cellForRowType(uint64_t rowType);
    [[nodiscard]] TKTableViewCellRef _chartCell();
    [[nodiscard]] TKTableViewCellRef _favoriteSwitchCell();
    [[nodiscard]] TKTableViewCellRef _showAllCell();
    [[nodiscard]] TKTableViewCellRef _accessCell();
    [[nodiscard]] TKTableViewCellRef _selectedUnitCell();
    [[nodiscard]] TKTableViewCellRef _descriptionCell();
    void _configureCell(const TKTableViewCellRef& cell, TKTableView& tableView);
    [[nodiscard]] std::shared_ptr<KZAppSwooshTableViewCell> _appSwooshCell();
    // Takes a pointer, unlike the other notification handlers, so it can also be called with null
    // when no notification set it off.
    void _loadStoreData(const BSNotification* notification);
    void _showAppsRowIfNecessary(const BSNotification& notification);
    // The new row changes the section and row counts the table is given, so the map and the table
    // must be updated in the same step. The removal below has the same rule.
    void _insertAppsRowAnimated();
    void _removeAppsRowAnimated();
    void _didBecomeActive(const BSNotification& notification);
    void _localeDidChange(const BSNotification& notification);
    void _unitPreferencesDidUpdate(const BSNotification& notification);
    void _dataUnitStringsChanged(const BSNotification& notification);
    // A strong pointer to this controller. If something the controller owns stores it, for example
    // in a block, the two keep each other alive and the destructor never runs.
    [[nodiscard]] std::shared_ptr<KZDataUnitDetailViewController> _self();

    std::shared_ptr<KZControllerManager> _controllerManager;
    QSDataUnitRef _dataUnit;
    std::map<uint64_t, std::vector<uint64_t>> _rowsForKZDetailSection;
    std::shared_ptr<KZDashboardChartItem> _chartItem;
    std::shared_ptr<KZTimeScopeControl> _timeSpanControl;
    std::shared_ptr<TKTableView> _tableView;
    std::vector<QSUnit> _availableUnits;
    // Owned here while the controller also implements its delegate interface, so a strong
    // reference back from the transition would form a cycle.
    std::shared_ptr<QSUILandscapeTransition> _landscapeTransition;
    std::shared_ptr<TKViewController> _storePageViewController;
    std::shared_ptr<KZAppSwooshTableViewCell> _swooshCell;
    std::shared_ptr<TKFont> _bodyFont;
    std::vector<BSNotificationObserverToken> _observerTokens;
    // Kept apart from _observing because favourites arrive through an observer interface, not as a
    // BSNotification.
    bool _observingFavorites = false;
    bool _observing = false;
};
