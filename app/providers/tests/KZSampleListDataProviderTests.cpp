/*
 * Exercises sample lists that load a page of 200 at a time and then follow live changes in the
 * store. A test starts the provider, waits for its update handler to be counted, scrolls to ask
 * for the next page and compares the samples held with those saved. The data is laid out so that a
 * page ends among samples with equal end dates, where a date alone cannot say which ones are
 * already held. A second store on the same profile supplies outside additions and deletions. A
 * list must stop collecting before the fixture goes away, because its handler writes to the
 * fixture.
 */
#include "KZSampleListDataProvider.h"

#include "BSTestRunLoop.h"
#include "KZCategoryListDataProvider.h"
#include "KZListTestSupport.h"
#include "KZQuantityListDataProvider.h"
#include "KZVornikStandHourStatisticsListDataProvider.h"
#include "QSCategorySample.h"
#include "QSError.h"
#include "QSQuantitySample.h"

#include <set>
#include <unordered_set>

namespace {

QSSampleRef heartRate(double bpm, BSDate start, BSDate end)
{
    return QSQuantitySample::quantitySampleWithType(
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate),
        QSQuantity::quantityWithUnit(QSUnit::unitFromString("count/min"), bpm), start, end);
}

QSSampleRef standHour(int64_t value, BSDate start)
{
    return QSCategorySample::categorySampleWithType(
        QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierVornikStandHour), value, start, start + 3600);
}

// Keeps the list's order and any duplicates, so a caller can compare the count as well as the set.
std::vector<BSUUID> heldUUIDs(const KZSampleListDataProvider& provider)
{
    std::vector<BSUUID> uuids;
    for (const auto& sample : provider.samples().allSamples()) uuids.push_back(sample->UUID());
    return uuids;
}

} // namespace

class KZSampleListPagingTest : public KZListStoreTest {
protected:
    // 2,500 heart-rate samples a minute apart, the 200th to 204th newest sharing one end date,
    // so the first page boundary falls among them.
    void SetUp() override
    {
        KZListStoreTest::SetUp();
        std::vector<QSObjectRef> objects;
        const BSDate newest = at(9, 12);
        for (int i = 0; i < 2500; ++i) {
            // Indexes 198 to 202 get the same start and end. A page of 200 stops after index 199,
            // so two of the five are on the first page and three are left for the next.
            const BSDate end = (i >= 198 && i <= 202) ? newest - 198 * 60.0 : newest - i * 60.0;
            auto sample = heartRate(60 + i % 40, end - 30, end);
            // Samples are matched by UUID later, since the five at the boundary share their dates.
            saved.insert(sample->UUID());
            objects.push_back(sample);
        }
        save(*manager->healthStore(), objects);
        provider = std::make_shared<KZQuantityListDataProvider>(dataUnit(6), manager);
    }
    void TearDown() override
    {
        // Stops the list while the fixture still exists; the pointer is null if SetUp did not get
        // as far as making it.
        if (provider) provider->dataListViewControllerShouldStopCollectingData(nullptr);
        provider.reset();
        KZListStoreTest::TearDown();
    }
    // Asks for one page at a time and waits for its update before asking again. The guard ends the
    // loop if paging never finishes; from 400 held samples, the remaining 2100 need 11 pages.
    void pageUntilDone(KZSampleListDataProvider& list)
    {
        const auto type = list.sampleTypes().front();
        for (int guard = 0; guard < 100 && list._requiresPagingForType(type); ++guard) {
            const int before = updates;
            list.dataListViewControllerIsNearEndOfScreen(nullptr);
            waitForUpdates(before + 1);
        }
    }

    std::unordered_set<BSUUID> saved;
    std::shared_ptr<KZQuantityListDataProvider> provider;
};

TEST_F(KZSampleListPagingTest, PagesThroughEverySampleOnceNewestFirstDespiteAFaultBetweenPages)
{
    start(*provider);
    waitForUpdates(1);
    ASSERT_EQ(provider->samples().count(), 200u);

    // The next page fails: what is held stays, the error is reported, paging goes on.
    _QSTestingFailNextQueries(
        "QSSampleQuery", 1, BSError::withDescription(QSErrorDomain, QSErrorCodeDatabaseInaccessible, "busy"));
    // The injected error hits this one query. The update handler is still called for a failed
    // page, which is what the wait below relies on.
    provider->dataListViewControllerIsNearEndOfScreen(nullptr);
    waitForUpdates(2);
    EXPECT_EQ(provider->samples().count(), 200u);
    EXPECT_TRUE(provider->pageError());
    EXPECT_TRUE(provider->_requiresPagingForType(provider->sampleTypes().front()));

    // The next scroll asks for that page again.
    provider->dataListViewControllerIsNearEndOfScreen(nullptr);
    waitForUpdates(3);
    EXPECT_EQ(provider->samples().count(), 400u);
    // A page that succeeds clears the error left by the one before.
    EXPECT_FALSE(provider->pageError());

    pageUntilDone(*provider);
    auto uuids = heldUUIDs(*provider);
    // Both checks are needed: the set finds missing samples but hides duplicates, which only the
    // count reveals.
    EXPECT_EQ(uuids.size(), saved.size());
    EXPECT_EQ(std::unordered_set<BSUUID>(uuids.begin(), uuids.end()), saved);
    const auto& all = provider->samples().allSamples();
    // Equal neighbours are allowed because of the five samples with one end date.
    for (size_t i = 1; i < all.size(); ++i) ASSERT_GE(all[i - 1]->endDate(), all[i]->endDate());
}

