/*
 * Runs the data list against a real store on a temporary profile and follows loading, deleting,
 * the empty state, failed reads and the step into the details. SetUp saves three heart-rate
 * samples, open() puts a list over them on screen and waits for its rows, and the helpers then
 * read rows, delete them and look at the presented alert. Loading and deleting finish later than
 * the call that starts them, so the tests run the main run loop until a condition holds before
 * they check results. Deletions are also checked through a second store on the same profile, since
 * the rows alone would not prove them.
 */
#include "KZDataListViewController.h"

#include "BSTestRunLoop.h"
#include "KZDataListSubsystem.h"
#include "KZDataListTestSupport.h"
#include "KZDataMetadataViewController.h"
#include "KZDataProviders.h"
#include "KZDataTableViewCell.h"
#include "QSQuery.h"
#include "QSStoreBackend.h"
#include "QSWorkout.h"
#include "TKAlertController.h"
#include "TKNavigationController.h"

namespace {

constexpr int64_t KZHeartRateDataUnit = 6;

class KZDataListViewControllerTest : public KZDataListStoreTest {
protected:
    void SetUp() override
    {
        KZDataListStoreTest::SetUp();
        KZRegisterDataListSubsystem();
        // Gives 60, 61 and 62 at 8:00, 9:00 and 10:00 on March 9. The list shows the newest first,
        // so row 0 is samples[2] with the value 62.
        for (int i = 0; i < 3; ++i)
            samples.push_back(quantity(QSQuantityTypeIdentifierHeartRate, "count/min", 60 + i, at(9, 8 + i)));
        save({samples.begin(), samples.end()});
    }
    void TearDown() override
    {
        // The controllers go before the base class tears down the profile they work on. Left as
        // members they would live until the fixture is destroyed, which is after TearDown.
        navigation.reset();
        list.reset();
        KZDataListStoreTest::TearDown();
    }
    // The heart-rate list (one row per sample), restricted by `predicate` when given, on screen.
    void open(QSPredicateRef predicate = nullptr)
    {
        auto provider = kz_listViewControllerDataProviderWithControllerManager(
            dataUnit(KZHeartRateDataUnit), manager, manager->unitController(), false);
        // The predicate is set before the list is created, so the list has no chance to ask for
        // unrestricted samples.
        if (predicate) provider->setDefaultQueryPredicate(predicate);
        list = std::make_shared<KZDataListViewController>(dataUnit(KZHeartRateDataUnit), manager, provider);
        navigation = std::make_shared<TKNavigationController>(list);
        navigation->view()->setFrame({{0, 0}, {375, 667}});
        list->view()->setFrame({{0, 0}, {375, 667}});
        // Waiting for at least one row makes this helper unfit for a list that stays empty or
        // fails to load, so those tests build their list by hand. A failed ASSERT here leaves only
        // this helper, not the calling test.
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return !list->isLoading() && rows() > 0; }, 10));
    }
    [[nodiscard]] int64_t rows() { return list->tableView()->numberOfRowsInSection(0); }
    // Asks the list for the cell directly, so the row need not be visible. A cell of another class
    // gives an empty string.
    [[nodiscard]] std::string valueAtRow(int64_t row)
    {
        auto cell = std::dynamic_pointer_cast<KZDataTableViewCell>(
            list->cellForRowAtIndexPath(*list->tableView(), TKIndexPath::forRow(row, 0)));
        return cell ? cell->displayValue() : std::string();
    }
    // Returns once the store has answered, whether it deleted the sample or refused. The main
    // queue is drained afterwards so that work queued by the answer, such as showing an alert, is
    // done before the test looks.
    void deleteRow(int64_t row)
    {
        list->commitEditingStyle(*list->tableView(), TKTableViewCellEditingStyleDelete, TKIndexPath::forRow(row, 0));
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return list->pendingDeletions() == 0; }, 10));
        ASSERT_TRUE(BSTestDrainMainQueue());
    }
    // Null when nothing is presented, and also when the presented controller is not an alert.
    [[nodiscard]] std::shared_ptr<TKAlertController> alert() const
    {
        return std::dynamic_pointer_cast<TKAlertController>(list->presentedViewController());
    }

    std::vector<QSSampleRef> samples;
    KZDataListViewControllerRef list;
    std::shared_ptr<TKNavigationController> navigation;
};

} // namespace

TEST_F(KZDataListViewControllerTest, ListsTheNewestSampleFirstWithTheValueInTheRowAndTheUnitInTheHeader)
{
    open();
    ASSERT_EQ(rows(), 3);
    EXPECT_EQ(valueAtRow(0), "62");
    EXPECT_EQ(list->title(), "All Recorded Data");
    EXPECT_FALSE(list->isShowingNoContentView());
    EXPECT_TRUE(list->editButtonItem()->isEnabled());
}

