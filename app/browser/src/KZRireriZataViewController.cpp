/*
 * Runs the health-data tab: a table with the category grid, the remaining categories by name and a
 * video row, which gives way to a single list of matching data units during a search. The table
 * methods all branch on _isSearching(), so the search state has to change before the table
 * reloads. Taps, replayed user activities and the scroll test build category screens through
 * _makeCategoryScreen. The two category lists are shared by the whole process, while the search
 * results, the video row and the player belong to the controller.
 */
#include "KZRireriZataViewController.h"

#include "BSNoDestructor.h"
#include "BSStringCompare.h"
#include "DQQueue.h"
#include "KZAppDelegate.h"
#include "KZBrowserScreens.h"
#include "KZControllerManager.h"
#include "KZDataUnitDetailViewController.h"
#include "KZPerformanceTests.h"
#include "KZRireriZataCategoryVideoDataProvider.h"
#include "KZRireriZataCategoryVideoPlayerViewController.h"
#include "KZRireriZataCategoryViewController.h"
#include "KZRireriZataSearch.h"
#include "KZRireriZataVideoTableViewCell.h"
#include "KZShellBundle.h"
#include "KZShellLog.h"
#include "KZUserActivityManager.h"
#include "KZVideoURLManager.h"
#include "QSAdditions.h"
#include "QSDataUnitController.h"
#include "QSErrorTableViewCell.h"
#include "QSNavigationController.h"
#include "QSUIFunctions.h"
#include "TKApplication.h"
#include "TKAttributedString.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKGraphicsContext.h"
#include "TKImage.h"
#include "TKImageView.h"
#include "TKNavigationController.h"
#include "TKNavigationItem.h"
#include "TKPlayer.h"
#include "TKScreen.h"

#include <algorithm>
#include <limits>

namespace {

// For floating-point types min() is the smallest positive normal value, not the most negative one.
// Headers and footers thus get a height that cannot be seen but is not zero.
constexpr double kSmallestHeight = std::numeric_limits<double>::min();

// Keeps the order of topLevelCategoryIdentifiers() and leaves out identifiers the controller has
// no category for, so the result can be shorter than the identifier list.
std::vector<QSDataCategoryRef> makePrearrangedTopLevelCategories()
{
    std::vector<QSDataCategoryRef> categories;
    auto controller = QSDataCategoryController::sharedInstance();
    for (const int64_t identifier : QSDataCategory::topLevelCategoryIdentifiers()) {
        if (auto category = controller->categoryWithID(identifier)) categories.push_back(category);
    }
    return categories;
}

// Collects the categories that are neither in the grid nor QSDataCategoryIdentifierMe, so no
// category is listed in both sections. The order follows the localized display name, ignoring
// case.
std::vector<QSDataCategoryRef> makeSortedSecondaryCategories()
{
    std::vector<QSDataCategoryRef> categories;
    const auto topLevel = QSDataCategory::topLevelCategoryIdentifiers();
    for (const auto& category : QSDataCategoryController::sharedInstance()->allDataCategories()) {
        const int64_t identifier = category->categoryID();
        if (identifier == QSDataCategoryIdentifierMe) continue;
        if (std::find(topLevel.begin(), topLevel.end(), identifier) != topLevel.end()) continue;
        categories.push_back(category);
    }
    std::sort(categories.begin(), categories.end(), [](const QSDataCategoryRef& a, const QSDataCategoryRef& b) {
        return BSLocalizedCaseInsensitiveCompare(a->displayName(), b->displayName()) < 0;
    });
    return categories;
}

// Made once per process, on first use (the function-local statics are the once-guard).
const std::vector<QSDataCategoryRef>& prearrangedTopLevelCategories()
{
    static BSNoDestructor<std::vector<QSDataCategoryRef>> categories(makePrearrangedTopLevelCategories());
    return *categories;
}

// The list is sorted when first asked for and not again, so the order stays that of the display
// names at that moment.
const std::vector<QSDataCategoryRef>& sortedSecondaryCategories()
{
    static BSNoDestructor<std::vector<QSDataCategoryRef>> categories(makeSortedSecondaryCategories());
    return *categories;
}

} // namespace

