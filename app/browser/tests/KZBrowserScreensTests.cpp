/*
 * Exercises the health browser's screens in a real window over a temporary profile, and its search
 * and cell layout helpers on their own. The fixture saves a step sample, creates a manager and
 * waits for its controllers to load; a test then puts a screen into the window, lays it out and
 * drains the main queue before checking. Screens are driven by calling their delegate methods
 * directly, and the results are read from the model, the table and the navigation stack. The data
 * unit and category controllers are shared singletons that outlive a test, so changes to shared
 * state are undone at the end.
 */
#include "BSRunLoop.h"
#include "BSTestRunLoop.h"
#include "BSTestSupport.h"
#include "KZControllerManager.h"
#include "KZDataUnitDescriptionView.h"
#include "KZDataUnitDetailPreviewingViewController.h"
#include "KZDataUnitDetailViewController.h"
#include "KZDocumentOverviewViewController.h"
#include "KZFavoriteDataUnitsController.h"
#include "KZRireriZataCategoryViewController.h"
#include "KZRireriZataSearch.h"
#include "KZRireriZataTopLevelCategoryCollectionViewCell.h"
#include "KZRireriZataTopLevelCategoryTableViewCell.h"
#include "KZRireriZataViewController.h"
#include "KZSampleTypeDateRangeController.h"
#include "KZSelectedTimeScopeController.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSNavigationController.h"
#include "QSQuantitySample.h"
#include "QSUIFunctions.h"
#include "TKImage.h"
#include "TKNavigationItem.h"
#include "TKWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace {

// Keeps the main run loop turning while it waits, with a limit of 5.0, so a callback that doesn't
// come fails an assertion instead of hanging the run.
bool runUntil(const std::function<bool()>& condition) { return BSRunLoop::main().runUntil(condition, 5.0); }

QSDataUnitRef dataUnit(int64_t identifier)
{
    return QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(identifier);
}

// The sample lasts 60 seconds from its start. One that starts 120 seconds ago has therefore ended
// a minute ago and does not reach into the future.
QSSampleRef quantity(const char* identifier, const char* unit, double value, const BSDate& start)
{
    return QSQuantitySample::quantitySampleWithType(QSObjectType::quantityTypeForIdentifier(identifier),
        QSQuantity::quantityWithUnit(QSUnit::unitFromString(unit), value), start, start + 60);
}