TEST_F(KZDataListViewControllerTest, ARefusedDeletionKeepsTheRowAndTellsThePerson)
{
    open();
    // The failure is set only after open(), so the list loads normally and the deletion is what
    // runs into it. It is set back to -1 before the results are checked.
    manager->healthStore()->_backend()->_setWriteFailureAfterSteps(1);
    deleteRow(0);
    manager->healthStore()->_backend()->_setWriteFailureAfterSteps(-1);
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(valueAtRow(0), "62") << "the row stays where it was";
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "Data Not Deleted");
    EXPECT_EQ(storedSamples(QSQuantityTypeIdentifierHeartRate).size(), 3u);
}

TEST_F(KZDataListViewControllerTest, AConfirmedDeletionTakesTheRowOutAndTheSampleLeavesTheStore)
{
    open();
    deleteRow(0);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(valueAtRow(0), "61");
    EXPECT_FALSE(alert());
    const auto stored = storedSamples(QSQuantityTypeIdentifierHeartRate);
    ASSERT_EQ(stored.size(), 2u);
    // Row 0 held the newest sample, so samples[2] is the one that must be missing from the store.
    for (const auto& sample : stored) EXPECT_NE(sample->UUID(), samples[2]->UUID());
    // The store's own change report comes in later and takes nothing more out.
    ASSERT_FALSE(BSRunLoop::main().runUntil([&] { return rows() != 2; }, 0.5));
}

TEST_F(KZDataListViewControllerTest, DeletingTheLastRowEndsInTheEmptyState)
{
    open();
    list->setEditing(true, false);
    // The remaining rows move up after each deletion, so row 0 is 62, then 61, then 60.
    for (int i = 0; i < 3; ++i) deleteRow(0);
    // The empty view may appear after the last deletion has been answered, so it is waited for
    // separately.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return list->isShowingNoContentView(); }, 5));
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(list->isEditing()) << "an empty list leaves edit mode";
    EXPECT_FALSE(list->editButtonItem()->isEnabled());
    EXPECT_FALSE(list->tableView()->isScrollEnabled());
}

TEST_F(KZDataListViewControllerTest, DeleteAllOfARestrictedListDeletesOnlyWhatTheListShows)
{
    // A second store on the same profile writes under another source. The profile then holds four
    // heart-rate samples, of which the list shows the three from the manager's own source.
    QSHealthStore other(profile.path().string());
    other._setSource(QSSource("Other", "com.example.other"));
    saveWith(other, {quantity(QSQuantityTypeIdentifierHeartRate, "count/min", 90, at(9, 12))});
    open(QSQuery::predicateForObjectsFromSource(manager->healthStore()->_source()));
    ASSERT_EQ(rows(), 3);
    list->setEditing(true, false);
    // Starts the deletion without the question that _deleteAllButtonTapped puts to the person in
    // the workout test.
    list->_deleteAllWithOptions(0);
    ASSERT_TRUE(BSRunLoop::main().runUntil(
        [&] { return list->pendingDeletions() == 0 && list->isShowingNoContentView(); }, 10));
    EXPECT_FALSE(list->isEditing());
    const auto stored = storedSamples(QSQuantityTypeIdentifierHeartRate);
    // Only the sample with the value 90 is left, because the deletion kept to the list's predicate
    // and did not take the whole type.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->source()->bundleIdentifier(), "com.example.other");
}

TEST_F(KZDataListViewControllerTest, ARefusedDeleteAllKeepsEveryRowAndTellsThePerson)
{
    open();
    list->setEditing(true, false);
    manager->healthStore()->_backend()->_setWriteFailureAfterSteps(1);
    list->_deleteAllWithOptions(0);
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return list->pendingDeletions() == 0; }, 10));
    manager->healthStore()->_backend()->_setWriteFailureAfterSteps(-1);
    // The alert may still be queued when the count of pending deletions reaches zero.
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_EQ(rows(), 3);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "Data Not Deleted");
    EXPECT_EQ(storedSamples(QSQuantityTypeIdentifierHeartRate).size(), 3u);
}