std::shared_ptr<KZRireriZataViewController> KZRireriZataViewController::create(
    std::shared_ptr<KZControllerManager> controllerManager)
{
    std::shared_ptr<KZRireriZataViewController> screen(new KZRireriZataViewController(std::move(controllerManager)));
    // Has to follow construction, since _setUpObservers calls shared_from_this().
    screen->_setUpObservers();
    return screen;
}

KZRireriZataViewController::KZRireriZataViewController(std::shared_ptr<KZControllerManager> controllerManager)
    : KZRireriZataTabRootViewController(std::move(controllerManager))
    , _healthKeyColor(QSHealthKeyColor())
{
}

KZRireriZataViewController::~KZRireriZataViewController()
{
    // Each token pushed by _setUpObservers is handed back here, so an observer added later should
    // store its token in the same list.
    for (auto token : _observerTokens) BSNotificationCenter::defaultCenter().removeObserver(token);
}

void KZRireriZataViewController::_setUpObservers()
{
    auto self = std::static_pointer_cast<KZRireriZataViewController>(shared_from_this());
    std::weak_ptr<KZRireriZataViewController> weak = self;
    _observerTokens.push_back(BSNotificationCenter::defaultCenter().addWeakObserver(self,
        QSDataUnitControllerDataUnitStringValuesChangedNotification, nullptr, nullptr, [weak](const BSNotification&) {
            // The weak pointer keeps the observer from holding the screen alive. The
            // isViewLoaded() check skips a screen that has no table yet; its first load reads the
            // current values anyway.
            if (auto strong = weak.lock(); strong && strong->isViewLoaded()) strong->tableView()->reloadData();
        }));
}

// Created on first use and then kept. The list rows take both their text font and their height
// from it, so the two stay in step.
std::shared_ptr<TKFont> KZRireriZataViewController::bodyFont()
{
    if (!_bodyFont) _bodyFont = qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody);
    return _bodyFont;
}

void KZRireriZataViewController::viewDidLoad()
{
    KZRireriZataTabRootViewController::viewDidLoad();
    auto table = tableView();
    _searchBar = std::make_shared<TKSearchBar>(TKRectZero);
    _searchBar->setAutoresizingMask(TKViewAutoresizingFlexibleWidth);
    _searchBar->setDelegate(std::static_pointer_cast<KZRireriZataViewController>(shared_from_this()));
    _searchBar->setPlaceholder(KZLocalizedString("SEARCH"));
    _searchBar->sizeToFit();
    TKRect barFrame = _searchBar->frame();
    // The table may have no width yet when the view loads; the screen width then stands in for it.
    barFrame.size.width
        = table->bounds().size.width > 0 ? table->bounds().size.width : TKScreen::mainScreen()->bounds().size.width;
    _searchBar->setFrame(barFrame);
    table->setTableHeaderView(_searchBar);
    table->setRowHeight(TKTableViewAutomaticDimension);
    table->setBackgroundColor(TKColor::whiteColor());
    table->setSeparatorInset({0, 70, 0, 0});
    TKEdgeInsets inset = table->contentInset();
    // Adds to the inset the table already has instead of replacing it.
    inset.bottom += 44;
    table->setContentInset(inset);
    // Starts the table scrolled down by the height of the search bar, so the bar is out of sight
    // until the user pulls down.
    table->setContentOffset({0, _searchBar->frame().size.height});
}

void KZRireriZataViewController::viewWillAppear(bool animated)
{
    KZRireriZataTabRootViewController::viewWillAppear(animated);
    // Only a QSNavigationController has the shared profile button; under any other navigation
    // controller the bar is left untouched.
    if (auto navigation = std::dynamic_pointer_cast<QSNavigationController>(navigationController())) {
        navigation->setNavigationBarHidden(false, animated);
        navigationItem()->setRightBarButtonItem(navigation->commonProfileBarButtonItem());
    }
}

