/*
 * Walks the first-run flow from its welcome through the information screen and the offers to the
 * get-started screen and the tabs, and checks what it writes to the health store. The base fixture
 * launches the application and keeps the flow's navigation controller; tests call a screen's
 * button handler and then ask top for the screen that should follow. The derived fixture holds the
 * clock and steps the closing animation frame by frame. Two tests use KZPallowFlowUserInfo
 * directly, without a screen. Loops over launch variants tear the fixture down and set it up by
 * hand between rounds, because each variant needs its own launch.
 */
#include "BSClock.h"
#include "BSTestRunLoop.h"
#include "KZBrowserSubsystem.h"
#include "KZPallowFlowGetStartedViewController.h"
#include "KZPallowFlowMedicalIDViewController.h"
#include "KZPallowFlowOnboardingViewController.h"
#include "KZPallowFlowOrganDonationViewController.h"
#include "KZPallowFlowUserInfo.h"
#include "KZPallowFlowUserInfoViewController.h"
#include "KZProfileAvatarView.h"
#include "KZProfileTestSupport.h"
#include "KZRireriZataTopLevelCategoryCollectionViewCell.h"
#include "KZRireriZataTopLevelCategoryTableViewCell.h"
#include "KZRireriZataViewController.h"
#include "KZTabBarController.h"
#include "QSNavigationController.h"
#include "QSOrganDonationConnectionManager.h"
#include "QSTitledPallowViewController.h"
#include "TKBarButtonItem.h"
#include "TKButton.h"
#include "TKCollectionView.h"
#include "TKDatePicker.h"
#include "TKNavigationBar.h"
#include "TKNavigationController.h"
#include "TKResponder.h"
#include "TKTabBar.h"
#include "TKTableView.h"

namespace {

// Launches the application into the flow and finds its screens by type, so that reaching the wrong
// screen shows up as a null pointer.
class KZPallowFlowTest : public KZProfileAppTest {
protected:
    // The telephony flag decides whether Medical ID is part of the flow and of the tabs. The
    // registry address is removed here, so a test that wants the organ donation offer has to set
    // it after this call.
    void start(bool telephony)
    {
        QSOrganDonationConnectionManager::_reset();
        unsetenv("ZOVIDA_ORGAN_DONATION_URL");
        launch(true, telephony);
        flow = delegate->_pallowNavigationControllerForTesting();
        ASSERT_TRUE(flow);
    }
    template <class T> std::shared_ptr<T> top() const
    {
        // A push may still be under way after a button handler returns. Settling first makes the
        // controller read below the one the flow has arrived at.
        TKDriver().settle();
        return std::dynamic_pointer_cast<T>(flow->topViewController());
    }
    // Starts the flow and goes past the welcome to the information screen, settled once the
    // person's demographics have loaded; null, the test failed, when it does not get there.
    std::shared_ptr<KZPallowFlowUserInfoViewController> openUserInfo(bool telephony)
    {
        start(telephony);
        // A failed ASSERT in start leaves only start, so it has to be noticed here. This function
        // returns a value and cannot use ASSERT itself, which is why it adds its failures by hand
        // and returns null.
        if (HasFatalFailure()) return nullptr;
        auto welcome = top<KZPallowFlowOnboardingViewController>();
        if (!welcome) {
            ADD_FAILURE() << "the flow does not open with its welcome";
            return nullptr;
        }
        welcome->nextButtonTapped();
        auto info = top<KZPallowFlowUserInfoViewController>();
        if (!info) {
            ADD_FAILURE() << "the welcome does not lead to the information screen";
            return nullptr;
        }
        if (!KZRunUntil([&] { return info->hasLoadedDemographics(); })) {
            ADD_FAILURE() << "the information screen does not load the demographics";
            return nullptr;
        }
        TKDriver().settle();
        return info;
    }
    // This keeps the controller alive after the delegate has let go of it. To find out whether the
    // flow is over, ask the delegate and not this member.
    std::shared_ptr<QSNavigationController> flow;
};

} // namespace

