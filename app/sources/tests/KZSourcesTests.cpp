/*
 * Tests the sources screens, their list sections and the access records, mostly against stores
 * opened on a test profile. Store calls answer through callbacks, so the helpers start a call and
 * then turn the main run loop until a flag is set. Data is seeded through separate stores before
 * the screen under test loads, and results are read back through new stores, so the checks see
 * what was stored and not what a screen remembers. The shared data-unit controller's cache and the
 * animation switch outlive a test, so the tests that affect them reset them at the end.
 */
#include "BSRunLoop.h"
#include "BSTestRunLoop.h"
#include "BSTestSupport.h"
#include "KZAppSourcesListTableViewSection.h"
#include "KZAuthorizationRecord.h"
#include "KZAuthorizationSettingsViewController.h"
#include "KZControllerManager.h"
#include "KZDataProviderOrderController.h"
#include "KZDataProviderTableViewCell.h"
#include "KZDataUnitDataSourcesTableViewController.h"
#include "KZDeviceSourcesListTableViewSection.h"
#include "KZSourceStoredDataViewController.h"
#include "KZUninstalledAppSourcesViewController.h"
#include "QSCorrelation.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"
#include "QSQuery.h"
#include "QSStoreBackend.h"
#include "QSUnit.h"
#include "TKBarButtonItem.h"
#include "TKNavigationController.h"
#include "TKNavigationItem.h"
#include "TKWindow.h"
#include "_QSSampleTypeQuery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace {

// Turns the main run loop until the condition holds or the limit of 5.0 runs out. The result tells
// which of the two happened, so callers wrap it in an assertion. The condition is evaluated again
// and again and may itself wait, as the polls of storedStepsStatus() do.
bool runUntil(const std::function<bool()>& condition) { return BSRunLoop::main().runUntil(condition, 5.0); }

// Makes a sample one minute long that starts the given number of minutes ago. With 10, it starts
// 600 seconds before now and ends 540 seconds before now.
QSSampleRef quantity(const char* identifier, const char* unit, double value, double minutesAgo)
{
    auto start = BSDate::dateWithTimeIntervalSinceNow(-60 * minutesAgo);
    return QSQuantitySample::quantitySampleWithType(QSObjectType::quantityTypeForIdentifier(identifier),
        QSQuantity::quantityWithUnit(QSUnit::unitFromString(unit), value), start, start + 60);
}

// Writes the objects as the given source: the store takes on that source before the save, which
// lets later queries find the samples by it. A refused save fails the expectation but still sets
// the flag, so the wait ends at once and not at the time limit.
void save(const std::string& profile, const QSSource& source, const std::vector<QSObjectRef>& objects)
{
    QSHealthStore store(profile);
    store._setSource(source);
    std::atomic<bool> done{false};
    store.saveObjects(objects, [&](bool ok, const BSErrorRef&) {
        EXPECT_TRUE(ok);
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
}

// The types a source has samples of, read by a new store on the profile.
std::vector<QSSampleTypeRef> storedTypes(const std::string& profile, const QSSource& source)
{
    auto store = std::make_shared<QSHealthStore>(profile);
    std::atomic<bool> done{false};
    std::vector<QSSampleTypeRef> result;
    store->executeQuery(std::make_shared<_QSSampleTypeQuery>(QSQuery::predicateForObjectsFromSource(source),
        [&](const auto&, const std::vector<QSSampleTypeRef>& types, const BSErrorRef&) {
            // The types are stored before the flag is set, so the wait cannot end with the result
            // still unfilled.
            result = types;
            done = true;
        }));
    EXPECT_TRUE(runUntil([&] { return done.load(); }));
    return result;
}

// Seeds one profile with two sources and waits for the screen's first query. The first source ends
// up with three stored types: steps, dietary energy and the food correlation. The second has steps
// too, so a deletion that went by type alone would show up as a loss there.
class KZSourceStoredDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSSource phone("Phone", "com.example.phone");
        phone._setIsApplication(false);
        phone._setIsLocalDevice(true);
        app = phone;
        // A food correlation: its own type has no data unit, so no row shows it.
        auto energy = quantity(QSQuantityTypeIdentifierDietaryEnergyConsumed, "kcal", 300, 30);
        auto food = QSCorrelation::correlationWithType(
            QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierFood), energy->startDate(),
            energy->endDate(), {energy});
        // The energy sample is handed over only inside the correlation, yet the tests count
        // dietary energy as a stored type of its own, because the store keeps the correlation's
        // members as well.
        save(profile.path().string(), app, {quantity(QSQuantityTypeIdentifierStepCount, "count", 100, 10), food});
        save(profile.path().string(), other, {quantity(QSQuantityTypeIdentifierStepCount, "count", 50, 20)});
        // The source and the manager are in place before the table is first asked for. The wait
        // for queryReturned() then keeps a test from starting a deletion while the screen's own
        // query is still open.
        screen->setSource(app);
        screen->setControllerManager(manager);
        screen->tableView()->setFrame({{0, 0}, {375, 667}});
        ASSERT_TRUE(runUntil([&] { return screen->queryReturned(); }));
    }
    void TearDown() override
    {
        // The shared data-unit controller would keep the manager's cache past the process's
        // notification centre.
        QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
    }

    // Declared first on purpose of order: members are built from top to bottom and destroyed from
    // bottom to top, so the profile exists before the manager and the screen and outlasts both.
    BSTestHealthProfile profile;
    QSSource app;
    QSSource other{"Other", "com.example.other"};
    std::shared_ptr<KZControllerManager> manager = std::make_shared<KZControllerManager>();
    std::shared_ptr<KZSourceStoredDataViewController> screen
        = std::make_shared<KZLocalDeviceStoredDataViewController>(TKTableViewStyleGrouped);
};

} // namespace

