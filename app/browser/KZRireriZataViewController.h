/*
 * Combines a search field, a grid of categories and a video row in one table. Callbacks of the
 * search bar feed the search, whose state is the pair _searchString and _searchResults, and
 * _isSearching() tells whether it is active. A choice in the grid comes back through
 * showRireriZataCategory, since the controller is the grid cell's delegate. Functions for pushing
 * screens and for user activities lead on to a category or a data unit.
 */
#pragma once

#include "KZRireriZataTabRootViewController.h"
#include "KZRireriZataTopLevelCategoryTableViewCell.h"
#include "QSDataCategory.h"
#include "QSDataUnit.h"
#include "TKSearchBar.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KZRireriZataVideoTableViewCell;
class TKColor;
class TKFont;
class TKImageView;
class TKPlayer;

// The root screen of the health-data tab: a search over all data units, the grid of top-level
// categories, the other categories by name and a row that plays the introductory video.
class KZRireriZataViewController : public KZRireriZataTabRootViewController,
                                   public TKSearchBarDelegate,
                                   public KZRireriZataTopLevelCategoryTableViewCellDelegate {
public:
    // The constructor is private, so instances come from here and are owned by a shared_ptr at
    // once.
    static std::shared_ptr<KZRireriZataViewController> create(std::shared_ptr<KZControllerManager> controllerManager);
    ~KZRireriZataViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void didMoveToParentViewController(const std::shared_ptr<TKViewController>& parent) override;
    void viewDidAppear(bool animated) override;
    void _updateActivityForViewDidAppear();
    [[nodiscard]] std::shared_ptr<TKFont> bodyFont();

    // Table.
    int64_t numberOfSectionsInTableView(TKTableView& tableView) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<TKFloat> heightForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<TKFloat> heightForHeaderInSection(TKTableView& tableView, int64_t section) override;
    std::optional<TKFloat> heightForFooterInSection(TKTableView& tableView, int64_t section) override;
    void willDisplayCell(TKTableView& tableView, const TKTableViewCellRef& cell, const TKIndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

    // Search field.
    bool searchBarShouldBeginEditing(TKSearchBar&) override { return true; }
    void searchBarTextDidBeginEditing(TKSearchBar& searchBar) override;
    void searchBarTextDidEndEditing(TKSearchBar& searchBar) override;
    void textDidChange(TKSearchBar& searchBar, const std::string& searchText) override;
    void searchBarSearchButtonClicked(TKSearchBar& searchBar) override;
    void searchBarCancelButtonClicked(TKSearchBar& searchBar) override;

    void showRireriZataCategory(
        KZRireriZataTopLevelCategoryTableViewCell& cell, const QSDataCategoryRef& category) override;

    // Opening screens.
    void _pushDataUnitDetailViewControllerForDataUnit(const QSDataUnitRef& dataUnit, bool animated);
    // The result has the base type, so a caller must not count on getting a
    // KZRireriZataCategoryViewController.
    std::shared_ptr<TKViewController> _pushDataCategoryViewControllerForDataCategory(
        const QSDataCategoryRef& category, bool animated);
    void _presentProfileViewController();
    // The sender is untyped, so nothing can be read from it without knowing its real type.
    void playButtonTapped(const std::shared_ptr<void>& sender);

    // Hooks of the first-run animation.
    [[nodiscard]] std::map<int64_t, TKRect> _topCategoryFrames() const;
    [[nodiscard]] double _categoryNameLabelFontSize() const;
    [[nodiscard]] std::shared_ptr<TKImageView> _nonTopCategoryRenderedImageView();
    // Neither this list nor the next is a field of this class, so the references depend on storage
    // held elsewhere. Copy a list that has to be kept.
    [[nodiscard]] const std::vector<QSDataCategoryRef>& _prearrangedTopLevelDataCategories() const;
    [[nodiscard]] const std::vector<QSDataCategoryRef>& _sortedSecondaryCategories() const;

    // User activities.
    [[nodiscard]] static BSValueArray activitiesForLevelLocators(const BSValueArray& locators, uint64_t startAt);
    void applyChangeActivity(const BSValue& activity) override;
    KZUserActivityResponderRef applyTransitionActivity(const BSValue& activity) override;
    // Has the result type of applyTransitionActivity, so that function can pass this responder on
    // unchanged.
    KZUserActivityResponderRef _handlePushCategoryActivity(const BSValue& activity);

    // The scroll-performance test of a category screen (delta in points).
    void testScrollPerformanceWithTestName(
        const std::string& testName, int32_t iterations, int32_t delta, const BSValue& options);

    [[nodiscard]] const std::optional<std::string>& searchString() const { return _searchString; }
    [[nodiscard]] const std::vector<QSDataUnitRef>& searchResults() const { return _searchResults; }
    [[nodiscard]] const std::shared_ptr<TKSearchBar>& searchBar() const { return _searchBar; }
    [[nodiscard]] const std::shared_ptr<KZRireriZataTopLevelCategoryTableViewCell>& topLevelCategoryCell() const
    {
        return _topLevelCategoryCell;
    }
    // Not const, unlike topLevelCategoryCell() above, so a call may change the controller and
    // cannot be made through a const reference.
    [[nodiscard]] std::shared_ptr<KZRireriZataVideoTableViewCell> videoTableViewCell();
    [[nodiscard]] const std::shared_ptr<TKPlayer>& player() const { return _player; }
    [[nodiscard]] const std::shared_ptr<TKColor>& healthKeyColor() const { return _healthKeyColor; }

private:
    explicit KZRireriZataViewController(std::shared_ptr<KZControllerManager> controllerManager);
    void _setUpObservers();
    // An absent string and an empty one both count as no search, while "h" counts as one. The
    // presence test has to stay first, because dereferencing an empty optional is undefined.
    [[nodiscard]] bool _isSearching() const { return _searchString && !_searchString->empty(); }
    // Const and separate from the pushing, so a screen can be made without touching the
    // controller's fields.
    [[nodiscard]] std::shared_ptr<TKViewController> _makeCategoryScreen(const QSDataCategoryRef& category) const;
    void _updateSearchResults(const std::string& text);

    std::optional<std::string> _searchString;
    // Has no link to _searchString that the type enforces, so code that changes one has to see to
    // the other.
    std::vector<QSDataUnitRef> _searchResults;
    std::shared_ptr<TKSearchBar> _searchBar;
    std::shared_ptr<TKColor> _healthKeyColor;
    std::shared_ptr<KZRireriZataTopLevelCategoryTableViewCell> _topLevelCategoryCell;
    std::shared_ptr<KZRireriZataVideoTableViewCell> _videoTableViewCell;
    std::shared_ptr<TKPlayer> _player;
    // Null at first. bodyFont() is not const, which allows it to fill this field.
    std::shared_ptr<TKFont> _bodyFont;
    // Plain integers, whose destruction removes no observer. Each registration has to be ended
    // explicitly with its token.
    std::vector<uint64_t> _observerTokens;
};