// A manager on a fresh profile holding steps of the last minutes and heart rate of last year.
class KZBrowserScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            // The inner scope destroys this store before the manager is created on the same
            // profile, so the manager finds the sample already saved.
            QSHealthStore store(profile.path().string());
            // Atomic because the completion may run on another thread than the waiting loop.
            std::atomic<bool> done{false};
            store.saveObjects(
                {quantity(QSQuantityTypeIdentifierStepCount, "count", 120, BSDate::dateWithTimeIntervalSinceNow(-120))},
                [&](bool ok, const BSErrorRef&) {
                    EXPECT_TRUE(ok);
                    done = true;
                });
            // The completion refers to the local flag, so the wait has to finish before the scope
            // closes.
            ASSERT_TRUE(runUntil([&] { return done.load(); }));
        }
        manager = std::make_shared<KZControllerManager>();
        // The date ranges and the favourites load asynchronously. A screen created earlier could
        // file its data units from incomplete information. A fatal failure here also keeps the
        // test body from running.
        ASSERT_TRUE(
            runUntil([&] { return manager->sampleTypeDateRangeController()->dateRangesBySampleType().has_value(); }));
        ASSERT_TRUE(runUntil([&] { return manager->favoriteDataUnitsController()->hasLoadedInitialState(); }));
        window->makeKeyAndVisible();
    }
    // Takes the screen out of the window while the manager still exists, then clears the cache set
    // on the shared data unit controller, which lives on into the next test.
    void TearDown() override
    {
        window->setRootViewController(nullptr);
        QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
    }

    // Builds the fitness category the way the browser shows it and leaves it laid out as the
    // window's root, so a caller can check the table at once.
    std::shared_ptr<KZRireriZataCategoryViewController> fitnessScreen()
    {
        auto category = QSDataCategoryController::sharedInstance()->categoryWithID(QSDataCategoryIdentifierFitness);
        auto units
            = QSDataUnitController::sharedInstance()->dataUnitsForCategoryIdentifier(QSDataCategoryIdentifierFitness);
        // Sorting by displayed name gives the rows a fixed order that doesn't depend on how the
        // controller lists its units.
        std::sort(units.begin(), units.end(),
            [](const auto& a, const auto& b) { return a->displayName() < b->displayName(); });
        auto screen = KZRireriZataCategoryViewController::create(units, manager, category->displayName(), category);
        navigation = std::make_shared<QSNavigationController>(screen);
        window->setRootViewController(navigation);
        window->layoutIfNeeded();
        // An EXPECT, since gtest's fatal assertions need a function that returns void.
        EXPECT_TRUE(BSTestDrainMainQueue());
        return screen;
    }

    // The table agrees with the filing: one table section per section in use, rows as listed.
    static void expectTableMatchesModel(KZRireriZataCategoryViewController& screen)
    {
        auto table = screen.tableView();
        // Fatal because the loop below uses the table's section number as an index into the
        // model's section types. A table with more sections would read past their end.
        ASSERT_EQ(table->numberOfSections(), int64_t(screen.sectionModel().categoryDetailSectionTypes().size()));
        for (int64_t section = 0; section < table->numberOfSections(); ++section) {
            const uint64_t category = screen.sectionModel().categoryDetailSectionTypes()[size_t(section)];
            // The lookup with at() throws for a section type without an entry in the row map, so
            // such a gap also fails the test.
            EXPECT_EQ(table->numberOfRowsInSection(section),
                int64_t(screen.sectionModel().rowsForKZCategorySection().at(category).size()))
                << category;
        }
    }

    // With KZ_BROWSER_SNAPSHOT=<folder> the window is written there (to look at while working).
    void snapshot(const std::string& name)
    {
        const char* folder = std::getenv("KZ_BROWSER_SNAPSHOT");
        // In an ordinary run the variable is unset and nothing is drawn or written.
        if (!folder) return;
        window->layoutIfNeeded();
        auto png = window->snapshotImage(2)->PNGRepresentation();
        // The folder must already exist, because ofstream creates only the file.
        std::ofstream(std::string(folder) + "/" + name + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }

    // Looks in the filed data units, not in the table's rows. The section needs an entry in the
    // map, even an empty one, since at() throws for an unknown key.
    static bool holds(const KZRireriZataCategoryViewController& screen, uint64_t section, int64_t identifier)
    {
        for (const auto& unit : screen.sectionModel().dashboardUnitsInSections().at(section)) {
            if (unit->dataUnitIdentifier() == identifier) return true;
        }
        return false;
    }

    // Declared first and so destroyed last: the navigation, the window and the manager are gone
    // before the profile they were built on.
    BSTestHealthProfile profile;
    std::shared_ptr<KZControllerManager> manager;
    // A fixed size keeps the layout, and with it the set of visible cells, the same from run to
    // run.
    std::shared_ptr<TKWindow> window = std::make_shared<TKWindow>(TKRect{{0, 0}, {375, 667}});
    std::shared_ptr<QSNavigationController> navigation;
};

} // namespace

TEST_F(KZBrowserScreenTest, CategorySectionsFollowTheLatestSampleAndTheFavourites)
{
    auto screen = fitnessScreen();
    snapshot("category");
    EXPECT_TRUE(holds(*screen, KZCategorySectionToday, 7)) << "steps of a few minutes ago";
    EXPECT_TRUE(holds(*screen, KZCategorySectionNoRecordedData, 23)) << "flights climbed without samples";
    EXPECT_EQ(screen->sectionModel().categoryDetailSectionTypes().front(), uint64_t(KZCategorySectionHeader));
    // Sections stand in the ascending order of their constants, which is also the order of the
    // table's sections.
    EXPECT_TRUE(std::is_sorted(screen->sectionModel().categoryDetailSectionTypes().begin(),
        screen->sectionModel().categoryDetailSectionTypes().end()));
    expectTableMatchesModel(*screen);

    // A favourite without samples moves to the favourites, through the controller's observer.
    manager->favoriteDataUnitsController()->setIsFavorited(true, dataUnit(23));
    // The observer's refiling is checked only after the queue is drained; before that the model
    // may still show the old sections.
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_TRUE(holds(*screen, KZCategorySectionFavorites, 23));
    EXPECT_FALSE(holds(*screen, KZCategorySectionNoRecordedData, 23));
    expectTableMatchesModel(*screen);
    // Takes the favourite back and lets the resulting work run while the screen and the manager
    // still exist.
    manager->favoriteDataUnitsController()->setIsFavorited(false, dataUnit(23));
    ASSERT_TRUE(BSTestDrainMainQueue());
}