// The deletion goes on after deleteAllSourceData() returns, and isDeleting() turning false marks
// its end. The first source goes from three types to none while the other keeps its one. Nothing
// may be presented afterwards, since a presented controller is how the screen reports a failure.
TEST_F(KZSourceStoredDataTest, DeleteAllRemovesEverySampleOfTheSourceWhateverItsTypeAndNoOtherSource)
{
    ASSERT_EQ(storedTypes(profile.path().string(), app).size(), 3u);
    screen->deleteAllSourceData();
    ASSERT_TRUE(runUntil([&] { return !screen->isDeleting(); }));
    EXPECT_TRUE(storedTypes(profile.path().string(), app).empty());
    EXPECT_EQ(storedTypes(profile.path().string(), other).size(), 1u);
    EXPECT_FALSE(screen->presentedViewController());
}

// All three types must survive: a deletion that stops midway may not leave the source with only
// part of its data.
TEST_F(KZSourceStoredDataTest, AFailedDeletionKeepsTheScreenAndTellsThePerson)
{
    // The failure is armed on the manager's store after SetUp, so neither the seeding nor the
    // screen's first query is affected by it.
    manager->healthStore()->_backend()->_setWriteFailureAfterSteps(1);
    screen->deleteAllSourceData();
    ASSERT_TRUE(runUntil([&] { return !screen->isDeleting(); }));
    EXPECT_TRUE(screen->presentedViewController());
    EXPECT_EQ(storedTypes(profile.path().string(), app).size(), 3u);
}

// Two types go in and one data unit comes out. The food correlation has no unit, so it adds no
// row, and no category is returned empty on its account.
TEST(KZSourcesListing, ListedDataUnitsFollowTheCategoriesAndSkipTypesWithoutAUnit)
{
    auto categories = KZSourceStoredDataViewController::reduceCategoriesForCapturedSampleTypes(
        {QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount),
            QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierFood)});
    ASSERT_EQ(categories.size(), 1u);
    ASSERT_EQ(categories[0].dataUnits().size(), 1u);
    EXPECT_EQ(categories[0].dataUnits()[0]->sampleType(),
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount));
}

// The name wins over the model and the model over the maker. The second case has both a maker and
// a model and shows M1, which fixes that order. With all three missing the row's name is an empty
// string.
TEST(KZSourcesListing, DeviceRowNamesFallBackFromNameToModelToMaker)
{
    struct Case {
        std::optional<std::string> name, manufacturer, model;
        std::string shown;
    };
    for (const auto& c : std::vector<Case>{{"Strap", "Maker", "M1", "Strap"}, {std::nullopt, "Maker", "M1", "M1"},
             {std::nullopt, "Maker", std::nullopt, "Maker"}, {std::nullopt, std::nullopt, std::nullopt, ""}}) {
        // The row has a device but no source, so its name can come only from the device. The
        // identifier is filled in for each case and is not used as a name, even in the last one.
        KZSource row(std::nullopt,
            QSDevice(c.name, c.manufacturer, c.model, std::nullopt, std::nullopt, std::nullopt, "id", std::nullopt));
        EXPECT_EQ(row.name(), c.shown);
    }
}