// The profile button is there from the start too, also while the first-run flow covers the tab
// (the screen then appears only once the flow is gone).
void KZRireriZataViewController::didMoveToParentViewController(const std::shared_ptr<TKViewController>& parent)
{
    KZRireriZataTabRootViewController::didMoveToParentViewController(parent);
    if (auto navigation = std::dynamic_pointer_cast<QSNavigationController>(parent)) {
        navigationItem()->setRightBarButtonItem(navigation->commonProfileBarButtonItem());
    }
}

void KZRireriZataViewController::viewDidAppear(bool animated)
{
    _updateActivityForViewDidAppear();
    KZRireriZataTabRootViewController::viewDidAppear(animated);
}

void KZRireriZataViewController::_updateActivityForViewDidAppear()
{
    // Reports this screen with an empty value, so there is nothing to restore from it later;
    // applyChangeActivity is accordingly empty.
    controllerManager()->userActivityManager()->changeActivityForResponder(this, BSValue(), title(), std::nullopt);
}

// --- Table ---

int64_t KZRireriZataViewController::numberOfSectionsInTableView(TKTableView&) { return _isSearching() ? 1 : 3; }

// The grid is one row however many categories it holds, and it has no row at all when there are
// none. These counts must agree with the section and row checks in cellForRowAtIndexPath, or its
// error cell appears.
int64_t KZRireriZataViewController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    if (_isSearching()) return section == 0 ? int64_t(_searchResults.size()) : 0;
    switch (section) {
    case 0: return _prearrangedTopLevelDataCategories().empty() ? 0 : 1;
    case 1: return int64_t(_sortedSecondaryCategories().size());
    case 2: return 1;
    default: return 0;
    }
}

TKTableViewCellRef KZRireriZataViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    // Search hits and secondary categories share one reuse pool, so a cell may come back from the
    // other kind of row. Each branch therefore sets the text with its font and the image anew.
    auto listCell = [&] {
        auto cell = tableView.dequeueReusableCellWithIdentifier("category");
        if (!cell) cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "category");
        cell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
        return cell;
    };
    if (_isSearching() && indexPath.section == 0 && size_t(indexPath.row) < _searchResults.size()) {
        const auto& dataUnit = _searchResults[size_t(indexPath.row)];
        auto cell = listCell();
        const std::string name = dataUnit->displayName();
        auto text = TKAttributedString::create(name, TKTextAttributes(bodyFont()));
        // _searchString holds the lowercased text that produced the results, and the match is
        // looked up again here to find what to highlight. The whole name is coloured first and the
        // match second; the other way round the label colour would cover the highlight.
        if (auto range = KZSearchMatchRange(name, *_searchString)) {
            text->setForegroundColor(TKColor::labelColor());
            text->setForegroundColor(_healthKeyColor, range->first, range->second);
        }
        cell->textLabel()->setAttributedText(text);
        cell->imageView()->setImage(dataUnit->listIcon());
        return cell;
    }
    if (!_isSearching()) {
        if (indexPath.section == 0 && indexPath.row == 0) {
            std::shared_ptr<KZRireriZataTopLevelCategoryTableViewCell> grid
                = std::dynamic_pointer_cast<KZRireriZataTopLevelCategoryTableViewCell>(
                    tableView.dequeueReusableCellWithIdentifier("topLevelCategory"));
            // The delegate is set only when a grid is made; a reused one keeps its delegate and
            // its categories.
            if (!grid) {
                grid = KZRireriZataTopLevelCategoryTableViewCell::create(_prearrangedTopLevelDataCategories());
                grid->setDelegate(std::static_pointer_cast<KZRireriZataViewController>(shared_from_this()));
            }
            // Remembered so that the first-run animation can ask the grid for its tile frames and
            // font size.
            _topLevelCategoryCell = grid;
            return grid;
        }
        if (indexPath.section == 1 && size_t(indexPath.row) < _sortedSecondaryCategories().size()) {
            const auto& category = _sortedSecondaryCategories()[size_t(indexPath.row)];
            auto cell = listCell();
            cell->textLabel()->setText(category->displayName());
            cell->textLabel()->setFont(bodyFont());
            cell->imageView()->setImage(category->listIcon());
            return cell;
        }
        // This row is not taken from the reuse pool: the controller keeps a single cell, so its
        // loading state survives a table reload.
        if (indexPath.section == 2 && indexPath.row == 0) return videoTableViewCell();
    }
    // Reached when an index path fits none of the cases above, such as a row beyond the current
    // search results.
    return std::make_shared<QSErrorTableViewCell>("KZRireriZataViewController");
}