TEST_F(KZBrowserScreenTest, AnAnimatedRefilingInsertsAndDeletesSectionsInOneBatch)
{
    auto screen = fitnessScreen();
    // A copy, because the refiling below changes the model's own list.
    const auto before = screen->sectionModel().categoryDetailSectionTypes();
    // The insertion is only tested if the favourites section is absent at the start.
    ASSERT_FALSE(std::count(before.begin(), before.end(), uint64_t(KZCategorySectionFavorites)));
    // Steps become a favourite: "TODAY" empties (its section goes) and "FAVORITES" fills (its
    // section comes with its title row), in one animated batch the table checks.
    manager->favoriteDataUnitsController()->setIsFavorited(true, dataUnit(7));
    // Called directly and before the queue is drained, so the change is made by this animated pass
    // and not by the observer. A table whose section or row counts disagree with the batch would
    // show up as an exception.
    EXPECT_NO_THROW(screen->_setupSummariesAnimated(true));
    expectTableMatchesModel(*screen);
    const auto after = screen->sectionModel().categoryDetailSectionTypes();
    EXPECT_TRUE(std::count(after.begin(), after.end(), uint64_t(KZCategorySectionFavorites)));
    EXPECT_FALSE(std::count(after.begin(), after.end(), uint64_t(KZCategorySectionToday)));
    // Runs the same batch backwards: the favourites section goes and today's section returns.
    manager->favoriteDataUnitsController()->setIsFavorited(false, dataUnit(7));
    EXPECT_NO_THROW(screen->_setupSummariesAnimated(true));
    expectTableMatchesModel(*screen);
    // Lets work queued by the two favourite changes finish before the fixture is torn down.
    ASSERT_TRUE(BSTestDrainMainQueue());
}

TEST_F(KZBrowserScreenTest, SelectingARowSetsTheSectionsScopeAndOpensTheDetailScreen)
{
    auto screen = fitnessScreen();
    auto table = screen->tableView();
    // Sections without content are left out of the table, so the constant has to be translated
    // into the current section index.
    const auto todaySection = screen->sectionModel()._tableViewSectionForCategoryDetailSection(KZCategorySectionToday);
    ASSERT_TRUE(todaySection);
    // Row 0 holds the section's title. An empty result refuses the selection, so the data rows
    // start at row 1.
    EXPECT_FALSE(screen->willSelectRowAtIndexPath(*table, TKIndexPath::forRow(0, *todaySection))) << "the title row";
    // Starts from a different scope, so the week found below must come from the selection.
    manager->selectedTimeScopeController()->setSelectedTimeScope(KZTimeScopeYear);
    screen->didSelectRowAtIndexPath(*table, TKIndexPath::forRow(1, *todaySection));
    EXPECT_EQ(manager->selectedTimeScopeController()->selectedTimeScope(), KZTimeScopeWeek);
    auto detail = std::dynamic_pointer_cast<KZDataUnitDetailViewController>(navigation->topViewController());
    ASSERT_TRUE(detail);
    // Identifier 7 is the step count, the data unit of the sample saved by the fixture.
    EXPECT_EQ(detail->dataUnit()->dataUnitIdentifier(), 7);
}