// In these tests 101 stands for writing and reading, 102 for writing only, 103 for reading only
// and 104 for neither. Switching writing on turns 103 into 101 and 104 into 102; switching it off
// goes the other way, so reading is kept. The last case differs: reading was not requested, so 101
// becomes 104 and not 103.
TEST(KZAuthorizationRecordTest, WritingTapsWriteTheStatusOfTheTable)
{
    struct Case {
        bool writing, requestedReading;
        int64_t status, written;
    };
    for (const auto& c : std::vector<Case>{{true, true, 103, 101}, {true, true, 104, 102}, {true, false, 104, 102},
             {false, true, 101, 103}, {false, true, 102, 104}, {false, false, 101, 104}}) {
        KZAuthorizationRecord record(_QSAuthorizationRecord{c.status, true, c.requestedReading, BSDate()});
        EXPECT_EQ(KZDataUnitDataSourcesTableViewController::_statusForWriting(c.writing, record), c.written);
        // The value 1 differs from the status of each case, so a change that leaked through to the
        // wrapped record would be noticed.
        record.setStatus(1);
        EXPECT_EQ(record.internalAuthorizationRecord().status, c.status)
            << "a local change leaves the platform record alone";
        EXPECT_TRUE(record.requestedSharing());
    }
}

namespace {

// The table screen side of a section: counts reloads and keeps what was pushed.
class KZFakeSectionDelegate final : public KZTableViewSectionDelegate {
public:
    // Lookups answer with nothing and reloads of a single section are ignored. Only reloadTable()
    // counts, so the number of reloads shows how often a section asked for the whole table.
    std::optional<TKIndexPath> indexPathForCell(const TKTableViewCell&) override { return std::nullopt; }
    void reloadSection(uint64_t, bool) override { }
    void reloadTable() override { ++reloads; }
    void pushViewController(const std::shared_ptr<TKViewController>& viewController) override
    {
        pushed.push_back(viewController);
    }
    [[nodiscard]] std::shared_ptr<KZControllerManager> controllerManager() const override { return nullptr; }
    void setControllerManager(std::shared_ptr<KZControllerManager>) override { }
    int reloads = 0;
    std::vector<std::shared_ptr<TKViewController>> pushed;
};

// Makes a source marked as not being an application. It is not marked as the local device either;
// a test that needs this phone sets that flag itself.
QSSource device(const std::string& name, const std::string& bundle)
{
    QSSource source(name, bundle);
    source._setIsApplication(false);
    return source;
}

} // namespace

// An app counts as installed when a desktop entry named after its bundle identifier lies in an
// applications folder of the XDG data directories. Both variables point at the temporary folder,
// so apps on the machine that runs the test cannot change the row counts.
TEST(KZSourcesSections, AppRowsFollowInstalledAppsAndOneRowForTheGoneOnes)
{
    BSTestTemporaryDirectory home("apps");
    BSTestScopedEnvironment data("XDG_DATA_HOME", home.path().string());
    BSTestScopedEnvironment dirs("XDG_DATA_DIRS", home.path().string());
    std::filesystem::create_directories(home.path() / "applications");
    std::ofstream(home.path() / "applications" / "com.example.installed.desktop") << "[Desktop Entry]\n";
    KZFakeSectionDelegate delegate;
    KZAppSourcesListTableViewSection section(&delegate, 0);
    EXPECT_EQ(section.numberOfRows(), 1u) << "the none row";

    // A gone app gets no row of its own. The one row stands for all uninstalled apps together and
    // takes the place of the none row.
    section.setSources({QSSource("Gone", "com.example.gone")});
    EXPECT_EQ(section.numberOfRows(), 1u) << "only the uninstalled-apps row";
    EXPECT_TRUE(section.uninstalledSourcesExist());

    section.setSources({QSSource("Installed", "com.example.installed"), QSSource("Gone", "com.example.gone")});
    EXPECT_EQ(section.numberOfRows(), 2u);
    ASSERT_TRUE(section._sourceForRow(0));
    EXPECT_EQ(section._sourceForRow(0)->name(), "Installed");
    // The shared row for uninstalled apps comes last and has no source, so the lookup for row 1 is
    // empty. Code that handles a tap has to tell this row apart before it uses the source.
    EXPECT_FALSE(section._sourceForRow(1));
    // One reload for each of the two setSources() calls; building the section and reading its rows
    // cause none.
    EXPECT_EQ(delegate.reloads, 2);
}