std::shared_ptr<KZRireriZataVideoTableViewCell> KZRireriZataViewController::videoTableViewCell()
{
    if (!_videoTableViewCell)
        _videoTableViewCell = std::make_shared<KZRireriZataVideoTableViewCell>(KZLocalizedString("WATCH_VIDEO"));
    return _videoTableViewCell;
}

// The grid's height is derived from the number of categories, without needing the cell. The other
// rows, search hits and the video row included, are 44 points scaled with the body font.
std::optional<TKFloat> KZRireriZataViewController::heightForRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath)
{
    if (!_isSearching() && indexPath.section == 0) {
        return KZRireriZataTopLevelCategoryTableViewCell::contentHeightWithCount(
            _prearrangedTopLevelDataCategories().size());
    }
    return bodyFont()->scaledValueForValue(44);
}

std::optional<TKFloat> KZRireriZataViewController::heightForHeaderInSection(TKTableView&, int64_t)
{
    return kSmallestHeight;
}

std::optional<TKFloat> KZRireriZataViewController::heightForFooterInSection(TKTableView&, int64_t section)
{
    // Leaves a 60-point gap between the secondary categories and the video row; no other section
    // has a visible footer.
    return !_isSearching() && section == 1 ? 60 : kSmallestHeight;
}

// A left inset as wide as the table leaves no room for the grid's separator. Search hits also sit
// in section 0, hence the check for searching.
void KZRireriZataViewController::willDisplayCell(
    TKTableView&, const TKTableViewCellRef& cell, const TKIndexPath& indexPath)
{
    // The grid draws no separator under it; the toolkit's cells have no section-location
    // attributes, so the other rows keep the table's own separators.
    if (!_isSearching() && indexPath.section == 0) cell->setSeparatorInset({0, tableView()->bounds().size.width, 0, 0});
}

// While searching, the row number refers to _searchResults, so that case is handled first and
// returns. Section 0 has no branch because the grid reports taps on its tiles through
// showRireriZataCategory. The video row only gets deselected when playback is not enabled.
void KZRireriZataViewController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (_isSearching()) {
        if (size_t(indexPath.row) < _searchResults.size())
            _pushDataUnitDetailViewControllerForDataUnit(_searchResults[size_t(indexPath.row)], true);
        return;
    }
    if (indexPath.section == 1 && size_t(indexPath.row) < _sortedSecondaryCategories().size()) {
        _pushDataCategoryViewControllerForDataCategory(_sortedSecondaryCategories()[size_t(indexPath.row)], true);
    } else if (indexPath.section == 2 && KZVideoURLManager::isVideoPlaybackEnabled()) {
        playButtonTapped(nullptr);
    }
}

// --- Search ---

void KZRireriZataViewController::searchBarTextDidBeginEditing(TKSearchBar& searchBar)
{
    searchBar.setShowsCancelButton(true, true);
}

void KZRireriZataViewController::searchBarTextDidEndEditing(TKSearchBar& searchBar)
{
    searchBar.setShowsCancelButton(false, true);
}