TEST_F(KZBrowserScreenTest, RestorationOpensKnownLevelsAndStopsAtUnknownOnes)
{
    auto root = KZRireriZataViewController::create(manager);
    navigation = std::make_shared<QSNavigationController>(root);
    window->setRootViewController(navigation);
    // A level that can't be resolved returns null and pushes nothing, so the stack still holds
    // just the root.
    EXPECT_FALSE(
        root->applyTransitionActivity(BSValue::dictionary({{KZHealthPushCategoryActivityKey, BSValue(int64_t(77))}})));
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "an unknown category stays at the root";
    // The returned controller is the one that takes the next level, so restoration walks down
    // screen by screen: root, category, detail.
    auto category = std::dynamic_pointer_cast<KZRireriZataCategoryViewController>(
        root->applyTransitionActivity(BSValue::dictionary({{KZHealthPushCategoryActivityKey, BSValue(int64_t(5))}})));
    ASSERT_TRUE(category);
    EXPECT_EQ(category->category()->categoryID(), 5);
    EXPECT_FALSE(category->applyTransitionActivity(
        BSValue::dictionary({{KZDataCategoryPushDataActivityKey, BSValue(int64_t(9999))}})));
    EXPECT_EQ(navigation->viewControllers().size(), 2u) << "an unknown data type stays on the category";
    auto detail = std::dynamic_pointer_cast<KZDataUnitDetailViewController>(category->applyTransitionActivity(
        BSValue::dictionary({{KZDataCategoryPushDataActivityKey, BSValue(int64_t(58))}})));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->dataUnit()->dataUnitIdentifier(), 58);
    // The stored number 0 selects the year scope, as the check below shows.
    EXPECT_TRUE(
        detail->applyActivity(BSValue::dictionary({{"_DetailChangeTimescopeActivityKey", BSValue(int64_t(0))}})));
    EXPECT_EQ(manager->selectedTimeScopeController()->selectedTimeScope(), KZTimeScopeYear);

    // Clears the category and detail screens before the next push starts from the root.
    navigation->popToRootViewControllerAnimated(false);
    auto documents = root->_pushDataCategoryViewControllerForDataCategory(
        QSDataCategoryController::sharedInstance()->categoryWithID(QSDataCategoryIdentifierHealthDocuments), false);
    EXPECT_TRUE(std::dynamic_pointer_cast<KZDocumentOverviewViewController>(documents))
        << "category 9 opens the documents' overview";

    // Each of the two locators takes two places in the result. The push for category 4 is at index
    // 1 and the push for data type 58 at index 3, so the second locator is stored under the data
    // type's key.
    const auto levels
        = KZRireriZataViewController::activitiesForLevelLocators({BSValue(int64_t(4)), BSValue(int64_t(58))}, 0);
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_EQ(levels[1].get(KZHealthPushCategoryActivityKey).asInt64(), 4);
    EXPECT_EQ(levels[3].get(KZDataCategoryPushDataActivityKey).asInt64(), 58);
}

TEST_F(KZBrowserScreenTest, DetailRowsAndTheFavouriteSwitch)
{
    auto steps = KZDataUnitDetailViewController::create(dataUnit(7), manager);
    navigation = std::make_shared<QSNavigationController>(steps);
    window->setRootViewController(navigation);
    window->layoutIfNeeded();
    ASSERT_TRUE(BSTestDrainMainQueue());
    snapshot("detail");
    // The row map has one key per section, so its size must equal the table's section count.
    ASSERT_EQ(steps->tableView()->numberOfSections(), int64_t(steps->rowsForKZDetailSection().size()));
    const auto& main = steps->rowsForKZDetailSection().at(KZDetailSectionMain);
    // Compares the whole vector, so an extra, missing or reordered row fails as well.
    EXPECT_EQ(main,
        (std::vector<uint64_t>{KZDetailRowTypeChart, KZDetailRowTypeFavoriteSwitch, KZDetailRowTypeShowAll,
            KZDetailRowTypeAccess, KZDetailRowTypeSelectedUnit}));
    EXPECT_TRUE(steps->landscapeTransition());
    // The handler gets a fresh cell that belongs to no table. The new state comes from the second
    // argument, so no row has to be found or toggled first.
    steps->switchCellValueChanged(*std::make_shared<QSSwitchTableViewCell>(), true);
    EXPECT_TRUE(manager->favoriteDataUnitsController()->dataUnitIsFavorited(dataUnit(7)));
    steps->switchCellValueChanged(*std::make_shared<QSSwitchTableViewCell>(), false);
    EXPECT_FALSE(manager->favoriteDataUnitsController()->dataUnitIsFavorited(dataUnit(7)));

    // This screen is not put into the window; its rows are available right after creation. Unlike
    // steps, data unit 92 has neither a row that shows all its data nor a landscape transition.
    auto summary = KZDataUnitDetailViewController::create(dataUnit(92), manager);
    const auto& rings = summary->rowsForKZDetailSection().at(KZDetailSectionMain);
    EXPECT_FALSE(std::count(rings.begin(), rings.end(), uint64_t(KZDetailRowTypeShowAll)));
    EXPECT_FALSE(summary->landscapeTransition());
    // Finishes queued work while the screens and the manager are still alive.
    ASSERT_TRUE(BSTestDrainMainQueue());
}