// Five entries go in and three rows come out. Strap is dropped because its identifier strap-1 is
// also the bundle identifier of the source Band. Cuff again is dropped because cuff-1 is already
// listed, so the first of two equal accessories stays.
TEST(KZSourcesSections, DevicesAreListedOncePerThingAndSortedByName)
{
    KZFakeSectionDelegate delegate;
    KZDeviceSourcesListTableViewSection section(&delegate, 1);
    EXPECT_EQ(section.numberOfRows(), 1u) << "the none row";
    // Only the name and the identifier are filled in. The identifier is what the section matches
    // against other accessories and against the sources' bundle identifiers.
    auto accessory = [](const std::string& name, const std::string& identifier) {
        return QSDevice(
            name, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, identifier, std::nullopt);
    };
    section.setSources({device("watch", "com.example.watch"), device("Band", "strap-1")},
        {accessory("Strap", "strap-1"), accessory("Cuff", "cuff-1"), accessory("Cuff again", "cuff-1")});
    ASSERT_EQ(section.list().size(), 3u);
    EXPECT_EQ(section.list()[0].name(), "Band") << "an accessory that is also a source is listed as the source";
    EXPECT_EQ(section.list()[1].name(), "Cuff");
    EXPECT_EQ(section.list()[2].name(), "watch") << "names compare without regard to case";
}

// With the variable unset this phone's row can be opened, and with "no" it cannot. An accessory,
// which has no source, and a device other than this phone stay selectable even then, so the
// setting affects the local device alone.
TEST(KZSourcesSections, ThisPhoneOpensOnlyWhenItCountsSteps)
{
    QSSource phone = device("Phone", "com.example.phone");
    phone._setIsLocalDevice(true);
    {
        // An empty optional removes the variable for the length of this block. The block ends
        // before the next value is set, so the two settings do not overlap.
        BSTestScopedEnvironment available("ZOVIDA_STEP_COUNTING_AVAILABLE", std::nullopt);
        EXPECT_TRUE(KZDeviceSourcesListTableViewSection::_isSourceSelectable(phone));
    }
    BSTestScopedEnvironment unavailable("ZOVIDA_STEP_COUNTING_AVAILABLE", "no");
    EXPECT_FALSE(KZDeviceSourcesListTableViewSection::_isSourceSelectable(phone));
    EXPECT_TRUE(KZDeviceSourcesListTableViewSection::_isSourceSelectable(std::nullopt)) << "an accessory";
    EXPECT_TRUE(KZDeviceSourcesListTableViewSection::_isSourceSelectable(device("Watch", "com.example.watch")));
}

namespace {

// Reads the steps status the profile holds for one bundle, through a new store on each call. The
// result is -1 when no record of that bundle comes back, which no test here expects as a status,
// so a missing record cannot pass for a match.
int64_t storedStepsStatus(const std::string& profile, const std::string& bundle)
{
    QSHealthStore store(profile);
    std::atomic<bool> done{false};
    int64_t status = -1;
    store.allAuthorizationRecordsForType(QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount),
        [&](const QSHealthStore::AuthorizationRecordsBySource& records, const BSErrorRef&) {
            for (const auto& [source, record] : records) {
                if (source.bundleIdentifier() == bundle) status = record.status;
            }
            done = true;
        });
    EXPECT_TRUE(runUntil([&] { return done.load(); }));
    return status;
}

} // namespace