TEST_F(KZPallowFlowTest, TheFlowGoesThroughItsScreensAndTheNextLaunchGoesToTheTabs)
{
    for (bool telephony : {true, false}) {
        SCOPED_TRACE(telephony);
        // For the first round the framework has already run SetUp and nothing has been launched.
        // Later rounds find the delegate of the previous one and replace the whole fixture; the
        // comma puts both calls under the condition.
        if (delegate) TearDown(), SetUp();
        writePerson();
        auto info = openUserInfo(telephony);
        ASSERT_TRUE(info);
        info->continueButtonTapped();
        // Without telephony the Medical ID offer is left out, and the information screen leads
        // directly to get started.
        if (telephony) {
            auto offer = top<KZPallowFlowMedicalIDViewController>();
            ASSERT_TRUE(offer);
            // Registration is not available here: "Not Now" leads to get started.
            offer->notNowButtonTapped();
        }
        auto getStarted = top<KZPallowFlowGetStartedViewController>();
        ASSERT_TRUE(getStarted);
        getStarted->getStartedButtonTapped();
        // The flow closes some time after the tap, and the delegate gives up its controller only
        // then.
        ASSERT_TRUE(KZRunUntil([&] { return !delegate->_pallowNavigationControllerForTesting(); }, 5));
        EXPECT_FALSE(KZShellPlatform::shouldShowPallow());
    }
}

TEST_F(KZPallowFlowTest, TheInformationScreenShowsThePersonsCardOrTheGlyph)
{
    // A data folder of this test's own: other tests read the me card too.
    const char* savedDataHome = std::getenv("XDG_DATA_HOME");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string restore = savedDataHome ? savedDataHome : "";
    const auto dataHome = profile.path() / "data";
    // An output stream does not create missing folders, so without this the card would silently
    // not be written.
    std::filesystem::create_directories(dataHome / "zovida");
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    for (bool card : {true, false}) {
        SCOPED_TRACE(card);
        if (delegate) TearDown(), SetUp();
        // The card has to be on disk before the launch. The temporary stream is destroyed at the
        // end of its statement, which flushes and closes the file.
        if (card)
            std::ofstream(dataHome / "zovida" / "me.vcf") << "BEGIN:VCARD\nVERSION:3.0\nN:Morgan;Alex;;;\nEND:VCARD\n";
        start(false);
        top<KZPallowFlowOnboardingViewController>()->nextButtonTapped();
        auto info = top<KZPallowFlowUserInfoViewController>();
        ASSERT_TRUE(info && info->headerView());
        auto avatar = std::dynamic_pointer_cast<KZProfileAvatarView>(info->headerView()->contactView());
        // The cast gives null when the header shows something other than an avatar, so this one
        // line covers both rounds.
        EXPECT_EQ(bool(avatar), card);
        if (avatar) {
            // The N field of a vCard puts the family name first: "Morgan;Alex" is Alex Morgan, and
            // the initials are AM and not MA.
            EXPECT_EQ(avatar->initials(), "AM");
            EXPECT_EQ(avatar->frame().size, (TKSize{64, 64}));
        }
        // In the round without a card there is nothing to delete, and remove then just returns
        // false.
        std::filesystem::remove(dataHome / "zovida" / "me.vcf");
    }
    setenv("XDG_DATA_HOME", restore.c_str(), 1);
}

