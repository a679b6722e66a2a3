#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "KZAppSourcesListTableViewSection.h"
#include "KZAuthorizationRecord.h"
#include "KZControllerManager.h"
#include "KZDataUnitDataSourcesTableViewController.h"
#include "KZDeviceSourcesListTableViewSection.h"
#include "KZSourceStoredDataViewController.h"
#include "QSCorrelation.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"
#include "QSQuery.h"
#include "QSStoreBackend.h"
#include "QSUnit.h"
#include "TKNavigationController.h"
#include "TKWindow.h"
#include "_QSSampleTypeQuery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace {

bool runUntil(const std::function<bool()>& condition) { return BSRunLoop::main().runUntil(condition, 5.0); }

QSSampleRef quantity(const char* identifier, const char* unit, double value, double minutesAgo)
{
    auto start = BSDate::dateWithTimeIntervalSinceNow(-60 * minutesAgo);
    return QSQuantitySample::quantitySampleWithType(QSObjectType::quantityTypeForIdentifier(identifier),
        QSQuantity::quantityWithUnit(QSUnit::unitFromString(unit), value), start, start + 60);
}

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
            result = types;
            done = true;
        }));
    EXPECT_TRUE(runUntil([&] { return done.load(); }));
    return result;
}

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
        auto food = QSCorrelation::correlationWithType(QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierFood), energy->startDate(),
            energy->endDate(), {energy});
        save(profile.path().string(), app, {quantity(QSQuantityTypeIdentifierStepCount, "count", 100, 10), food});
        save(profile.path().string(), other, {quantity(QSQuantityTypeIdentifierStepCount, "count", 50, 20)});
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

    BSTestHealthProfile profile;
    QSSource app;
    QSSource other{"Other", "com.example.other"};
    std::shared_ptr<KZControllerManager> manager = std::make_shared<KZControllerManager>();
    std::shared_ptr<KZSourceStoredDataViewController> screen = std::make_shared<KZLocalDeviceStoredDataViewController>(TKTableViewStyleGrouped);
};

} // namespace

TEST_F(KZSourceStoredDataTest, DeleteAllRemovesEverySampleOfTheSourceWhateverItsTypeAndNoOtherSource)
{
    ASSERT_EQ(storedTypes(profile.path().string(), app).size(), 3u);
    screen->deleteAllSourceData();
    ASSERT_TRUE(runUntil([&] { return !screen->isDeleting(); }));
    EXPECT_TRUE(storedTypes(profile.path().string(), app).empty());
    EXPECT_EQ(storedTypes(profile.path().string(), other).size(), 1u);
    EXPECT_FALSE(screen->presentedViewController());
}

TEST_F(KZSourceStoredDataTest, AFailedDeletionKeepsTheScreenAndTellsThePerson)
{
    manager->healthStore()->_backend()->_setWriteFailureAfterSteps(1);
    screen->deleteAllSourceData();
    ASSERT_TRUE(runUntil([&] { return !screen->isDeleting(); }));
    EXPECT_TRUE(screen->presentedViewController());
    EXPECT_EQ(storedTypes(profile.path().string(), app).size(), 3u);
}

TEST(KZSourcesListing, ListedDataUnitsFollowTheCategoriesAndSkipTypesWithoutAUnit)
{
    auto categories = KZSourceStoredDataViewController::reduceCategoriesForCapturedSampleTypes(
        {QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount),
            QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierFood)});
    ASSERT_EQ(categories.size(), 1u);
    ASSERT_EQ(categories[0].dataUnits().size(), 1u);
    EXPECT_EQ(categories[0].dataUnits()[0]->sampleType(), QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount));
}

TEST(KZSourcesListing, DeviceRowNamesFallBackFromNameToModelToMaker)
{
    struct Case {
        std::optional<std::string> name, manufacturer, model;
        std::string shown;
    };
    for (const auto& c : std::vector<Case>{{"Strap", "Maker", "M1", "Strap"}, {std::nullopt, "Maker", "M1", "M1"},
             {std::nullopt, "Maker", std::nullopt, "Maker"}, {std::nullopt, std::nullopt, std::nullopt, ""}}) {
        KZSource row(std::nullopt, QSDevice(c.name, c.manufacturer, c.model, std::nullopt, std::nullopt, std::nullopt, "id", std::nullopt));
        EXPECT_EQ(row.name(), c.shown);
    }
}

TEST(KZAuthorizationRecordTest, WritingTapsWriteTheStatusOfTheTable)
{
    struct Case {
        bool writing, requestedReading;
        int64_t status, written;
    };
    for (const auto& c : std::vector<Case>{{true, true, 103, 101}, {true, true, 104, 102}, {true, false, 104, 102}, {false, true, 101, 103},
             {false, true, 102, 104}, {false, false, 101, 104}}) {
        KZAuthorizationRecord record(_QSAuthorizationRecord{c.status, true, c.requestedReading, BSDate()});
        EXPECT_EQ(KZDataUnitDataSourcesTableViewController::_statusForWriting(c.writing, record), c.written);
        record.setStatus(1);
        EXPECT_EQ(record.internalAuthorizationRecord().status, c.status) << "a local change leaves the platform record alone";
        EXPECT_TRUE(record.requestedSharing());
    }
}