// Taps one writer's row twice. The first tap switches writing off, and both the store and the
// screen reach 104. The second would switch it on again, but the store refuses, and both must
// still say 104 afterwards.
TEST(KZDataUnitDataSources, EditingTapsWriteTheSourcesAccessAndARefusedWritePutsItBack)
{
    BSTestHealthProfile profile;
    const QSSource walker("Walker", "com.example.walker");
    save(profile.path().string(), walker, {quantity(QSQuantityTypeIdentifierStepCount, "count", 100, 10)});
    {
        // The status is written directly, without a request from the app, so reading counts as not
        // requested. That is why switching writing off takes 101 to 104 here and not to 103.
        QSHealthStore store(profile.path().string());
        std::atomic<bool> done{false};
        store.setAuthorizationStatuses(
            {{QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount)->code(), 101}},
            walker.bundleIdentifier(), [&](bool, const BSErrorRef&) { done = true; });
        ASSERT_TRUE(runUntil([&] { return done.load(); }));
    }
    TKView::setAnimationsEnabled(false);
    auto manager = std::make_shared<KZControllerManager>();
    auto unit = QSDataUnitController::sharedInstance()->dataUnitForType(
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount));
    auto screen = std::make_shared<KZDataUnitDataSourcesTableViewController>(
        unit, nullptr, manager->dataProviderOrderController(), manager);
    auto window = std::make_shared<TKWindow>();
    auto navigation = std::make_shared<TKNavigationController>(screen);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    // Rows exist only once the screen has its sources, so the taps below must wait for this.
    ASSERT_TRUE(runUntil([&] { return screen->isLoaded(); }));
    ASSERT_EQ(screen->dataProviderSourcesOrdered(), std::vector<QSSource>{walker});
    auto table = screen->tableView();

    // Section 1 lists the sources that write. Editing has to be on first, because it is in editing
    // that a tap on a row switches the source's access.
    screen->setEditing(true, false);
    screen->didSelectRowAtIndexPath(*table, TKIndexPath::forRow(0, 1));
    // The tap returns before the write is done, so the store is polled until the new status
    // appears.
    ASSERT_TRUE(runUntil([&] { return storedStepsStatus(profile.path().string(), walker.bundleIdentifier()) == 104; }));
    EXPECT_EQ(screen->authorizationRecordsBySource().at(walker).status(), 104);

    // Armed only after the first write has reached the store, so it is the second tap's write that
    // fails.
    manager->healthStore()->_backend()->_setWriteFailureAfterSteps(1);
    screen->didSelectRowAtIndexPath(*table, TKIndexPath::forRow(0, 1));
    // The row can show the new state before the store has answered. The presented controller marks
    // the point where the refusal has come back, so the record is compared only after it.
    ASSERT_TRUE(runUntil([&] { return screen->presentedViewController() != nullptr; })) << "the person is told";
    manager->healthStore()->_backend()->_setWriteFailureAfterSteps(-1);
    EXPECT_EQ(screen->authorizationRecordsBySource().at(walker).status(), 104)
        << "the switch shows what the store holds";
    EXPECT_EQ(storedStepsStatus(profile.path().string(), walker.bundleIdentifier()), 104);
    QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
    TKView::setAnimationsEnabled(true);
}

namespace {

// Looked up on the first call and kept for the rest of the run. A static inside the function is
// not built until it is needed, so it does not depend on the order in which globals of other files
// are set up.
const QSSampleTypeRef& stepsType()
{
    static const QSSampleTypeRef type = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount);
    return type;
}

// An app's request for the steps type and the person's answer, as the store keeps them.
void authorize(const std::string& profile, const std::string& bundle, bool share, bool read, int64_t status)
{
    // The request is made through a store that acts as the app, because it records which kinds of
    // access the app asked for. Passing an empty list for sharing or reading leaves that kind
    // unrequested.
    auto app = QSHealthStore::storeForApplicationWithBundleIdentifier(bundle, profile);
    std::atomic<bool> done{false};
    app->requestAuthorizationToShareTypes(
        share ? std::vector<QSObjectTypeRef>{stepsType()} : std::vector<QSObjectTypeRef>{},
        read ? std::vector<QSObjectTypeRef>{stepsType()} : std::vector<QSObjectTypeRef>{},
        [&](bool, const BSErrorRef&) { done = true; });
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    // The answer is written second, through an ordinary store on the same profile, so the given
    // status is the one that stays.
    QSHealthStore store(profile);
    // Without this reset the second wait would end at once on the value the first callback left
    // behind.
    done = false;
    store.setAuthorizationStatuses(
        {{stepsType()->code(), status}}, bundle, [&](bool, const BSErrorRef&) { done = true; });
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
}

// Keeps order and duplicates, so two lists of sources can be compared as plain strings.
std::vector<std::string> bundles(const std::vector<QSSource>& sources)
{
    std::vector<std::string> result;
    for (const auto& source : sources) result.push_back(source.bundleIdentifier());
    return result;
}

