/*
 * Checks the controller that holds the favorited data units in memory and writes them to defaults
 * kept in a health store. The tests cover the first load, changes made before it, refused writes
 * and the usage counter. ControlledDefaults sits between controller and store to hold reads or
 * refuse writes, while Observer counts notifications. Tests wait on those counts and then read the
 * store directly, so what is shown and what is stored are compared separately.
 */
#include "KZFavoriteDataUnitsController.h"

#include "KZShellTestSupport.h"
#include "KZUsageCounters.h"
#include "KZUserDefaults.h"
#include "QSDataUnitController.h"

namespace {

// Defaults whose reads and writes can be held back or refused.
class ControlledDefaults final : public KZUserDefaults {
public:
    using KZUserDefaults::KZUserDefaults;
    bool failWrites = false;
    bool holdReads = false;
    int writes = 0;
    std::vector<std::function<void()>> heldReads;

    void setValue(const BSValue& value, const std::string& key, Completion completion) override
    {
        // Refused writes are counted too, so zero means that the controller did not even try.
        ++writes;
        // A refusal completes before this call returns and passes nothing on, so the store keeps
        // its former value.
        if (failWrites) {
            completion(false, BSError::withDescription("Test", 1, "refused"));
            return;
        }
        KZUserDefaults::setValue(value, key, std::move(completion));
    }
    void valueForKey(const std::string& key, Callback callback) override
    {
        if (holdReads) {
            // The held read calls the base class directly, so running it later reaches the store
            // whatever holdReads says then. It captures this, so it must run or be dropped while
            // the defaults object is alive.
            heldReads.push_back([this, key, callback] { KZUserDefaults::valueForKey(key, callback); });
            return;
        }
        KZUserDefaults::valueForKey(key, std::move(callback));
    }
};

// Counts each kind of notification on its own, so a test can tell a change that is merely shown
// from one that has been written.
struct Observer final : KZFavoriteDataUnitsControllerObserver {
    int ready = 0, updates = 0, fails = 0, persisted = 0;
    void favoriteDataUnitsControllerReady(KZFavoriteDataUnitsController&) override { ++ready; }
    void favoriteDataUnitsControllerDidUpdate(KZFavoriteDataUnitsController&) override { ++updates; }
    void favoriteDataUnitsControllerDidFail(KZFavoriteDataUnitsController&) override { ++fails; }
    void favoriteDataUnitsControllerDidSuccessfullyPersist(KZFavoriteDataUnitsController&) override { ++persisted; }
};

QSDataUnitRef unit(int64_t identifier)
{
    return QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(identifier);
}

std::optional<BSValue> storedFavorites(QSHealthStore& store)
{
    std::optional<BSValue> result;
    std::atomic<bool> done{false};
    // Goes past the controller and the defaults object, so it reports what the store really holds.
    store.getDefaultValueForKey("FavoriteDataUnits", [&](const std::optional<BSValue>& value, const BSErrorRef&) {
        result = value;
        done = true;
    });
    EXPECT_TRUE(KZRunUntil([&] { return done.load(); }));
    return result;
}

// The stored value is a dictionary whose entry repeats the key's name and holds the list.
// Collecting into a set makes the order of the list irrelevant, and a missing value yields an
// empty set.
std::set<int64_t> identifiersOf(const std::optional<BSValue>& stored)
{
    std::set<int64_t> ids;
    if (stored) {
        for (const auto& v : stored->get("FavoriteDataUnits").requireArray()) ids.insert(v.int64Value());
    }
    return ids;
}

using KZFavoriteDataUnitsControllerTest = KZShellStoreTest;

TEST_F(KZFavoriteDataUnitsControllerTest, LoadsSkippingUnknownIdentifiersAndWritesBack)
{
    std::atomic<bool> done{false};
    // Identifier 8 belongs to a known data unit and 999999 to none, so only one favorite should
    // survive the load.
    store->setDefaultValue(
        BSValue::dictionary({{"FavoriteDataUnits", BSValue::array({BSValue(int64_t(8)), BSValue(int64_t(999999))})}}),
        "FavoriteDataUnits", [&](bool, const BSErrorRef&) { done = true; });
    ASSERT_TRUE(KZRunUntil([&] { return done.load(); }));

    auto defaults = std::make_shared<KZUserDefaults>(store);
    auto controller = KZFavoriteDataUnitsController::create(defaults);
    auto observer = std::make_shared<Observer>();
    controller->addObserver(observer);
    ASSERT_TRUE(KZRunUntil([&] { return controller->hasLoadedInitialState(); }));
    EXPECT_EQ(observer->ready, 1);
    EXPECT_TRUE(controller->dataUnitIsFavorited(unit(8)));
    EXPECT_EQ(controller->favoritedDataUnits()->size(), 1u);

    controller->setIsFavorited(true, unit(22));
    // Adding the same unit again leaves the set as it is but still counts as a change: one load
    // plus two calls make three updates, and both calls are persisted.
    controller->setIsFavorited(true, unit(22));
    EXPECT_EQ(observer->updates, 3); // load, and each change
    ASSERT_TRUE(KZRunUntil([&] { return observer->persisted == 2; }));
    // The unknown 999999 is gone from the store as well, since the controller writes back only
    // what it holds.
    EXPECT_EQ(identifiersOf(storedFavorites(*store)), (std::set<int64_t>{8, 22}));
}

TEST_F(KZFavoriteDataUnitsControllerTest, ChangesBeforeTheFirstLoadAreKeptAndWritten)
{
    auto defaults = std::make_shared<ControlledDefaults>(store);
    defaults->holdReads = true;
    auto controller = KZFavoriteDataUnitsController::create(defaults);
    auto observer = std::make_shared<Observer>();
    controller->addObserver(observer);
    controller->setIsFavorited(true, std::vector<QSDataUnitRef>{unit(8), unit(85)});
    // Both changes must be remembered in order until the load: 8 and 85 are added, then 85 is
    // removed, which leaves 8.
    controller->setIsFavorited(false, unit(85));
    // Until the load there is no set at all, which differs from an empty set of favorites.
    EXPECT_FALSE(controller->favoritedDataUnits());
    EXPECT_EQ(observer->updates, 0); // nothing shown changed yet
    EXPECT_EQ(defaults->writes, 0);

    ASSERT_EQ(defaults->heldReads.size(), 1u);
    // Holding ends first, so a read started while the held one runs goes through and does not grow
    // the vector whose element is being called.
    defaults->holdReads = false;
    defaults->heldReads.front()();
    defaults->heldReads.clear();
    // The changes made while waiting end up in a single write after the load.
    ASSERT_TRUE(KZRunUntil([&] { return observer->persisted == 1; }));
    EXPECT_TRUE(controller->dataUnitIsFavorited(unit(8)));
    EXPECT_FALSE(controller->dataUnitIsFavorited(unit(85)));
    EXPECT_EQ(identifiersOf(storedFavorites(*store)), (std::set<int64_t>{8}));
}

TEST_F(KZFavoriteDataUnitsControllerTest, RefusedWriteRestoresTheStoredFavoritesAndTellsFailure)
{
    auto defaults = std::make_shared<ControlledDefaults>(store);
    auto controller = KZFavoriteDataUnitsController::create(defaults);
    auto observer = std::make_shared<Observer>();
    controller->addObserver(observer);
    ASSERT_TRUE(KZRunUntil([&] { return controller->hasLoadedInitialState(); }));
    controller->setIsFavorited(true, unit(8));
    // Unit 8 has to be in the store before writes start to fail, as it is the state the controller
    // must fall back to.
    ASSERT_TRUE(KZRunUntil([&] { return observer->persisted == 1; }));

    defaults->failWrites = true;
    controller->setIsFavorited(true, unit(58));
    // The change shows at once, before the controller has dealt with the refusal; only with the
    // failure notice is 58 taken back.
    EXPECT_TRUE(controller->dataUnitIsFavorited(unit(58)));
    ASSERT_TRUE(KZRunUntil([&] { return observer->fails == 1; }));
    EXPECT_FALSE(controller->dataUnitIsFavorited(unit(58)));
    EXPECT_TRUE(controller->dataUnitIsFavorited(unit(8)));
    EXPECT_EQ(identifiersOf(storedFavorites(*store)), (std::set<int64_t>{8}));
}

TEST_F(KZFavoriteDataUnitsControllerTest, UsageCounterIsCappedAtTwenty)
{
    auto controller = KZFavoriteDataUnitsController::create(std::make_shared<KZUserDefaults>(store));
    ASSERT_TRUE(KZRunUntil([&] { return controller->hasLoadedInitialState(); }));
    std::vector<QSDataUnitRef> many;
    for (const auto& u : QSDataUnitController::sharedInstance()->allDataUnits()) {
        if (many.size() == 25) break;
        many.push_back(u);
    }
    // The cap shows only with more than 20 units, so a shorter catalogue must fail here.
    ASSERT_EQ(many.size(), 25u);
    controller->setIsFavorited(true, many);
    EXPECT_EQ(KZUsageCounterValue("com.vornik.Zovida.numberOfFavorites"), 20);
    controller->removeAllFavorites();
    controller->setIsFavorited(true, std::vector<QSDataUnitRef>(many.begin(), many.begin() + 3));
    // The counter follows the present number of favorites and drops from 20 to 3; it is not a
    // running maximum.
    EXPECT_EQ(KZUsageCounterValue("com.vornik.Zovida.numberOfFavorites"), 3);
    ASSERT_TRUE(KZRunUntil([&] { return controller->favoritedDataUnits()->size() == 3; }));
}

TEST(KZUserDefaults, NoCallbackAsksNothing)
{
    BSTestHealthProfile profile;
    auto store = std::make_shared<QSHealthStore>();
    KZUserDefaults defaults(store);
    defaults.valueForKey("Anything", nullptr);
    std::atomic<bool> written{false};
    defaults.setValue(BSValue("x"), "Anything", nullptr);
    // Any answer sets the flag, whatever value it carries. This shows that the defaults still
    // respond after a read and a write without callbacks.
    defaults.valueForKey("Anything", [&](const std::optional<BSValue>&, const BSErrorRef&) { written = true; });
    EXPECT_TRUE(KZRunUntil([&] { return written.load(); }));
}

} // namespace