TEST_F(KZBrowserScreenTest, PreviewHeightsFollowTheDataType)
{
    KZDataUnitDetailPreviewingViewController preview(manager);
    // The preview starts without a data unit, and a height of 0 must be a valid answer then.
    EXPECT_EQ(preview.preferredContentSize().height, 0) << "no data type yet";
    preview.setDataUnit(dataUnit(92));
    EXPECT_EQ(preview._heightForTableViewCell(), 261);
    preview.setDataUnit(dataUnit(7));
    // Kept to compare identity: setting the same data unit again must not replace the chart item.
    auto item = preview.chartItem();
    preview.setDataUnit(dataUnit(7));
    EXPECT_EQ(preview.chartItem(), item) << "the same data type makes no new item";
    // Either height is accepted, so the test doesn't depend on which of the two applies at this
    // moment.
    EXPECT_TRUE(preview._heightForTableViewCell() == 48 || preview._heightForTableViewCell() == 187);
    ASSERT_TRUE(BSTestDrainMainQueue());
}

TEST(KZRireriZataSearch, WordStartsAccentsAndCase)
{
    struct Case {
        const char* search;
        const char* name;
        bool matches;
    };
    // The search must begin at the start of a word but may run on into the next: "blood pre"
    // matches, while "essure" starts inside "Pressure" and does not. "cafe" finds "Café" because
    // accents are ignored. An empty name matches nothing here.
    for (const auto& c : {Case{"pre", "Blood Pressure", true}, Case{"blood pre", "Blood Pressure", true},
             Case{"essure", "Blood Pressure", false}, Case{"BLOOD", "Blood Pressure", true},
             Case{"cafe", "Café au lait", true}, Case{"au l", "Café au lait", true}, Case{"x", "", false}}) {
        // The matcher is given lower-case text, so the caller converts the search first, as
        // "BLOOD" shows.
        EXPECT_EQ(KZSearchTextMatchesWordOfText(KZLowercaseInCurrentLocale(c.search), c.name), c.matches)
            << c.search << " in " << c.name;
    }
    const auto range = KZSearchMatchRange("Café Pressé", "presse");
    ASSERT_TRUE(range);
    // Offsets count UTF-8 bytes, not letters: "Caf" takes 3, "é" takes 2 and the space 1, so the
    // match starts at 6.
    EXPECT_EQ(range->first, 6u);
    // The second value is the length in the original text: "Pressé" has 6 letters but 7 bytes, one
    // more than the search "presse".
    EXPECT_EQ(range->second, std::string("Pressé").size());
}

TEST(KZRireriZataSearch, NameMatchesComeBeforeKeywordMatchesAndEachOnlyOnce)
{
    const auto& all = QSDataUnitController::sharedInstance()->allDataUnits();
    const auto results = KZSearchDataUnits(all, "heart");
    // Without a result the loop below would pass without checking anything.
    ASSERT_FALSE(results.empty());
    // Turns true at the first result whose name doesn't match and stays true. Name, name, keyword
    // passes; name, keyword, name fails at the third.
    bool keywordPart = false;
    std::set<int64_t> seen;
    for (const auto& unit : results) {
        const bool byName = KZSearchTextMatchesWordOfText("heart", unit->displayName());
        EXPECT_FALSE(keywordPart && byName) << unit->displayName() << " after a keyword match";
        keywordPart = keywordPart || !byName;
        // insert reports false for an identifier already seen, so a unit found by both name and
        // keyword must be listed once.
        EXPECT_TRUE(seen.insert(unit->dataUnitIdentifier()).second);
    }
    // An empty search gives no results rather than the full list.
    EXPECT_TRUE(KZSearchDataUnits(all, "").empty());
}