// The steps type's sources screen over three writers, one of them switched off, and one reader.
class KZDataUnitDataSourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Beta, the switched-off writer, is saved between the other two. Finding it last on the
        // screen therefore shows that the screen sorted it there and did not just keep the order
        // of saving.
        for (const auto& [name, bundle, status] : {std::tuple{"Alpha", "com.example.alpha", 101},
                 {"Beta", "com.example.beta", 104}, {"Gamma", "com.example.gamma", 101}}) {
            save(profile.path().string(), QSSource(name, bundle),
                {quantity(QSQuantityTypeIdentifierStepCount, "count", 100, 10)});
            authorize(profile.path().string(), bundle, true, false, status);
        }
        // The reader saves no sample and asks only to read, so it belongs in section 0 with the
        // read switches and not among the writers in section 1.
        authorize(profile.path().string(), "com.example.reader", false, true, 103);
        TKView::setAnimationsEnabled(false);
        window->setRootViewController(std::make_shared<TKNavigationController>(screen));
        window->makeKeyAndVisible();
        ASSERT_TRUE(runUntil([&] { return screen->isLoaded(); }));
    }
    void TearDown() override
    {
        QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
        TKView::setAnimationsEnabled(true);
    }
    // Lays the window out first, so the table has cells for its present state. The result is null
    // when the row has no cell or one of another class. Ask again after a change to editing
    // instead of keeping an old cell.
    std::shared_ptr<KZDataProviderTableViewCell> sourceCell(int64_t row)
    {
        window->layoutIfNeeded();
        return std::dynamic_pointer_cast<KZDataProviderTableViewCell>(
            screen->tableView()->cellForRowAtIndexPath(TKIndexPath::forRow(row, 1)));
    }
    // Asks the order controller and not the screen, so a move that is still only on the screen
    // does not show. A missing order is returned as an empty list.
    std::vector<std::string> storedOrder()
    {
        std::atomic<bool> done{false};
        std::vector<QSSource> order;
        manager->dataProviderOrderController()->getOrderedDataProviderSourcesForDataType(
            stepsType(), [&](const std::optional<std::vector<QSSource>>& sources, const QSObjectTypeRef&) {
                order = sources.value_or(std::vector<QSSource>{});
                done = true;
            });
        EXPECT_TRUE(runUntil([&] { return done.load(); }));
        return bundles(order);
    }

    BSTestHealthProfile profile;
    std::shared_ptr<KZControllerManager> manager = std::make_shared<KZControllerManager>();
    // The initializer reads the manager, so the manager has to stay declared above the screen.
    std::shared_ptr<KZDataUnitDataSourcesTableViewController> screen
        = std::make_shared<KZDataUnitDataSourcesTableViewController>(
            QSDataUnitController::sharedInstance()->dataUnitForType(stepsType()), nullptr,
            manager->dataProviderOrderController(), manager);
    std::shared_ptr<TKWindow> window = std::make_shared<TKWindow>(TKRect{{0, 0}, {375, 667}});
};

} // namespace

// Rows 0 and 1 of section 1 are the active writers and row 2 is Beta. The order of the two active
// ones is not assumed; the test takes it from the screen and works with positions.
TEST_F(KZDataUnitDataSourcesTest, SwitchedOffSourcesComeLastCannotBeDraggedAndTakeNoDrop)
{
    const auto ordered = bundles(screen->dataProviderSourcesOrdered());
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered.back(), "com.example.beta");
    auto& table = *screen->tableView();
    screen->setEditing(true, false);
    EXPECT_TRUE(screen->canMoveRowAtIndexPath(table, TKIndexPath::forRow(0, 1)));
    EXPECT_FALSE(screen->canMoveRowAtIndexPath(table, TKIndexPath::forRow(2, 1)));
    EXPECT_FALSE(screen->canEditRowAtIndexPath(table, TKIndexPath::forRow(0, 0))) << "readers are not reordered";
    struct Case {
        TKIndexPath proposed, target;
    };
    // A drag from row 0 may end on row 1, the other active writer. Row 2 belongs to the
    // switched-off source and section 0 to the readers, so both proposals are turned back to row 0
    // of section 1, where the drag began.
    for (const Case& c : {Case{TKIndexPath::forRow(1, 1), TKIndexPath::forRow(1, 1)},
             Case{TKIndexPath::forRow(2, 1), TKIndexPath::forRow(0, 1)},
             Case{TKIndexPath::forRow(0, 0), TKIndexPath::forRow(0, 1)}}) {
        EXPECT_EQ(
            screen->targetIndexPathForMoveFromRowAtIndexPath(table, TKIndexPath::forRow(0, 1), c.proposed), c.target);
    }
    // Taken from the controller and not assumed to match the screen, whose list puts the
    // switched-off source last.
    const auto storedBefore = storedOrder();

    // A move, then the end of editing writes the new order once.
    screen->moveRowAtIndexPath(table, TKIndexPath::forRow(0, 1), TKIndexPath::forRow(1, 1));
    // The first two change places and Beta stays: positions 0, 1, 2 become 1, 0, 2.
    const std::vector<std::string> moved{ordered[1], ordered[0], ordered[2]};
    EXPECT_EQ(bundles(screen->dataProviderSourcesOrdered()), moved);
    EXPECT_EQ(storedOrder(), storedBefore) << "nothing is written before editing ends";
    screen->setEditing(false, false);
    // The write may finish after editing has ended, so the stored order is polled until it
    // matches.
    ASSERT_TRUE(runUntil([&] { return storedOrder() == moved; }));
}

