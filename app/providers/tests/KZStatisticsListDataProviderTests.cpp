/*
 * Runs the day-by-day statistics lists against a store and checks the rows they show and what
 * deleting a row removes. Samples are saved through stores that write as a watch or a phone into
 * the same profile; the list is then started, waited for and read, with the newest day at row 0. A
 * row's object is passed back to the provider to get its text. The deletion tests go on to remove
 * a row and read the store again, since a correct list alone would not show that other samples
 * survived. The last two tests need no saved samples.
 */
#include "BSTestRunLoop.h"
#include "KZListTestSupport.h"
#include "KZSampleListStatisticsDataProvider.h"
#include "KZVornikStandHourStatisticsListDataProvider.h"
#include "QSCategorySample.h"
#include "QSQuantitySample.h"
#include "QSSampleQuery.h"

#include <algorithm>

namespace {

// The second argument is the bundle identifier, which the deletion tests compare as literal text,
// so a change here has to be made there too.
const QSSource kWatch("Watch", "com.vornik.watch");
const QSSource kPhone("Phone", "com.vornik.phone");

// A separate store object on the profile's own path: what it saves lands where the list under test
// reads. The source has to be set before anything is saved through it.
std::shared_ptr<QSHealthStore> storeWritingAs(const BSTestHealthProfile& profile, const QSSource& source)
{
    auto store = std::make_shared<QSHealthStore>(profile.path().string());
    store->_setSource(source);
    return store;
}

// One hour long (3600 seconds). Value 0 is an hour stood and counts in the list; value 1 is an
// idle hour and does not.
QSSampleRef standHour(int64_t value, BSDate start)
{
    return QSCategorySample::categorySampleWithType(
        QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierVornikStandHour), value, start, start + 3600);
}

QSSampleRef quantity(const char* identifier, const char* unit, double value, BSDate start)
{
    return QSQuantitySample::quantitySampleWithType(QSObjectType::quantityTypeForIdentifier(identifier),
        QSQuantity::quantityWithUnit(QSUnit::unitFromString(unit), value), start, start + 60);
}

} // namespace

// Adds to the fixture the two steps the deletion tests share: deleting a row the way the screen
// does, and reading back what the store still holds.
class KZListDeletionTest : public KZListStoreTest {
protected:
    // Every sample of a type left in the store, by source bundle identifier.
    std::vector<std::pair<std::string, QSSampleRef>> remaining(const QSSampleTypeRef& type)
    {
        std::vector<std::pair<std::string, QSSampleRef>> result;
        std::atomic<bool> done{false};
        // The null predicate lets samples of both sources through. No sort order is given, so
        // callers must count or test the entries and not rely on their positions.
        auto query = std::make_shared<QSSampleQuery>(type, nullptr, 0, std::vector<QSSortDescriptor>(),
            [&](const std::shared_ptr<QSSampleQuery>&, const std::vector<QSSampleRef>& samples, const BSErrorRef&) {
                for (const auto& sample : samples)
                    result.emplace_back(sample->source() ? sample->source()->bundleIdentifier() : "", sample);
                // Set last: the waiting loop reads result as soon as it sees done, so the samples
                // must already be in place.
                done = true;
            });
        manager->healthStore()->executeQuery(query);
        EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return done.load(); }, 10));
        return result;
    }
    // As the list screen does: the store call, then at once the row's removal.
    void deleteRow(KZDataListViewControllerDataProvider& list, int64_t row, bool* sectionRemoved)
    {
        std::atomic<int> answers{0};
        std::atomic<bool> ok{true};
        // The row is addressed by its index, so this call has to come before
        // didRemoveObjectAtIndex. Afterwards the same index would mean the next older day.
        list.deleteObjectsAtIndexPath(TKIndexPath::forRow(row, 0), std::nullopt, *manager->healthStore(),
            QSDeletionOptionNone, [&](bool success, const BSErrorRef&) {
                // The outcome is recorded before the answer is counted, so once the loop below
                // sees an answer its success is already in ok. A later success cannot hide an
                // earlier failure.
                ok = ok && success;
                ++answers;
            });
        *sectionRemoved = false;
        // Called without waiting for the store, so the list has already dropped the row when the
        // answer arrives.
        list.didRemoveObjectAtIndex(nullptr, static_cast<uint64_t>(row), 0, sectionRemoved);
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return answers.load() > 0; }, 10));
        EXPECT_TRUE(ok.load());
    }
};