TEST_F(KZPallowFlowTest, AnAvailableRegistryAddsTheOrganDonationOffer)
{
    start(true);
    // Has to come after start, which removes the variable.
    setenv("ZOVIDA_ORGAN_DONATION_URL", "https://registry.example.org", 1);
    top<KZPallowFlowOnboardingViewController>()->nextButtonTapped();
    auto info = top<KZPallowFlowUserInfoViewController>();
    ASSERT_TRUE(KZRunUntil([&] { return info->hasLoadedDemographics(); }));
    info->continueButtonTapped();
    // The same button leads to get started when no registry is set. With one, the organ donation
    // offer comes in between.
    top<KZPallowFlowMedicalIDViewController>()->notNowButtonTapped();
    auto offer = top<KZPallowFlowOrganDonationViewController>();
    ASSERT_TRUE(offer);
    offer->notNowButtonTapped();
    EXPECT_TRUE(top<KZPallowFlowGetStartedViewController>());
    unsetenv("ZOVIDA_ORGAN_DONATION_URL");
}

// With the birthday picker open, the height and weight rows can still be scrolled to and take
// a tap, and the values typed there reach the model (in the locale's units: feet and inches,
// pounds).
TEST_F(KZPallowFlowTest, HeightAndWeightTakeATapWhileThePickerIsOpen)
{
    auto info = openUserInfo(false);
    ASSERT_TRUE(info);
    TKDriver driver;
    const auto table = info->tableView();
    // The line break at the end of each text finishes the entry. "5 11" is 5 feet 11 inches, 5 *
    // 12 + 11 = 71 inches or 180.34 cm; 160 pounds are about 72.57 kg.
    const struct {
        const char* title;
        const char* typed;
    } rows[] = {{"Height", "5 11\n"}, {"Weight", "160\n"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        // Each round opens the picker again, so both rows are tried with it showing.
        ASSERT_TRUE(driver.tapText("Date of Birth")) << driver.lastError();
        driver.settle();
        ASSERT_FALSE(driver.viewsOfClass("TKDatePicker").empty());
        // The offset is far beyond any real table and is clamped to the last valid one, which
        // scrolls to the end without knowing the content's height.
        table->setContentOffset(table->_clampedOffset({0, 1e6}));
        driver.settle();
        ASSERT_TRUE(driver.tapText(row.title)) << driver.lastError();
        driver.settle();
        // The tap on the row has to close the picker as well as start the row's own entry.
        EXPECT_TRUE(driver.viewsOfClass("TKDatePicker").empty());
        ASSERT_TRUE(driver.typeText(row.typed)) << driver.lastError();
        driver.settle();
    }
    EXPECT_NEAR(info->userInfo()->heightInCm.value_or(0), 71 * 2.54, 1e-9);
    EXPECT_NEAR(info->userInfo()->weightInKg.value_or(0), 160 * 0.45359237, 1e-9);
    // The line break typed last must also have ended the editing, leaving nothing with the focus.
    EXPECT_EQ(TKResponderFirst(), nullptr);
}

// The birthday picker leaves the rest of the form and Continue reachable above it, and a tap on
// the header or Return closes it.
TEST_F(KZPallowFlowTest, TheBirthdayPickerLeavesTheFormReachableAndCloses)
{
    auto info = openUserInfo(false);
    ASSERT_TRUE(info);
    TKDriver driver;
    const auto table = info->tableView();
    // Taken before the picker opens, to check in both rounds that closing it gives the table its
    // old bottom inset back.
    const TKEdgeInsets before = table->contentInset();
    // The second round also shows that the picker opens again after it was closed by a tap on the
    // header.
    for (const char* closing : {"header", "return"}) {
        SCOPED_TRACE(closing);
        ASSERT_TRUE(driver.tapText("Date of Birth")) << driver.lastError();
        driver.settle();
        const auto pickers = driver.viewsOfClass("TKDatePicker");
        ASSERT_EQ(pickers.size(), 1u);
        // The picker and the table's footer sit in different parents. Converting both to window
        // coordinates makes their edges comparable.
        const TKRect picker = pickers.front()->convertRectToView(pickers.front()->bounds(), nullptr);
        // Scrolled to its end, the table shows its footer (Continue) above the picker.
        table->setContentOffset(table->_clampedOffset({0, 1e6}));
        driver.settle();
        const auto footer = table->tableFooterView();
        ASSERT_TRUE(footer);
        const TKRect continueFrame = footer->convertRectToView(footer->bounds(), nullptr);
        // The lower edge of the footer may reach the top of the picker, with half a point allowed
        // for rounding.
        EXPECT_LE(TKRectGetMaxY(continueFrame), picker.origin.y + 0.5);
        if (std::string(closing) == "header") {
            // The table was just scrolled to its end. The header has to be brought back into view
            // before it can be tapped.
            table->setContentOffset(table->_clampedOffset({0, -1e6}));
            driver.settle();
            ASSERT_TRUE(driver.tapView(info->headerView())) << driver.lastError();
        } else {
            ASSERT_TRUE(driver.typeText("\n")) << driver.lastError();
        }
        driver.settle();
        EXPECT_TRUE(driver.viewsOfClass("TKDatePicker").empty());
        EXPECT_EQ(TKResponderFirst(), nullptr);
        EXPECT_DOUBLE_EQ(table->contentInset().bottom, before.bottom);
    }
}

TEST_F(KZPallowFlowTest, TypedValuesReachTheStoreAndALateAnswerKeepsThem)
{
    writePerson();
    // Starting without demographics gives the state before the store has answered.
    auto info = KZPallowFlowUserInfo::pallowFlowUserInfoWithDemographicsInformation(std::nullopt);
    auto items = info->defaultDataEntryItems();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items, info->defaultDataEntryItems());
    // The person types a first name before the store answers.
    info->setValueForKey("firstName", BSValue("Sam"));
    QSDemographicsInformationWrapper stored;
    stored.firstName = "Alex";
    stored.lastName = "Morgan";
    stored.biologicalSex = QSBiologicalSexFemale;
    stored.height = QSQuantity(QSUnit::unitFromString("cm"), 175);
    // Merging fills in only what is still unanswered. The typed "Sam" stays although the store
    // says "Alex", while the empty last name and height become "Morgan" and 175.
    info->mergeDemographicsInformation(stored);
    EXPECT_EQ(info->firstName, "Sam");
    EXPECT_EQ(info->lastName, "Morgan");
    EXPECT_EQ(info->heightInCm, 175);

    info->saveChangesToHealthStore(store, info->medicalIDRepresentation());
    // The save is not given a completion to wait for, so the name is fetched again and again until
    // it has changed. The inner wait's own result can be ignored: an attempt without an answer
    // just leads to the next one.
    ASSERT_TRUE(KZRunUntil([&] {
        std::atomic<bool> done{false};
        std::optional<BSValue> names;
        store->getDefaultValueForKey(
            kQSTellavoreNameUserDefaultKey, [&](const std::optional<BSValue>& value, const BSErrorRef&) {
                names = value;
                done = true;
            });
        KZRunUntil([&] { return done.load(); });
        return names && names->get(kQSTellavoreFirstNameUserDefaultKey).asString() == "Sam";
    }));
    // An unchanged height writes no sample; the stored sex stays.
    EXPECT_EQ(QSHealthStore().biologicalSexWithError(nullptr), QSBiologicalSexFemale);
}