TEST_F(KZDataUnitDataSourcesTest, RowsShowWhichSourcesWriteAndATapWhileEditingSwitchesTheCheckMark)
{
    // Row 0 holds an active writer and row 2 the switched-off Beta, so one screen shows both looks
    // of a row.
    auto active = sourceCell(0);
    auto inactive = sourceCell(2);
    ASSERT_TRUE(active && inactive) << "source rows are data-provider cells";
    EXPECT_TRUE(active->isActive());
    EXPECT_TRUE(active->inactiveLabel()->isHidden());
    EXPECT_FALSE(inactive->isActive());
    EXPECT_FALSE(inactive->inactiveLabel()->isHidden()) << "\"Inactive\" under the name";
    EXPECT_TRUE(active->checkmarkButton()->isHidden()) << "no check mark outside editing";

    screen->setEditing(true, false);
    // Fetched again because the table may use a different cell object once editing is on.
    active = sourceCell(0);
    ASSERT_TRUE(active);
    EXPECT_FALSE(active->checkmarkButton()->isHidden());
    EXPECT_TRUE(active->checkmarkButton()->isSelected());
    screen->didSelectRowAtIndexPath(*screen->tableView(), TKIndexPath::forRow(0, 1));
    EXPECT_FALSE(sourceCell(0)->isActive()) << "the tap shows at once that the source no longer writes";
    // Which active writer comes first is not fixed, so the tapped source is read from the screen.
    // It is still at row 0 after the tap: switching a source off while editing does not move it to
    // the end straight away.
    const QSSource tapped = screen->dataProviderSourcesOrdered()[0];
    ASSERT_TRUE(runUntil([&] { return storedStepsStatus(profile.path().string(), tapped.bundleIdentifier()) == 104; }));
}