void KZRireriZataViewController::searchBarSearchButtonClicked(TKSearchBar& searchBar)
{
    searchBar.resignFirstResponder();
}

// The search state is cleared before reloadData, so that the table counts its three sections
// again. The final scroll tucks the search bar away: the offset is the bar's height less the top
// inset, so a 56-point bar under a 64-point inset gives -8.
void KZRireriZataViewController::searchBarCancelButtonClicked(TKSearchBar& searchBar)
{
    searchBar.setText("");
    _searchString.reset();
    _searchResults.clear();
    searchBar.resignFirstResponder();
    searchBar.setShowsCancelButton(false, true);
    auto table = tableView();
    table->reloadData();
    table->setContentOffset({0, searchBar.frame().size.height - table->contentInset().top}, true);
}

void KZRireriZataViewController::textDidChange(TKSearchBar&, const std::string& searchText)
{
    // The results must be renewed before the reload, because the row count and the cells read them
    // directly.
    _updateSearchResults(searchText);
    tableView()->reloadData();
}

// The lowercased text is kept as well as used, so that the highlight in cellForRowAtIndexPath is
// looked up with the same string as the search.
void KZRireriZataViewController::_updateSearchResults(const std::string& text)
{
    _searchString = KZLowercaseInCurrentLocale(text);
    _searchResults = KZSearchDataUnits(controllerManager()->dataUnitController()->allDataUnits(), *_searchString);
}

// --- Opening screens ---

void KZRireriZataViewController::showRireriZataCategory(
    KZRireriZataTopLevelCategoryTableViewCell&, const QSDataCategoryRef& category)
{
    _pushDataCategoryViewControllerForDataCategory(category, true);
}

void KZRireriZataViewController::_pushDataUnitDetailViewControllerForDataUnit(
    const QSDataUnitRef& dataUnit, bool animated)
{
    // Characteristics have no detail screen here; they open the profile instead, and the animated
    // flag plays no part.
    if (dataUnit->isCharacteristic()) {
        _presentProfileViewController();
        return;
    }
    if (auto navigation = navigationController())
        navigation->pushViewController(KZDataUnitDetailViewController::create(dataUnit, controllerManager()), animated);
}

void KZRireriZataViewController::_presentProfileViewController()
{
    if (auto delegate = std::dynamic_pointer_cast<KZAppDelegate>(TKApplication::sharedApplication()->delegate()))
        delegate->presentProfileViewController();
}

// Builds the screen without pushing it, which lets the scroll test push it with no user activity
// recorded. The sort is stable, so units with equal names keep the order the data unit controller
// gave them. Health documents get their own overview screen; other categories share
// KZRireriZataCategoryViewController.
std::shared_ptr<TKViewController> KZRireriZataViewController::_makeCategoryScreen(
    const QSDataCategoryRef& category) const
{
    auto dataUnits = controllerManager()->dataUnitController()->dataUnitsForCategoryIdentifier(category->categoryID());
    std::stable_sort(dataUnits.begin(), dataUnits.end(), [](const QSDataUnitRef& a, const QSDataUnitRef& b) {
        return BSLocalizedCaseInsensitiveCompare(a->displayName(), b->displayName()) < 0;
    });
    if (category->categoryID() == QSDataCategoryIdentifierHealthDocuments) {
        return KZMakeDocumentOverviewViewController(dataUnits, controllerManager(), category->displayName(), category);
    }
    return KZRireriZataCategoryViewController::create(
        dataUnits, controllerManager(), category->displayName(), category);
}

// Returns null without a category. Without a navigation controller the screen is still built and
// returned, but neither pushed nor recorded.
std::shared_ptr<TKViewController> KZRireriZataViewController::_pushDataCategoryViewControllerForDataCategory(
    const QSDataCategoryRef& category, bool animated)
{
    if (!category) return nullptr;
    auto screen = _makeCategoryScreen(category);
    auto navigation = navigationController();
    if (!screen || !navigation) return screen;
    navigation->pushViewController(screen, animated);
    // Records the step under the key that _handlePushCategoryActivity reads, with the category's
    // identifier as value, so the same push can be replayed later.
    controllerManager()->userActivityManager()->transitionActivityForResponder(this,
        KZUserActivityResponderForController(screen),
        BSValue::dictionary({{KZHealthPushCategoryActivityKey, BSValue(category->categoryID())}}));
    return screen;
}