TEST_F(KZListDeletionTest, DeletingAStandHourDayRemovesOnlyWhatTheSourcesListShows)
{
    save(*storeWritingAs(profile, kWatch),
        {standHour(0, at(9, 8)), standHour(0, at(9, 9)), standHour(1, at(9, 10)), standHour(0, at(8, 8))});
    save(*storeWritingAs(profile, kPhone), {standHour(0, at(9, 11))});
    auto list = std::make_shared<KZVornikStandHourStatisticsListDataProvider>(dataUnit(75), manager);
    // Set before start so that the first results are already limited to the watch. Without it the
    // phone's hour at 11 would count too and the 9th would read "3 hr", as in the test of all
    // sources below.
    list->setDefaultQueryPredicate(QSQuery::predicateForObjectsFromSource(kWatch));
    start(*list);
    waitForUpdates(1);
    ASSERT_EQ(list->numberOfObjectsForSection(nullptr, 0), 2u);
    // The newest day, 9 March: two stood hours of the watch.
    auto day = std::get<BSDateInterval>(list->objectAtIndex(nullptr, 0, 0));
    EXPECT_EQ(day.startDate, at(9, 0));
    EXPECT_EQ(list->textForObject(nullptr, day), "2 hr") << "the idle hour and the phone's hour do not count";
    EXPECT_EQ(list->textForObject(nullptr, list->objectAtIndex(nullptr, 1, 0)), "1 hr");

    bool sectionRemoved = true;
    deleteRow(*list, 0, &sectionRemoved);
    // One of the two day rows is left, so the section itself must stay.
    EXPECT_FALSE(sectionRemoved);
    EXPECT_EQ(list->numberOfObjectsForSection(nullptr, 0), 1u);
    // The deletion comes back as a live change, and the 8th stays the one row.
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_EQ(list->numberOfObjectsForSection(nullptr, 0), 1u);

    auto left = remaining(dataUnit(75)->sampleType());
    // Five samples were saved and the deletion takes the watch's two stood hours of the 9th, which
    // leaves three.
    ASSERT_EQ(left.size(), 3u);
    auto count = [&](const std::string& bundle, int64_t value) {
        return std::count_if(left.begin(), left.end(), [&](const auto& entry) {
            return entry.first == bundle && std::static_pointer_cast<QSCategorySample>(entry.second)->value() == value;
        });
    };
    EXPECT_EQ(count("com.vornik.phone", 0), 1); // another source's sample of that day stays
    EXPECT_EQ(count("com.vornik.watch", 1), 1); // a sample the list does not count stays
    EXPECT_EQ(count("com.vornik.watch", 0), 1); // the 8th stays
    list->dataListViewControllerShouldStopCollectingData(nullptr);
}

TEST_F(KZListDeletionTest, DeletingAStatisticsDayRemovesOnlyThatDaysSamplesOfTheListsSource)
{
    save(*storeWritingAs(profile, kWatch),
        {quantity(QSQuantityTypeIdentifierStepCount, "count", 100, at(9, 8)),
            quantity(QSQuantityTypeIdentifierStepCount, "count", 50, at(9, 9)),
            quantity(QSQuantityTypeIdentifierStepCount, "count", 70, at(8, 9))});
    save(*storeWritingAs(profile, kPhone), {quantity(QSQuantityTypeIdentifierStepCount, "count", 30, at(9, 10))});
    auto list = std::make_shared<KZQuantityListStatisticsDataProvider>(dataUnit(7), manager);
    // Keeps the phone's 30 steps out of the 9th: the row reads 100 + 50 = 150 and not 180.
    list->setDefaultQueryPredicate(QSQuery::predicateForObjectsFromSource(kWatch));
    start(*list);
    waitForUpdates(1);
    ASSERT_EQ(list->numberOfObjectsForSection(nullptr, 0), 2u);
    auto newest = list->objectAtIndex(nullptr, 0, 0);
    EXPECT_EQ(list->textForObject(nullptr, newest), "150");
    EXPECT_EQ(list->textForObject(nullptr, list->objectAtIndex(nullptr, 1, 0)), "70");

    bool sectionRemoved = true;
    deleteRow(*list, 0, &sectionRemoved);
    EXPECT_FALSE(sectionRemoved);
    auto left = remaining(dataUnit(7)->sampleType());
    // Four samples were saved and two deleted. What remains should be the phone's 30 steps on the
    // 9th and the watch's 70 on the 8th, and the loop accepts an entry for either reason.
    ASSERT_EQ(left.size(), 2u);
    for (const auto& [bundle, sample] : left) {
        EXPECT_TRUE(bundle == "com.vornik.phone" || sample->startDate() < at(9, 0)) << bundle;
    }
    list->dataListViewControllerShouldStopCollectingData(nullptr);
}