// One status number covers both kinds of access, so a change to reading has to carry the writing
// part along. The reader does not write: off takes 103 to 104, and on takes it back to 103.
TEST_F(KZDataUnitDataSourcesTest, TheReadSwitchWritesReadingAndKeepsWriting)
{
    ASSERT_EQ(bundles(screen->sharingSources()), std::vector<std::string>{"com.example.reader"});
    window->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<QSSwitchTableViewCell>(
        screen->tableView()->cellForRowAtIndexPath(TKIndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->isOn());
    screen->switchCellValueChanged(*cell, false);
    ASSERT_TRUE(runUntil([&] { return storedStepsStatus(profile.path().string(), "com.example.reader") == 104; }));
    // The second change starts only after the first has reached the store, so each begins from a
    // settled status.
    screen->switchCellValueChanged(*cell, true);
    ASSERT_TRUE(runUntil([&] { return storedStepsStatus(profile.path().string(), "com.example.reader") == 103; }));
    // A writer's status keeps its writing when the reader's changes.
    EXPECT_EQ(storedStepsStatus(profile.path().string(), "com.example.alpha"), 101);
}

// The app-access screen's own section: the row that opens everything the app stored, right
// before the read switches, or last for an app that only writes.
TEST(KZAuthorizationSettings, TheViewAllDataRowComesBeforeTheReadSwitchesAndOpensTheStoredData)
{
    BSTestHealthProfile profile;
    // Both apps asked to write, but only the first also asked to read. That request is what gives
    // its screen a section of read switches.
    authorize(profile.path().string(), "com.example.both", true, true, 101);
    authorize(profile.path().string(), "com.example.writer", true, false, 102);
    TKView::setAnimationsEnabled(false);
    auto manager = std::make_shared<KZControllerManager>();
    struct Case {
        const char* bundle;
        std::vector<int64_t> codes;
    };
    // The codes stand in screen order. Code 4 is the stored-data row and sits at position 1 in
    // both cases; code 3, the read switches, follows only for the app that asked to read.
    for (const Case& c : {Case{"com.example.both", {2, 4, 3}}, Case{"com.example.writer", {2, 4}}}) {
        SCOPED_TRACE(c.bundle);
        auto screen = std::make_shared<KZAuthorizationSettingsViewController>(manager, TKTableViewStylePlain);
        screen->setSource(QSSource("App", c.bundle));
        auto navigation = std::make_shared<TKNavigationController>(screen);
        auto window = std::make_shared<TKWindow>(TKRect{{0, 0}, {375, 667}});
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        // Stops the test on null, because the next line dereferences the controller.
        ASSERT_TRUE(screen->authorizationController());
        ASSERT_EQ(screen->sectionsForAuthController(*screen->authorizationController()), c.codes);
        auto& table = *screen->tableView();
        const int64_t section = 1;
        ASSERT_EQ(screen->authorizationSectionForSection(section),
            KZAuthorizationSettingsViewController::KZAuthorizationSectionViewAllData);
        EXPECT_EQ(screen->numberOfRowsInSection(table, section), 1);
        EXPECT_FALSE(screen->titleForHeaderInSection(table, section));
        auto cell = screen->cellForRowAtIndexPath(table, TKIndexPath::forRow(0, section));
        EXPECT_EQ(cell->reuseIdentifier(), "ViewDataCell");
        EXPECT_EQ(cell->accessoryType(), TKTableViewCellAccessoryDisclosureIndicator);
        EXPECT_FALSE(cell->textLabel()->text().empty());

        screen->didSelectRowAtIndexPath(table, TKIndexPath::forRow(0, section));
        // No wait is needed: the new screen is on top by the time the tap handler returns. The
        // cast also checks that it is a stored-data screen and not some other one.
        auto stored = std::dynamic_pointer_cast<KZSourceStoredDataViewController>(navigation->topViewController());
        ASSERT_TRUE(stored) << "the stored data is pushed";
        ASSERT_TRUE(stored->source());
        EXPECT_EQ(stored->source()->bundleIdentifier(), c.bundle);
        // The back item is looked for on the screen that did the pushing, not on the one that was
        // pushed.
        ASSERT_TRUE(screen->navigationItem()->backBarButtonItem());
        EXPECT_FALSE(screen->navigationItem()->backBarButtonItem()->title().empty());
    }
    QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
    TKView::setAnimationsEnabled(true);
}

// The uninstalled apps list closes itself on the first appearance that finds none left.
TEST(KZUninstalledApps, TheListClosesItselfOnceNoUninstalledAppIsLeft)
{
    BSTestHealthProfile profile;
    BSTestTemporaryDirectory home("apps");
    BSTestScopedEnvironment data("XDG_DATA_HOME", home.path().string());
    BSTestScopedEnvironment dirs("XDG_DATA_DIRS", home.path().string());
    // The folder starts out empty, so the source saved next has data in the profile but no desktop
    // entry and counts as uninstalled.
    std::filesystem::create_directories(home.path() / "applications");
    save(profile.path().string(), QSSource("Gone", "com.example.gone"),
        {quantity(QSQuantityTypeIdentifierStepCount, "count", 100, 10)});
    TKView::setAnimationsEnabled(false);
    auto manager = std::make_shared<KZControllerManager>();
    auto list = std::make_shared<KZUninstalledAppSourcesViewController>();
    list->setControllerManager(manager);
    // A plain controller lies at the bottom of the stack, so the list has something to go back to
    // when it closes.
    auto navigation = std::make_shared<TKNavigationController>(std::make_shared<TKViewController>());
    auto window = std::make_shared<TKWindow>(TKRect{{0, 0}, {375, 667}});
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    navigation->pushViewController(list, false);
    ASSERT_TRUE(runUntil([&] { return list->uninstalledSources().size() == 1; }));
    EXPECT_EQ(list->numberOfRowsInSection(*list->tableView(), 0), 1);

    // Back from a screen on top while the app is still gone: the list stays.
    navigation->pushViewController(std::make_shared<TKViewController>(), false);
    navigation->popViewControllerAnimated(false);
    // Lets work queued on the main queue run before the check. Without it, a close that was queued
    // by mistake would come too late to be noticed.
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_EQ(navigation->topViewController(), list);

    // The app is back: nothing is left to list, and the list closes.
    std::ofstream(home.path() / "applications" / "com.example.gone.desktop") << "[Desktop Entry]\n";
    // The new desktop entry alone does not close the list. It looks again when it next appears, so
    // a screen is pushed over it and popped to bring that about.
    navigation->pushViewController(std::make_shared<TKViewController>(), false);
    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(runUntil([&] { return navigation->topViewController() != list; }));
    // Only the plain root is left, so the list took itself off the stack and nothing else with it.
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
    TKView::setAnimationsEnabled(true);
}
