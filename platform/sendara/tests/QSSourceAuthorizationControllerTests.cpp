/*
 * Checks that switching an app's read access on or off takes effect in what that app can query,
 * and that a refused write leaves the earlier access in place. Two stores share one profile path:
 * one changes the authorization, the other reads as the app. The fixture saves a step sample and
 * has the app request access before each test. The last test drives the settings screen through
 * the same refusal.
 */
#include "QSSourceAuthorizationController.h"

#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "QSAuthorizationSettingsViewController.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"
#include "QSSampleQuery.h"
#include "QSStoreBackend.h"
#include "QSUnit.h"
#include "TKSwitch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

constexpr char QSReaderApp[] = "com.example.reader";

QSSampleTypeRef steps() { return QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount); }

// What the app's store answers for its steps: the number read, or the error.
BSErrorRef readSteps(QSHealthStore& store, size_t* count)
{
    // The query answers through a callback, so the waiter holds this function until done is set.
    // Result and count are written in the same update as done, so they are complete once the wait
    // ends.
    BSTestWaiter waiter;
    bool done = false;
    BSErrorRef result;
    store.executeQuery(std::make_shared<QSSampleQuery>(steps(), nullptr, 0, std::vector<QSSortDescriptor>{},
        [&](const auto&, const std::vector<QSSampleRef>& samples, const BSErrorRef& error) {
            waiter.update([&] {
                result = error;
                *count = samples.size();
                done = true;
            });
        }));
    EXPECT_TRUE(waiter.waitUntil([&] { return done; }));
    return result;
}

bool runUntil(const std::function<bool()>& condition) { return BSRunLoop::main().runUntil(condition, 5.0); }

class QSSourceAuthorizationTest : public ::testing::Test {
protected:
    // Saves one sample of 42 steps that began ten minutes ago and lasted 60 seconds, then has the
    // app ask to read steps. The request makes the type appear in the reading section but grants
    // nothing yet.
    void SetUp() override
    {
        // Counts both completions, whichever comes first. It is atomic, so the callbacks need not
        // run on this thread.
        std::atomic<int> done{0};
        auto start = BSDate::dateWithTimeIntervalSinceNow(-600);
        store->saveObjects({QSQuantitySample::quantitySampleWithType(
                               QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount),
                               QSQuantity::quantityWithUnit(QSUnit::countUnit(), 42), start, start + 60)},
            [&](bool, const BSErrorRef&) { ++done; });
        app->requestAuthorizationToShareTypes({}, {steps()}, [&](bool, const BSErrorRef&) { ++done; });
        ASSERT_TRUE(runUntil([&] { return done == 2; }));
    }
    // Builds a new controller on each call. Both type lists are empty, so the types it shows must
    // come from what the store recorded.
    std::shared_ptr<QSSourceAuthorizationController> controller()
    {
        return std::make_shared<QSSourceAuthorizationController>(
            store, QSSource("Reader", QSReaderApp), std::vector<QSObjectTypeRef>{}, std::vector<QSObjectTypeRef>{});
    }
    // Waits for the change to finish and returns its error; null means it succeeded.
    BSErrorRef set(QSSourceAuthorizationController& authorization, bool enabled)
    {
        bool done = false;
        BSErrorRef result;
        authorization.setEnabled(enabled, steps(), QSAuthorizationSectionReading, true, [&](const BSErrorRef& error) {
            result = error;
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done; }));
        return result;
    }

    // Declared first and so destroyed last, after both stores that use its path.
    BSTestHealthProfile profile;
    std::shared_ptr<QSHealthStore> store = std::make_shared<QSHealthStore>(profile.path().string());
    std::shared_ptr<QSHealthStore> app
        = QSHealthStore::storeForApplicationWithBundleIdentifier(QSReaderApp, profile.path().string());
};

} // namespace

TEST_F(QSSourceAuthorizationTest, GrantAndRevokeAreEnforcedByTheStoreAtTheAppsNextQuery)
{
    auto authorization = controller();
    ASSERT_EQ(authorization->typesInSection(QSAuthorizationSectionReading), std::vector<QSObjectTypeRef>{steps()});
    EXPECT_TRUE(authorization->typesInSection(QSAuthorizationSectionSharing).empty());
    size_t count = 0;
    // Before the grant a read ends in an error, not in an empty result.
    EXPECT_TRUE(readSteps(*app, &count));

    ASSERT_EQ(set(*authorization, true), nullptr);
    EXPECT_TRUE(authorization->isTypeEnabled(steps(), QSAuthorizationSectionReading));
    EXPECT_EQ(readSteps(*app, &count), nullptr);
    // One sample was saved; 42 is its value, not the number of samples.
    EXPECT_EQ(count, 1u);
    // The settings plug-in's controller, made later, sees the change.
    EXPECT_TRUE(controller()->isTypeEnabled(steps(), QSAuthorizationSectionReading));

    ASSERT_EQ(set(*authorization, false), nullptr);
    // The same app store object is refused straight after the revocation, without being reopened.
    EXPECT_TRUE(readSteps(*app, &count));
}

TEST_F(QSSourceAuthorizationTest, ARefusedWritePutsThePreviousAccessBack)
{
    auto authorization = controller();
    ASSERT_EQ(set(*authorization, true), nullptr);
    store->_backend()->_setWriteFailureAfterSteps(1);
    EXPECT_TRUE(set(*authorization, false));
    // The simulated failure is switched off before the checks, so they read the state the refused
    // write left behind.
    store->_backend()->_setWriteFailureAfterSteps(-1);
    EXPECT_TRUE(authorization->isTypeEnabled(steps(), QSAuthorizationSectionReading));
    size_t count = 0;
    EXPECT_EQ(readSteps(*app, &count), nullptr)
        << "the revocation that failed must not look done, and the app still reads";
}

TEST_F(QSSourceAuthorizationTest, TheScreenPutsTheSwitchBackAndSaysSoWhenTheStoreRefuses)
{
    ASSERT_EQ(set(*controller(), true), nullptr);
    auto screen = std::make_shared<QSAuthorizationSettingsViewController>(store, TKTableViewStyleGrouped);
    screen->setSource(QSSource("Reader", QSReaderApp));
    auto table = screen->tableView();
    // Rows are laid out within the table's bounds, so it gets a size and a layout pass before a
    // cell is requested.
    table->setFrame({{0, 0}, {375, 667}});
    table->layoutSubviews();
    ASSERT_EQ(screen->numberOfSectionsInTableView(*table), 1);
    auto cell
        = std::dynamic_pointer_cast<QSSwitchTableViewCell>(table->cellForRowAtIndexPath(TKIndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->isOn());

    store->_backend()->_setWriteFailureAfterSteps(1);
    // Imitates a person's tap: the switch moves first, then the screen is told.
    cell->setOn(false);
    screen->switchCellValueChanged(*cell, false);
    // The cell was just turned off, so finding it on again shows that the screen reversed it after
    // the refusal.
    ASSERT_TRUE(runUntil([&] { return cell->isOn(); }));
    store->_backend()->_setWriteFailureAfterSteps(-1);
    EXPECT_TRUE(screen->presentedViewController()) << "the person is told the access was not changed";
}