namespace {

// The table screen side of a section: counts reloads and keeps what was pushed.
class KZFakeSectionDelegate final : public KZTableViewSectionDelegate {
public:
    std::optional<TKIndexPath> indexPathForCell(const TKTableViewCell&) override { return std::nullopt; }
    void reloadSection(uint64_t, bool) override { }
    void reloadTable() override { ++reloads; }
    void pushViewController(const std::shared_ptr<TKViewController>& viewController) override { pushed.push_back(viewController); }
    [[nodiscard]] std::shared_ptr<KZControllerManager> controllerManager() const override { return nullptr; }
    void setControllerManager(std::shared_ptr<KZControllerManager>) override { }
    int reloads = 0;
    std::vector<std::shared_ptr<TKViewController>> pushed;
};

QSSource device(const std::string& name, const std::string& bundle)
{
    QSSource source(name, bundle);
    source._setIsApplication(false);
    return source;
}

} // namespace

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

    section.setSources({QSSource("Gone", "com.example.gone")});
    EXPECT_EQ(section.numberOfRows(), 1u) << "only the uninstalled-apps row";
    EXPECT_TRUE(section.uninstalledSourcesExist());

    section.setSources({QSSource("Installed", "com.example.installed"), QSSource("Gone", "com.example.gone")});
    EXPECT_EQ(section.numberOfRows(), 2u);
    ASSERT_TRUE(section._sourceForRow(0));
    EXPECT_EQ(section._sourceForRow(0)->name(), "Installed");
    EXPECT_FALSE(section._sourceForRow(1));
    EXPECT_EQ(delegate.reloads, 2);
}

TEST(KZSourcesSections, DevicesAreListedOncePerThingAndSortedByName)
{
    KZFakeSectionDelegate delegate;
    KZDeviceSourcesListTableViewSection section(&delegate, 1);
    EXPECT_EQ(section.numberOfRows(), 1u) << "the none row";
    auto accessory = [](const std::string& name, const std::string& identifier) {
        return QSDevice(name, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, identifier, std::nullopt);
    };
    section.setSources({device("watch", "com.example.watch"), device("Band", "strap-1")},
        {accessory("Strap", "strap-1"), accessory("Cuff", "cuff-1"), accessory("Cuff again", "cuff-1")});
    ASSERT_EQ(section.list().size(), 3u);
    EXPECT_EQ(section.list()[0].name(), "Band") << "an accessory that is also a source is listed as the source";
    EXPECT_EQ(section.list()[1].name(), "Cuff");
    EXPECT_EQ(section.list()[2].name(), "watch") << "names compare without regard to case";
}

TEST(KZSourcesSections, ThisPhoneOpensOnlyWhenItCountsSteps)
{
    QSSource phone = device("Phone", "com.example.phone");
    phone._setIsLocalDevice(true);
    {
        BSTestScopedEnvironment available("ZOVIDA_STEP_COUNTING_AVAILABLE", std::nullopt);
        EXPECT_TRUE(KZDeviceSourcesListTableViewSection::_isSourceSelectable(phone));
    }
    BSTestScopedEnvironment unavailable("ZOVIDA_STEP_COUNTING_AVAILABLE", "no");
    EXPECT_FALSE(KZDeviceSourcesListTableViewSection::_isSourceSelectable(phone));
    EXPECT_TRUE(KZDeviceSourcesListTableViewSection::_isSourceSelectable(std::nullopt)) << "an accessory";
    EXPECT_TRUE(KZDeviceSourcesListTableViewSection::_isSourceSelectable(device("Watch", "com.example.watch")));
}

namespace {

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

TEST(KZDataUnitDataSources, EditingTapsWriteTheSourcesAccessAndARefusedWritePutsItBack)
{
    BSTestHealthProfile profile;
    const QSSource walker("Walker", "com.example.walker");
    save(profile.path().string(), walker, {quantity(QSQuantityTypeIdentifierStepCount, "count", 100, 10)});
    {
        QSHealthStore store(profile.path().string());
        std::atomic<bool> done{false};
        store.setAuthorizationStatuses({{QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount)->code(), 101}},
            walker.bundleIdentifier(), [&](bool, const BSErrorRef&) { done = true; });
        ASSERT_TRUE(runUntil([&] { return done.load(); }));
    }
    TKView::setAnimationsEnabled(false);
    auto manager = std::make_shared<KZControllerManager>();
    auto unit = QSDataUnitController::sharedInstance()->dataUnitForType(QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount));
    auto screen = std::make_shared<KZDataUnitDataSourcesTableViewController>(unit, nullptr, manager->dataProviderOrderController(), manager);
    auto window = std::make_shared<TKWindow>();
    auto navigation = std::make_shared<TKNavigationController>(screen);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    ASSERT_TRUE(runUntil([&] { return screen->isLoaded(); }));
    ASSERT_EQ(screen->dataProviderSourcesOrdered(), std::vector<QSSource>{walker});
    auto table = screen->tableView();

    screen->setEditing(true, false);
    screen->didSelectRowAtIndexPath(*table, TKIndexPath::forRow(0, 1));
    ASSERT_TRUE(runUntil([&] { return storedStepsStatus(profile.path().string(), walker.bundleIdentifier()) == 104; }));
    EXPECT_EQ(screen->authorizationRecordsBySource().at(walker).status(), 104);

    manager->healthStore()->_backend()->_setWriteFailureAfterSteps(1);
    screen->didSelectRowAtIndexPath(*table, TKIndexPath::forRow(0, 1));
    ASSERT_TRUE(runUntil([&] { return screen->presentedViewController() != nullptr; })) << "the person is told";
    manager->healthStore()->_backend()->_setWriteFailureAfterSteps(-1);
    EXPECT_EQ(screen->authorizationRecordsBySource().at(walker).status(), 104) << "the switch shows what the store holds";
    EXPECT_EQ(storedStepsStatus(profile.path().string(), walker.bundleIdentifier()), 104);
    QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
    TKView::setAnimationsEnabled(true);
}