TEST_F(KZPallowFlowTest, ContinueWithNothingAnsweredOverwritesNothing)
{
    writePerson();
    auto info = KZPallowFlowUserInfo::pallowFlowUserInfoWithDemographicsInformation(std::nullopt);
    // Nothing was typed or merged, so the save has only empty answers. They must leave the stored
    // values alone and not replace them with blanks.
    info->saveChangesToHealthStore(store, info->medicalIDRepresentation());
    // A later write waits for the ones before it.
    ASSERT_TRUE(KZWaitForStore([&](auto completion) { store->setDefaultValue(BSValue(true), "probe", completion); }));
    QSHealthStore reader;
    // The expected sex and first name are those stored by writePerson, read back after the save.
    EXPECT_EQ(reader.biologicalSexWithError(nullptr), QSBiologicalSexFemale);
    std::atomic<bool> done{false};
    std::optional<BSValue> names;
    store->getDefaultValueForKey(
        kQSTellavoreNameUserDefaultKey, [&](const std::optional<BSValue>& value, const BSErrorRef&) {
            names = value;
            done = true;
        });
    ASSERT_TRUE(KZRunUntil([&] { return done.load(); }));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->get(kQSTellavoreFirstNameUserDefaultKey).asString(), "Alex");
}

namespace {

// The closing animation of the get-started screen over the real health-data screen, on the
// animation clock.
class KZPallowFlowFlyInTest : public KZPallowFlowTest {
protected:
    void SetUp() override
    {
        KZPallowFlowTest::SetUp();
        KZRegisterBrowserSubsystem();
    }
    void TearDown() override
    {
        // The clock and the layout direction are set through static calls and would carry over to
        // later tests. Loops that call TearDown by hand get them reset between rounds too.
        BSClock::useSystemClock();
        TKView::setUserInterfaceLayoutDirection(TKUserInterfaceLayoutDirectionLeftToRight);
        KZPallowFlowTest::TearDown();
    }
    // Goes through the flow up to its last screen. It can return null, so callers have to check
    // before they use the result.
    std::shared_ptr<KZPallowFlowGetStartedViewController> getStarted(bool telephony)
    {
        auto info = openUserInfo(telephony);
        if (!info) return nullptr;
        info->continueButtonTapped();
        if (telephony) top<KZPallowFlowMedicalIDViewController>()->notNowButtonTapped();
        auto screen = top<KZPallowFlowGetStartedViewController>();
        EXPECT_TRUE(screen && screen->rireriZataViewController());
        return screen;
    }
    // Taps "Get Started" with animations on and the clock held.
    void tap(KZPallowFlowGetStartedViewController& screen)
    {
        // The clock is stopped at the present moment before the tap, so the animation starts at a
        // known time and moves on only when pump advances it.
        TKView::setAnimationsEnabled(true);
        BSClock::setControlled(BSClock::now());
        screen.getStartedButtonTapped();
    }
    // Advances the held clock in steps of a sixtieth of a second and drains the main queue after
    // each, so work due in between runs near its time and not all at the end. The last step is
    // shortened to fit: 0.31 s is 18 full steps and one of 0.01 s. The small tolerance avoids an
    // extra step from rounding errors.
    static void pump(double seconds)
    {
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) {
            BSClock::advance(std::min(1.0 / 60, seconds - t));
            ASSERT_TRUE(BSTestDrainMainQueue());
        }
    }
    // Looks at direct subviews only and keeps their order, which the fly-in test uses to match
    // tiles with its cases.
    template <class T> static std::vector<std::shared_ptr<T>> subviewsOf(const TKView& view)
    {
        std::vector<std::shared_ptr<T>> found;
        for (const auto& sub : view.subviews())
            if (auto typed = std::dynamic_pointer_cast<T>(sub)) found.push_back(typed);
        return found;
    }
    // Where the health-data screen shows tile `index`, on the window.
    static TKRect realTileFrame(KZRireriZataViewController& screen, int64_t index)
    {
        auto cell
            = screen.topLevelCategoryCell()->collectionView()->cellForItemAtIndexPath(TKIndexPath::forItem(index, 0));
        // Without a cell at that index the result is an empty rectangle, which makes the
        // comparison fail instead of crashing.
        return cell ? cell->convertRectToView(cell->bounds(), nullptr) : TKRectZero;
    }
    // A view's centre is given in the coordinates of its parent, so the parent does the
    // conversion. The centre is a parameter because both the final one and the one currently shown
    // are converted.
    static TKPoint windowCenter(const TKView& view, TKPoint center)
    {
        auto parent = view.superview();
        return parent ? parent->convertPointToView(center, nullptr) : center;
    }
};

} // namespace