TEST(KZRireriZataTopLevelCategoryTableViewCell, GridHeightsAndFontSizes)
{
    const double h = KZRireriZataTopLevelCategoryTableViewCell::_contentItemHeight();
    // Two tiles share a row, so 4 tiles need 2 rows and 5 need 3. With n rows the height is n * h
    // + 8 * n + 4, which gives the extra 20 for two rows, 28 for three and 12 for a single tile.
    EXPECT_DOUBLE_EQ(KZRireriZataTopLevelCategoryTableViewCell::contentHeightWithCount(4), 2 * h + 20);
    EXPECT_DOUBLE_EQ(KZRireriZataTopLevelCategoryTableViewCell::contentHeightWithCount(5), 3 * h + 28);
    EXPECT_DOUBLE_EQ(KZRireriZataTopLevelCategoryTableViewCell::contentHeightWithCount(1), h + 12);

    KZRireriZataTopLevelCategoryCollectionViewCell tile(TKRect{{0, 0}, {148, 139}});
    tile.setFontSize(12);
    EXPECT_EQ(tile.fontSize(), 12);
    // The value set is not the label's point size: 12 gives a font of 17 points.
    EXPECT_EQ(tile.categoryLabel()->font()->pointSize(), 17);
    auto font = tile.categoryLabel()->font();
    // A difference as small as 1e-8 counts as no change, so the label keeps the font it has.
    tile.setFontSize(12 + 1e-8);
    EXPECT_EQ(tile.categoryLabel()->font(), font);
}

TEST_F(KZBrowserScreenTest, GridTilesAreDrawnAtTheirSizeAndMirrorRightToLeft)
{
    for (bool rightToLeft : {false, true}) {
        SCOPED_TRACE(rightToLeft);
        // The direction is set on the class and so applies to views in general. It has to be in
        // place before the screen is built and is set back after the loop.
        TKView::setUserInterfaceLayoutDirection(
            rightToLeft ? TKUserInterfaceLayoutDirectionRightToLeft : TKUserInterfaceLayoutDirectionLeftToRight);
        auto root = KZRireriZataViewController::create(manager);
        navigation = std::make_shared<QSNavigationController>(root);
        window->setRootViewController(navigation);
        window->layoutIfNeeded();
        ASSERT_TRUE(BSTestDrainMainQueue());
        // The cell that holds the grid exists only once the table has been laid out.
        ASSERT_TRUE(root->topLevelCategoryCell());
        auto grid = root->topLevelCategoryCell()->collectionView();
        // The grid is a collection view with a layout of its own; this pass creates the tiles that
        // are fetched below.
        grid->layoutIfNeeded();
        std::vector<TKRect> frames;
        for (int64_t item = 0; item < 2; ++item) {
            auto tile = std::dynamic_pointer_cast<KZRireriZataTopLevelCategoryCollectionViewCell>(
                grid->cellForItemAtIndexPath(TKIndexPath::forItem(item, 0)));
            ASSERT_TRUE(tile);
            const TKSize size = tile->contentView()->bounds().size;
            // Reused cells get their category before their size: the picture must still be sharp.
            ASSERT_TRUE(tile->categoryImageView()->image());
            // The picture must have exactly the tile's size, and the image view too, so nothing is
            // scaled when it is drawn.
            EXPECT_EQ(tile->categoryImageView()->image()->size(), size);
            EXPECT_EQ(tile->categoryImageView()->bounds().size, size);
            frames.push_back(tile->frame());
        }
        // The first tile is on the leading side.
        EXPECT_EQ(frames[0].origin.x > frames[1].origin.x, rightToLeft);
        // Drops this round's screen completely, so the next direction starts with new views.
        window->setRootViewController(nullptr);
        navigation.reset();
    }
    TKView::setUserInterfaceLayoutDirection(TKUserInterfaceLayoutDirectionLeftToRight);
}

