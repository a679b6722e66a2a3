/*
 * Checks the screen that picks a preferred unit, using body mass and the unit controller of the
 * test store. Without confirmation a tap stores the unit at once; with it, a tap only moves the
 * checkmark until Done and the alert that follows are both accepted. Tests compare the screen's
 * selected row with the unit read back from the controller and with a count of change
 * notifications.
 */
#include "KZUnitPreferenceViewController.h"

#include "BSStringCompare.h"
#include "BSTestRunLoop.h"
#include "KZDataListTestSupport.h"
#include "QSNavigationController.h"
#include "QSUnitController.h"
#include "TKAlertController.h"
#include "TKBarButtonItem.h"
#include "TKNavigationItem.h"
#include "TKWindow.h"

namespace {

constexpr int64_t KZBodyMassDataUnit = 22;

class KZUnitPreferenceTest : public KZDataListStoreTest {
protected:
    void SetUp() override
    {
        KZDataListStoreTest::SetUp();
        weight = dataUnit(KZBodyMassDataUnit);
        // Stored before the observer is added, to keep this first write out of the count.
        manager->unitController()->updatePreferredUnit(QSUnit::unitFromString("kg"), weight);
        observer
            = BSNotificationCenter::defaultCenter().addObserver(QSUnitControllerUnitPreferencesDidChangeNotification,
                nullptr, [this](const BSNotification&) { ++notifications; });
    }
    void TearDown() override
    {
        // The observer's block holds a bare `this`, so it must be gone before the fixture is
        // destroyed.
        BSNotificationCenter::defaultCenter().removeObserver(observer);
        screen.reset();
        KZDataListStoreTest::TearDown();
    }
    // No window shows the screen, so the loading and appearing steps are called by hand, after the
    // confirmation mode is set.
    void make(bool confirmation)
    {
        screen = std::make_shared<KZUnitPreferenceViewController>(
            QSUnitControllerAvailableUnitsForDataUnit(weight), weight, manager->unitController());
        screen->setRequiresChangeConfirmation(confirmation);
        screen->loadViewIfNeeded();
        screen->viewWillAppear(false);
    }
    // Rows are sorted by display name, so tests find a row by its unit instead of a fixed index.
    // The result is -1 for a unit not offered, which is no row to tap.
    [[nodiscard]] int64_t rowOf(const std::string& unit) const
    {
        const auto& rows = screen->rows();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].unit == QSUnit::unitFromString(unit)) return int64_t(i);
        }
        return -1;
    }
    void tap(int64_t row) { screen->didSelectRowAtIndexPath(*screen->tableView(), TKIndexPath::forRow(row, 0)); }
    [[nodiscard]] std::string stored() const
    {
        return manager->unitController()->unitForDataUnit(weight)->unitString();
    }

    QSDataUnitRef weight;
    KZUnitPreferenceViewControllerRef screen;
    BSNotificationObserverToken observer = 0;
    int notifications = 0;
};

} // namespace

TEST_F(KZUnitPreferenceTest, RowsAreInNameOrderWithThePreferredUnitChecked)
{
    make(false);
    const auto& rows = screen->rows();
    ASSERT_GE(rows.size(), 2u);
    // Comparing neighbours is enough to prove the whole order; equal names are allowed.
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LE(BSLocalizedCaseInsensitiveCompare(rows[i - 1].localizedDisplayName, rows[i].localizedDisplayName), 0);
    EXPECT_EQ(screen->selectedRowIndex(), rowOf("kg"));
    EXPECT_EQ(screen->originalSelectedRowIndex(), rowOf("kg"));
    auto cell = screen->cellForRowAtIndexPath(*screen->tableView(), TKIndexPath::forRow(rowOf("kg"), 0));
    EXPECT_EQ(cell->accessoryType(), TKTableViewCellAccessoryCheckmark);
    EXPECT_EQ(screen->title(), "Unit");
    EXPECT_FALSE(screen->navigationItem()->rightBarButtonItem()) << "no bar buttons without confirmation";
}

TEST_F(KZUnitPreferenceTest, APreferredUnitNotOfferedChecksTheFirstRow)
{
    // The stored unit is kg, which this list lacks. The view is never loaded here, so the
    // selection must be right without it.
    screen = std::make_shared<KZUnitPreferenceViewController>(
        std::vector<QSUnit>{QSUnit::poundUnit(), QSUnit::unitFromString("st")}, weight, manager->unitController());
    EXPECT_EQ(screen->selectedRowIndex(), 0);
    EXPECT_EQ(screen->originalSelectedRowIndex(), 0);
}

TEST_F(KZUnitPreferenceTest, ATapStoresTheUnitAtOnceAndTellsEveryScreen)
{
    make(false);
    tap(rowOf("kg"));
    EXPECT_EQ(notifications, 0) << "the checked row changes nothing";
    tap(rowOf("lb"));
    EXPECT_EQ(stored(), "lb");
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(screen->selectedRowIndex(), rowOf("lb"));
}

TEST_F(KZUnitPreferenceTest, ConfirmationModeStoresOnlyAfterDoneAndTheQuestion)
{
    make(true);
    EXPECT_EQ(screen->title(), weight->displayName());
    ASSERT_TRUE(screen->doneButton());
    EXPECT_FALSE(screen->doneButton()->isEnabled());
    tap(rowOf("lb"));
    EXPECT_TRUE(screen->doneButton()->isEnabled());
    EXPECT_EQ(stored(), "kg") << "a tap only moves the checkmark";
    // Done depends on the difference from the starting row, not on whether a tap took place.
    tap(rowOf("kg"));
    EXPECT_FALSE(screen->doneButton()->isEnabled()) << "back at the starting row";
    tap(rowOf("lb"));

    screen->_doneButtonTapped();
    auto alert = std::dynamic_pointer_cast<TKAlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->_tapActionWithTitle("Cancel"));
    // Lets queued work run first, so a store wrongly triggered by Cancel would show in the checks
    // below.
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_EQ(stored(), "kg");
    EXPECT_EQ(notifications, 0);

    // Cancel keeps the checkmark on lb, so Done can be tapped again without choosing the row anew.
    screen->_doneButtonTapped();
    alert = std::dynamic_pointer_cast<TKAlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->_tapActionWithTitle("Change Unit"));
    // The store may happen after the alert's action returns, so the test waits for it. The single
    // notification shows that the earlier taps and the cancelled round sent none.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return stored() == "lb"; }, 5));
    EXPECT_EQ(notifications, 1);
}