// The spinner runs from the tap until the fetch yields no address or the player screen has been
// presented. The sender is ignored; didSelectRowAtIndexPath passes null.
void KZRireriZataViewController::playButtonTapped(const std::shared_ptr<void>&)
{
    videoTableViewCell()->setState(1);
    auto self = std::static_pointer_cast<KZRireriZataViewController>(shared_from_this());
    // The callback holds a strong pointer, so the screen stays alive until the callback is
    // released, even if the user has left the tab.
    KZVideoURLManager::fetchURLForVideoWithIdentifier(
        KZRireriZataCategoryVideoDataProvider::videoURLManagerIdentifierForOnboarding(),
        [self](const std::optional<BSURL>& url, const BSErrorRef&) {
            // Without an address there is nothing to play: the row goes back to idle.
            if (!url) {
                self->videoTableViewCell()->setState(0);
                return;
            }
            QSLogTellavore().log("Creating player with vdeo URL %{public}@", url->absoluteString());
            self->_player = TKPlayer::playerWithURL(url->absoluteString());
            auto playerScreen = std::make_shared<KZRireriZataCategoryVideoPlayerViewController>();
            playerScreen->setPlayer(self->_player);
            std::weak_ptr<KZRireriZataViewController> weakSelf = self;
            std::weak_ptr<KZRireriZataCategoryVideoPlayerViewController> weakPlayer = playerScreen;
            // The row turns idle and playback starts only once the presentation has finished. Both
            // pointers are weak here, so the completion does not prolong the life of either
            // screen.
            self->presentViewController(playerScreen, true, [weakSelf, weakPlayer] {
                if (auto strong = weakSelf.lock()) strong->videoTableViewCell()->setState(0);
                if (auto screen = weakPlayer.lock()) screen->playbackControlsController().autoplay();
            });
        });
}

// --- Hooks of the first-run animation ---

std::map<int64_t, TKRect> KZRireriZataViewController::_topCategoryFrames() const
{
    // Empty until the table has asked for the grid cell; after that it holds a frame for each item
    // displayed so far, keyed by item number.
    return _topLevelCategoryCell ? _topLevelCategoryCell->topCategoryFrames() : std::map<int64_t, TKRect>{};
}

double KZRireriZataViewController::_categoryNameLabelFontSize() const
{
    // A result of 0 means that there is no grid cell yet, not a real font size.
    return _topLevelCategoryCell ? _topLevelCategoryCell->categoryNameLabelFontSize() : 0;
}

// The reference is to the process-wide list, so it stays valid after this controller is gone.
const std::vector<QSDataCategoryRef>& KZRireriZataViewController::_prearrangedTopLevelDataCategories() const
{
    return prearrangedTopLevelCategories();
}

const std::vector<QSDataCategoryRef>& KZRireriZataViewController::_sortedSecondaryCategories() const
{
    return sortedSecondaryCategories();
}