TEST_F(KZSampleListPagingTest, AFailedFirstPageIsAskedForAgainAtTheNextScroll)
{
    _QSTestingFailNextQueries(
        "QSSampleQuery", 1, BSError::withDescription(QSErrorDomain, QSErrorCodeDatabaseInaccessible, "busy"));
    // The failure was set up before the start, so it meets the very first query and the list has
    // nothing to fall back on.
    start(*provider);
    waitForUpdates(1);
    EXPECT_EQ(provider->samples().count(), 0u);
    EXPECT_TRUE(provider->pageError());
    provider->dataListViewControllerIsNearEndOfScreen(nullptr);
    waitForUpdates(2);
    EXPECT_EQ(provider->samples().count(), 200u);
}

TEST_F(KZSampleListPagingTest, MergesAdditionsAndDeletionsOfAnotherStore)
{
    start(*provider);
    waitForUpdates(1);
    // Opened on the same profile path, so its writes reach the list from outside the manager's own
    // store.
    auto other = std::make_shared<QSHealthStore>(profile.path().string());
    auto added = heartRate(99, at(10, 14), at(10, 14, 1));
    save(*other, {added});
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return provider->samples().count() == 201; }, 10));
    EXPECT_EQ(provider->samples().sampleAtIndex(0)->UUID(), added->UUID());

    // The added sample took index 0, so this is the newest of the first page. Deleting it brings
    // the count from 201 back to 200, with no older sample moving up.
    auto newest = provider->samples().sampleAtIndex(1);
    // Atomic because the completion may run on another thread than the polling.
    std::atomic<bool> deleted{false};
    other->deleteObject(newest, QSDeletionOptionNone, [&](bool, const BSErrorRef&) { deleted = true; });
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return deleted.load() && provider->samples().count() == 200; }, 10));
    for (const auto& sample : provider->samples().allSamples()) EXPECT_NE(sample->UUID(), newest->UUID());
}

TEST_F(KZListStoreTest, LiveAdditionsPassTheTypesOwnPredicateAndTheDefaultOne)
{
    auto list = std::make_shared<KZVornikStandHourStatisticsListDataProvider>(dataUnit(75), manager);
    list->setDefaultQueryPredicate(QSQuery::predicateForSamplesWithStartDate(at(9, 0), at(10, 0), QSQueryOptionNone));
    start(*list);
    // The first, empty result has to be in before anything is saved, so that the samples below
    // arrive as live additions and not with the first page.
    waitForUpdates(1);
    auto other = std::make_shared<QSHealthStore>(profile.path().string());
    // Value 1 (not stood) fails the list's own predicate; the 10th fails the default predicate.
    save(*other, {standHour(1, at(9, 8)), standHour(0, at(10, 8))});
    auto shown = standHour(0, at(9, 9));
    save(*other, {shown});
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return list->samples().count() >= 1; }, 10));
    // The earlier saves reached the store first: what they brought is on the main queue by now.
    ASSERT_TRUE(BSTestDrainMainQueue());
    // An exact count after draining: had one of the two rejected samples been let in, it would be
    // in the list by now.
    ASSERT_EQ(list->samples().count(), 1u);
    EXPECT_EQ(list->samples().sampleAtIndex(0)->UUID(), shown->UUID());
    list->dataListViewControllerShouldStopCollectingData(nullptr);
}

TEST_F(KZListStoreTest, StandHourPagesExcludeTheBoundarySamplesByUUID)
{
    // 250 stand hours; the 200 newest end at or after the boundary, several at the same end.
    std::vector<QSObjectRef> objects;
    // Indexes 0 to 54 share the first hour and the other 195 have an hour each. The newest 200 are
    // therefore those 195 and 5 of the 55 that end at 01:00.
    for (int i = 0; i < 250; ++i) objects.push_back(standHour(0, at(1, 0) + (i < 55 ? 0 : (i - 54) * 3600.0)));
    save(objects);
    auto list = std::make_shared<KZVornikStandHourStatisticsListDataProvider>(dataUnit(75), manager);
    start(*list);
    waitForUpdates(1);
    ASSERT_EQ(list->samples().count(), 200u);
    // Held earliest start first, yet the samples at the page's last end date are found.
    const BSDate boundary = at(1, 0) + 3600.0;
    // Five held samples end exactly at the boundary. The next query must leave out these UUIDs and
    // still return the other 50 with the same end date.
    EXPECT_EQ(list->_UUIDsForSamplesWithEndDate(boundary).size(), 5u);
    list->dataListViewControllerIsNearEndOfScreen(nullptr);
    waitForUpdates(2);
    // 200 + 50: a repeated boundary sample would raise the count, and skipping the whole end date
    // would leave it at 200.
    EXPECT_EQ(list->samples().count(), 250u);
    EXPECT_FALSE(list->_requiresPagingForType(list->sampleTypes().front()));
    list->dataListViewControllerShouldStopCollectingData(nullptr);
}

TEST_F(KZListStoreTest, AProviderWithoutTypesNeverQueriesAndHasAnEmptyTitle)
{
    // Overrides just the text method and names no sample types, so there is nothing to query.
    class Empty final : public KZSampleListDataProvider {
    public:
        using KZSampleListDataProvider::KZSampleListDataProvider;
        std::string textForObject(KZDataListViewController*, const KZDataListObject&) override { return {}; }
    };
    auto list = std::make_shared<Empty>(dataUnit(6), manager);
    start(*list);
    ASSERT_TRUE(BSTestDrainMainQueue());
    // Checked after draining the main queue, so an update already queued there would have been
    // counted.
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(list->titleForSection(nullptr, 0), std::string());
    // Starts as true so that the check below proves the call wrote false, even with no sample to
    // remove.
    bool sectionRemoved = true;
    list->didRemoveObjectAtIndex(nullptr, 0, 0, &sectionRemoved);
    EXPECT_FALSE(sectionRemoved);
}