// Each day's row counts the hours stood in it, from every source: an idle hour counts nothing.
TEST_F(KZListStoreTest, StandHourDaysCountTheHoursStoodFromEverySource)
{
    save(*storeWritingAs(profile, kWatch),
        {standHour(0, at(9, 8)), standHour(0, at(9, 9)), standHour(1, at(9, 10)), standHour(0, at(8, 8))});
    save(*storeWritingAs(profile, kPhone), {standHour(0, at(9, 11)), standHour(1, at(7, 9))});
    auto list = std::make_shared<KZVornikStandHourStatisticsListDataProvider>(dataUnit(75), manager);
    start(*list);
    waitForUpdates(1);
    // At least two, not exactly two: the 7th holds nothing but an idle hour, and this test leaves
    // open whether such a day gets a row.
    ASSERT_GE(list->numberOfObjectsForSection(nullptr, 0), 2u);
    struct Case {
        int64_t day;
        std::string text;
    };
    // On the 9th the watch gives two stood hours and the phone one, and the watch's idle hour at
    // 10 adds nothing, so 3. Cases stand newest first because their index is also the row number.
    const std::vector<Case> cases{{9, "3 hr"}, {8, "1 hr"}};
    for (size_t row = 0; row < cases.size(); ++row) {
        const auto object = list->objectAtIndex(nullptr, row, 0);
        EXPECT_EQ(std::get<BSDateInterval>(object).startDate, at(cases[row].day, 0)) << row;
        EXPECT_EQ(list->textForObject(nullptr, object), cases[row].text) << row;
    }
    list->dataListViewControllerShouldStopCollectingData(nullptr);
}

TEST_F(KZListStoreTest, DiscreteDaysShowMinimumAndMaximum)
{
    save({quantity(QSQuantityTypeIdentifierHeartRate, "count/min", 58, at(9, 8)),
        quantity(QSQuantityTypeIdentifierHeartRate, "count/min", 121, at(9, 9))});
    auto list = std::make_shared<KZQuantityListStatisticsDataProvider>(dataUnit(6), manager);
    start(*list);
    waitForUpdates(1);
    ASSERT_EQ(list->numberOfObjectsForSection(nullptr, 0), 1u);
    // Heart rates are not added up: 58 and 121 become the ends of a range, not 179.
    EXPECT_EQ(list->textForObject(nullptr, list->objectAtIndex(nullptr, 0, 0)), "58 – 121");
    list->dataListViewControllerShouldStopCollectingData(nullptr);
}

TEST_F(KZListStoreTest, AStatisticsListOfACategoryTypeShowsNothing)
{
    // Pairs the statistics base class with a category sample type. The text override returns
    // nothing and is there to make the class complete.
    class CategoryStatistics final : public KZSampleListStatisticsDataProvider {
    public:
        using KZSampleListStatisticsDataProvider::KZSampleListStatisticsDataProvider;
        std::vector<QSSampleTypeRef> sampleTypes() const override { return {dataUnit()->sampleType()}; }
        std::string textForObject(KZDataListViewController*, const KZDataListObject&) override { return {}; }
    };
    auto list = std::make_shared<CategoryStatistics>(dataUnit(75), manager);
    start(*list);
    // Starting must run no query at all, so there is no update to wait for and the checks follow
    // at once.
    EXPECT_EQ(list->_activeQueryCount(), 0u);
    EXPECT_FALSE(list->data());
    EXPECT_EQ(list->titleForSection(nullptr, 0), std::string());
}

TEST_F(KZListStoreTest, ADaysNestedListIsTheFlatListOfThatDayAndTheParentsPredicate)
{
    auto parent = QSQuery::predicateForObjectsFromSource(kWatch);
    // The day runs from midnight on the 9th to midnight on the 10th, and the parent's predicate is
    // joined to it with And, so a nested list cannot show samples its parent leaves out.
    auto nested = KZNestedListDataProviderForDay(dataUnit(7), manager, at(9, 0), at(10, 0), parent);
    ASSERT_TRUE(std::dynamic_pointer_cast<KZSampleListDataProvider>(nested));
    auto predicate = nested->defaultQueryPredicate();
    ASSERT_TRUE(predicate);
    EXPECT_EQ(predicate->kind(), QSPredicate::KindAnd);
    auto inDay = quantity(QSQuantityTypeIdentifierStepCount, "count", 1, at(9, 5));
    // These samples are never saved, so the source has to be set by hand for the predicate to have
    // something to test. The second sample fails only on source and the third only on day, which
    // checks each half of the And by itself.
    inDay->_setSource(kWatch);
    auto otherSource = quantity(QSQuantityTypeIdentifierStepCount, "count", 1, at(9, 5));
    otherSource->_setSource(kPhone);
    auto otherDay = quantity(QSQuantityTypeIdentifierStepCount, "count", 1, at(8, 5));
    otherDay->_setSource(kWatch);
    EXPECT_TRUE(predicate->evaluateWithObject(*inDay));
    EXPECT_FALSE(predicate->evaluateWithObject(*otherSource));
    EXPECT_FALSE(predicate->evaluateWithObject(*otherDay));
}