TEST_F(KZPallowFlowFlyInTest, TheTopTilesFlyInFromTheirCornersAndLandOnTheHealthDataScreensTiles)
{
    // Tile index, then the corner it starts from (sign of x and y from its final centre) left to
    // right and right to left: the right-to-left grid mirrors the columns.
    struct Case {
        int64_t tile;
        int sx, sy, rtlSx, rtlSy;
    };
    // Listed in the order in which the tiles were added, not by index: top left, top right, bottom
    // right, bottom left. With y growing downwards, -1, -1 means above and to the left of the
    // final place.
    const Case cases[] = {{0, -1, -1, 1, -1}, {1, 1, -1, -1, -1}, {3, 1, 1, -1, 1}, {2, -1, 1, 1, 1}};
    for (bool rightToLeft : {false, true}) {
        SCOPED_TRACE(rightToLeft);
        if (delegate) TearDown(), SetUp();
        // Must follow the renewed SetUp, since TearDown puts the direction back to left to right,
        // and must come before the screens are built.
        TKView::setUserInterfaceLayoutDirection(
            rightToLeft ? TKUserInterfaceLayoutDirectionRightToLeft : TKUserInterfaceLayoutDirectionLeftToRight);
        auto screen = getStarted(true);
        ASSERT_TRUE(screen);
        auto health = screen->rireriZataViewController();
        tap(*screen);
        auto container = screen->_animationContainerView();
        ASSERT_TRUE(container);
        auto tiles = subviewsOf<KZRireriZataTopLevelCategoryCollectionViewCell>(*container);
        ASSERT_EQ(tiles.size(), 4u);
        const auto& categories = health->_prearrangedTopLevelDataCategories();
        pump(0.3); // still waiting for the springs; the navigation bar has gone meanwhile
        EXPECT_EQ(container->convertPointToView({0, 0}, nullptr), (TKPoint{0, 0}));
        for (size_t started = 0; started < 4; ++started) {
            const Case& c = cases[started];
            SCOPED_TRACE(c.tile);
            const auto& tile = tiles[started];
            EXPECT_EQ(tile->dataCategory(), categories[size_t(c.tile)]);
            EXPECT_DOUBLE_EQ(tile->fontSize(), health->_categoryNameLabelFontSize());
            // The tile's own centre is already the final one, while the presentation centre is
            // where the animation shows it now. Their difference is the way still to fly: 1.2 * 5
            // = 6 tile widths and 6 tile heights, so tile 0 starts 6 widths to the left and 6
            // heights above when reading left to right.
            const TKPoint to = windowCenter(*tile, tile->center());
            const TKPoint from = windowCenter(*tile, tile->_presentationCenter());
            const TKRect real = realTileFrame(*health, c.tile);
            // Five times the tile's size, 1.2 of that away on each axis.
            EXPECT_NEAR(from.x - to.x, (rightToLeft ? c.rtlSx : c.sx) * 1.2 * 5 * real.size.width, 1e-6);
            EXPECT_NEAR(from.y - to.y, (rightToLeft ? c.rtlSy : c.sy) * 1.2 * 5 * real.size.height, 1e-6);
            // The tile lands exactly where the health-data screen shows it when the flow goes.
            EXPECT_EQ(tile->convertRectToView(tile->bounds(), nullptr), real);
        }
        // Mid-flight, as a picture to look at (copied to KZ_CHART_PNG_DIR when it is set).
        pump(0.6);
        // The clock stands 0.9 s after the tap here, 0.2 s into the first tile's spring. Each
        // direction has a file name of its own, so neither picture replaces the other.
        const auto picture = profile.path() / (rightToLeft ? "first-run-fly-in-rtl.png" : "first-run-fly-in.png");
        EXPECT_TRUE(TKDriver().screenshot(picture));
        if (const char* folder = std::getenv("KZ_CHART_PNG_DIR"))
            std::filesystem::copy_file(picture, std::filesystem::path(folder) / picture.filename(),
                std::filesystem::copy_options::overwrite_existing);
        // 0.7 s of delay and 0.5 s of spring later the first tile is home.
        pump(0.31);
        // The three steps add up to 1.21 s, just past the 1.2 s at which the spring ends. Half a
        // point of tolerance covers what is left of its motion.
        EXPECT_NEAR(tiles[0]->_presentationCenter().x, tiles[0]->center().x, 0.5);
        EXPECT_NEAR(tiles[0]->_presentationCenter().y, tiles[0]->center().y, 0.5);
        EXPECT_TRUE(TKAffineTransformIsIdentity(tiles[0]->_presentationTransform())
            || std::abs(tiles[0]->_presentationTransform().a - 1) < 0.01);
        pump(0.1);
        // At 1.31 s the delegate must have let go of the flow.
        EXPECT_FALSE(delegate->_pallowNavigationControllerForTesting());
    }
}