TEST(KZDataUnitDescriptionView, MinimumHeightsAndTheSummaryLayout)
{
    EXPECT_EQ(KZDataUnitDescriptionView::minimumHeightForStyle(KZDataUnitDescriptionStyleCell), 42);
    EXPECT_EQ(KZDataUnitDescriptionView::minimumHeightForStyle(KZDataUnitDescriptionStyleFooter), 55);
    // An unknown style gives 0 instead of failing.
    EXPECT_EQ(KZDataUnitDescriptionView::minimumHeightForStyle(7), 0);
    auto cell = KZDataUnitDescriptionView::create(dataUnit(7), KZDataUnitDescriptionStyleCell);
    EXPECT_FALSE(cell->descriptionHeadingLabel());
    // rfind with position 0 can only match at the beginning, so a result of 0 means that the
    // format starts with this text.
    EXPECT_EQ(cell->_verticalFormat().rfind("V:|-M-[_descriptionLabel]", 0), 0u);
    // The height is asked for at width 300 with practically no height limit, then set, so the
    // layout below works with the size the view itself requested.
    cell->setFrame({{0, 0}, {300, cell->sizeThatFits({300, TKFloatMax}).height}});
    cell->layoutIfNeeded();
    const TKRect summary = cell->descriptionLabel()->frame();
    EXPECT_EQ(summary.origin.y, 10) << "M below the top";
    // The height is rounded up to a whole number: a summary ending at 40.3 would need 50.3 and get
    // 51.
    EXPECT_EQ(cell->bounds().size.height, std::ceil(TKRectGetMaxY(summary) + 10)) << "M above the bottom";
    EXPECT_GT(summary.size.height, 0);
    auto footer = KZDataUnitDescriptionTableFooterView::create(dataUnit(7));
    // The footer style adds a heading above the description, so its vertical format begins with
    // the heading and the margin T, not with M.
    EXPECT_TRUE(footer->descriptionView()->descriptionHeadingLabel());
    EXPECT_EQ(footer->descriptionView()->_verticalFormat().rfind("V:|-T-[_descriptionHeadingLabel]", 0), 0u);
}

TEST_F(KZBrowserScreenTest, TheTabRootShowsTheGridTheOtherCategoriesAndTheVideoRow)
{
    auto root = KZRireriZataViewController::create(manager);
    navigation = std::make_shared<QSNavigationController>(root);
    window->setRootViewController(navigation);
    window->layoutIfNeeded();
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_EQ(root->navigationItem()->rightBarButtonItem(), navigation->commonProfileBarButtonItem());
    auto table = root->tableView();
    snapshot("root");
    // Extra output of the table's geometry, cells and subviews for a snapshot run; it checks
    // nothing.
    if (std::getenv("KZ_BROWSER_SNAPSHOT")) {
        std::cerr << "table " << table->frame().origin.y << " " << table->frame().size.height << " offset "
                  << table->contentOffset().y << " hidden " << table->isHidden() << " alpha " << table->alpha() << "\n";
        for (auto& cell : table->visibleCells())
            std::cerr << "cell " << cell->frame().origin.y << " " << cell->frame().size.height << " "
                      << cell->isHidden() << " " << cell->alpha() << "\n";
        for (auto& sub : table->subviews())
            std::cerr << "sub " << sub->className() << " " << sub->frame().origin.y << " " << sub->frame().size.height
                      << " " << sub->isHidden() << "\n";
    }
    ASSERT_EQ(table->numberOfSections(), 3);
    // The whole grid of top-level categories sits in a single table row.
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    EXPECT_EQ(table->numberOfRowsInSection(1), int64_t(root->_sortedSecondaryCategories().size()));
    // On failure the message gives the height, offset and content size, which tell whether the
    // table was sized and filled.
    EXPECT_FALSE(table->visibleCells().empty())
        << table->frame().size.height << " " << table->contentOffset().y << " " << table->contentSize().height;
    ASSERT_TRUE(root->topLevelCategoryCell());
    // Each top-level category needs a frame of its own in the grid.
    EXPECT_EQ(root->_topCategoryFrames().size(), root->_prearrangedTopLevelDataCategories().size());
    for (const auto& category : root->_sortedSecondaryCategories()) {
        // The secondary list leaves out this category and those already shown in the grid.
        EXPECT_NE(category->categoryID(), QSDataCategoryIdentifierMe);
        EXPECT_FALSE(category->isTopLevelCategory());
    }
    // A search shows one section of matches; cancelling returns to the three browse sections.
    root->textDidChange(*root->searchBar(), "Pre");
    EXPECT_EQ(table->numberOfSections(), 1);
    EXPECT_FALSE(root->searchResults().empty());
    root->searchBarCancelButtonClicked(*root->searchBar());
    EXPECT_EQ(table->numberOfSections(), 3);
    // Cancelling must also empty the results, not just bring the browse sections back.
    EXPECT_TRUE(root->searchResults().empty());
}