TEST_F(KZDataListViewControllerTest, ListWithoutSamplesShowsTheNoContentViewAndNoEditing)
{
    auto provider = kz_listViewControllerDataProviderWithControllerManager(
        dataUnit(KZHeartRateDataUnit), manager, manager->unitController(), false);
    // No sample has this source, so the list stays empty although the store holds the three from
    // SetUp.
    provider->setDefaultQueryPredicate(
        QSQuery::predicateForObjectsFromSource(QSSource("Nobody", "com.example.nobody")));
    list = std::make_shared<KZDataListViewController>(dataUnit(KZHeartRateDataUnit), manager, provider);
    list->view()->setFrame({{0, 0}, {375, 667}});
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return list->isShowingNoContentView(); }, 10));
    EXPECT_FALSE(list->isLoading());
    EXPECT_FALSE(list->editButtonItem()->isEnabled());
}

TEST_F(KZDataListViewControllerTest, ATappedRowOpensTheSampleDetails)
{
    open();
    list->didSelectRowAtIndexPath(*list->tableView(), TKIndexPath::forRow(0, 0));
    // The stack holds the list and, once the tap has been handled, the details on top of it.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return navigation->viewControllers().size() == 2; }, 5));
    auto details = std::dynamic_pointer_cast<KZDataMetadataViewController>(navigation->viewControllers().back());
    ASSERT_TRUE(details);
    EXPECT_EQ(details->sample()->UUID(), samples[2]->UUID());
}

TEST_F(KZDataListViewControllerTest, AWorkoutListAsksAboutItsAssociatedSamplesInTheSingularAndPlural)
{
    const int64_t workouts = 72;
    save({QSWorkout::workoutWithActivityType(QSWorkoutActivityTypeRunning, at(9, 7), at(9, 7, 30))});
    auto provider = kz_listViewControllerDataProviderWithControllerManager(
        dataUnit(workouts), manager, manager->unitController(), false);
    list = std::make_shared<KZDataListViewController>(dataUnit(workouts), manager, provider);
    navigation = std::make_shared<TKNavigationController>(list);
    list->view()->setFrame({{0, 0}, {375, 667}});
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return rows() == 1; }, 10));
    // Calls the list directly and not through deleteRow(), because a workout brings up a question
    // first and the test has to answer it.
    list->commitEditingStyle(*list->tableView(), TKTableViewCellEditingStyleDelete, TKIndexPath::forRow(0, 0));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->preferredStyle(), TKAlertControllerStyleActionSheet);
    std::vector<std::string> titles;
    for (const auto& action : alert()->actions()) titles.push_back(action->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Cancel", "Delete Workout and Data", "Delete Workout Only"}));
    EXPECT_TRUE(alert()->_tapActionWithTitle("Cancel"));
    // The first alert must be gone before the next one is asked for, or alert() could still return
    // the old one.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return !list->presentedViewController(); }, 5));
    EXPECT_EQ(rows(), 1) << "cancelling deletes nothing";

    list->_deleteAllButtonTapped();
    ASSERT_TRUE(alert());
    // Index 1 follows Cancel, the same place as "Delete Workout and Data" above, now in the
    // plural.
    EXPECT_EQ(alert()->actions()[1]->title(), "Delete Workouts and Data");
}

// A page the store could not read: the list says so once, keeps what it has, and "Try Again"
// asks for the page at once (an empty list cannot be scrolled to its end).
TEST_F(KZDataListViewControllerTest, AFailedPageIsShownAndTryAgainAsksForItAgain)
{
    // Set before the list exists, so its very first page is the one query that fails.
    _QSTestingFailNextQueries("QSSampleQuery", 1, BSError::withDescription("test", 7, "disk on fire"));
    auto provider = kz_listViewControllerDataProviderWithControllerManager(
        dataUnit(KZHeartRateDataUnit), manager, manager->unitController(), false);
    list = std::make_shared<KZDataListViewController>(dataUnit(KZHeartRateDataUnit), manager, provider);
    navigation = std::make_shared<TKNavigationController>(list);
    navigation->view()->setFrame({{0, 0}, {375, 667}});
    list->view()->setFrame({{0, 0}, {375, 667}});
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return alert() != nullptr; }, 10));
    // Clears the failure before the retry, so that "Try Again" reaches the store.
    _QSTestingResetQueryFailures();
    EXPECT_EQ(alert()->title(), "Data Not Loaded");
    EXPECT_NE(alert()->message().find("disk on fire"), std::string::npos) << alert()->message();
    EXPECT_FALSE(list->isLoading());
    EXPECT_EQ(rows(), 0);

    EXPECT_TRUE(alert()->_tapActionWithTitle("Try Again"));
    // All three samples arrive without a scroll, which shows that the button itself asked for the
    // page.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return rows() == 3; }, 10));
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_FALSE(alert()) << "the page came in: nothing more to say";
    // The provider must forget the error as well, not only the list its alert.
    EXPECT_FALSE(provider->pageError());
}