TEST_F(KZPallowFlowFlyInTest, TheReplicaBarsMatchTheTabsThatFollow)
{
    for (bool telephony : {true, false}) {
        SCOPED_TRACE(telephony);
        if (delegate) TearDown(), SetUp();
        auto screen = getStarted(telephony);
        ASSERT_TRUE(screen);
        tap(*screen);
        auto container = screen->_animationContainerView();
        ASSERT_TRUE(container);

        auto navigationBars = subviewsOf<TKNavigationBar>(*container);
        ASSERT_EQ(navigationBars.size(), 1u);
        auto bar = navigationBars.front();
        EXPECT_EQ(bar->topItem()->title(), "Health Data");
        ASSERT_TRUE(bar->topItem()->rightBarButtonItem());
        auto profileButton = std::dynamic_pointer_cast<TKButton>(bar->topItem()->rightBarButtonItem()->customView());
        ASSERT_TRUE(profileButton);
        EXPECT_EQ(profileButton->buttonType(), TKButtonTypeSystem);
        // The clock has not moved since the tap, so these are the starting values: the button at a
        // tenth of its size and the bar still invisible.
        EXPECT_NEAR(profileButton->_presentationTransform().a, 0.1, 1e-9);
        EXPECT_EQ(bar->_presentationAlpha(), 0);

        // The tab bar comes in when the last tile has landed.
        EXPECT_TRUE(subviewsOf<TKTabBar>(*container).empty());
        pump(1.2);
        EXPECT_NEAR(bar->_presentationAlpha(), 1, 1e-9);
        // The frame starts 2 points above the container, so with its height of 66 the bar's lower
        // edge is at 64.
        EXPECT_EQ(bar->frame(), (TKRect{{0, -2}, {375, 66}}));
        EXPECT_NEAR(profileButton->_presentationTransform().a, 1, 0.01);
        // The tab bar comes after the hand-back; the screen, held here, still has it. Its own
        // rise then ends at once, so the frame read below is where it lands.
        TKView::setAnimationsEnabled(false);
        auto tabBars = subviewsOf<TKTabBar>(*container);
        // The tab bar may not have been added after 1.2 s. In that case the clock goes on by 0.35
        // s and the subviews are read again.
        if (tabBars.empty()) {
            pump(0.35);
            tabBars = subviewsOf<TKTabBar>(*container);
        }
        ASSERT_EQ(tabBars.size(), 1u);
        const auto& tabBar = tabBars.front();
        std::vector<std::string> titles;
        for (const auto& item : tabBar->items()) titles.push_back(item->title());
        std::vector<std::string> expected = {"Health Data", "Today", "Sources"};
        if (telephony) expected.emplace_back("Medical ID");
        EXPECT_EQ(titles, expected);
        EXPECT_EQ(tabBar->selectedItem(), tabBar->items().front());
        // The replica and the real bar have different parents, so both are compared in window
        // coordinates. A difference would show as a jump when the tabs take over.
        const auto& real = screen->tabBarController()->tabBar();
        EXPECT_EQ(
            tabBar->convertRectToView(tabBar->bounds(), nullptr), real->convertRectToView(real->bounds(), nullptr));
    }
}