// Makes a picture of the table from its first secondary category downwards, placed where that part
// sits. With that row at y 400 and a table 700 high, the image is 300 high, starts at 422 in the
// snapshot because of the -22 - 400 drawing offset, and its view is put at y 422 too. The scroll
// indicator is switched off meanwhile so that it does not show up in the picture.
std::shared_ptr<TKImageView> KZRireriZataViewController::_nonTopCategoryRenderedImageView()
{
    auto table = tableView();
    table->setShowsVerticalScrollIndicator(false);
    double top = 0;
    // If the table has no cell for that row at the moment, top stays 0 and the picture starts 22
    // points down.
    if (auto cell = table->cellForRowAtIndexPath(TKIndexPath::forRow(0, 1))) top = cell->frame().origin.y;
    const double height = table->frame().size.height;
    const double width = table->bounds().size.width;
    const double scale = TKScreen::mainScreen()->scale();
    table->layoutIfNeeded();
    auto whole = table->snapshotImage(scale);
    auto part
        = TKGraphicsImageWithSize({width, std::max(0.0, height - top)}, false, scale, [&](TKGraphicsContext& context) {
              context.drawImage(whole, TKPoint{0, -22 - top});
          });
    auto imageView = std::make_shared<TKImageView>(part);
    imageView->setFrame({{0, top + 22}, {width, height - top}});
    table->setShowsVerticalScrollIndicator(true);
    return imageView;
}

// --- User activities ---

BSValueArray KZRireriZataViewController::activitiesForLevelLocators(const BSValueArray& locators, uint64_t startAt)
{
    return KZRireriZataTabRootViewController::activitiesForLevelLocators(locators, startAt);
}

void KZRireriZataViewController::applyChangeActivity(const BSValue&) { }

// The only transition this screen can replay is the push of a category screen.
KZUserActivityResponderRef KZRireriZataViewController::applyTransitionActivity(const BSValue& activity)
{
    return _handlePushCategoryActivity(activity);
}

// Replays the push without animation and returns the new screen's responder. A null result means
// that nothing was pushed: the key is missing or its value is not an integer that names a
// category. The push goes through the same method as a tap, so it is recorded in the same way.
KZUserActivityResponderRef KZRireriZataViewController::_handlePushCategoryActivity(const BSValue& activity)
{
    if (!activity.contains(KZHealthPushCategoryActivityKey)) return nullptr;
    const auto identifier = activity.get(KZHealthPushCategoryActivityKey).asInt64();
    auto category = identifier ? controllerManager()->dataCategoryController()->categoryWithID(*identifier) : nullptr;
    // An identifier that names no category leaves the replay at the tab's root.
    if (!category) return nullptr;
    return KZUserActivityResponderForController(_pushDataCategoryViewControllerForDataCategory(category, false));
}

// --- Scroll-performance test ---

void KZRireriZataViewController::testScrollPerformanceWithTestName(
    const std::string& testName, int32_t iterations, int32_t delta, const BSValue& options)
{
    const auto identifier = options.get(QSScrollPerformanceOptionCategoryKey).asInt64();
    auto category = identifier ? controllerManager()->dataCategoryController()->categoryWithID(*identifier) : nullptr;
    auto navigation = navigationController();
    // Without a category or a navigation controller the test ends here and nothing is scheduled.
    if (!category || !navigation) return;
    // The screen is pushed directly, not through _pushDataCategoryViewControllerForDataCategory,
    // so the test leaves no user activity behind.
    if (auto screen = _makeCategoryScreen(category)) navigation->pushViewController(screen, false);
    std::weak_ptr<TKNavigationController> weakNavigation = navigation;
    // The delay gives the pushed screen time to load and lay out before it is scrolled. The
    // navigation controller is held weakly, so the test lapses if it goes away in the meantime.
    DQQueue::main()->after(3, [weakNavigation, testName, iterations, delta] {
        auto navigation = weakNavigation.lock();
        if (!navigation) return;
        // The top screen is looked up after the delay, so the test scrolls whatever is on top by
        // then. Both casts are tried because the category may have opened a different kind of
        // screen; if neither gives a table, no test runs.
        auto top = navigation->topViewController();
        std::shared_ptr<TKTableView> table;
        if (auto category = std::dynamic_pointer_cast<KZRireriZataCategoryViewController>(top))
            table = category->tableView();
        if (auto plain = std::dynamic_pointer_cast<QSTableViewController>(top)) table = plain->tableView();
        if (table) (void)table->_performScrollTest(testName, iterations, delta);
    });
}
