/*
 * Checks that a predicate picks the same samples whether the store runs it as a query or a filter
 * built from it tests each loaded sample in memory. The main test saves nine sleep samples, loads
 * them back unfiltered, then walks a table of predicates and compares the two sets of UUIDs for
 * each. It lists no expected matches, so what it proves is agreement between the two ways. The
 * other tests cover predicates refused on construction, null filters and the check of a sample's
 * type.
 */
#include "BSTestSupport.h"
#include "QSCategorySample.h"
#include "QSHealthStore.h"
#include "QSMetadata.h"
#include "QSQuery.h"
#include "QSSampleQuery.h"
#include "QSStoreTestSupport.h"
#include "_QSFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// Turns the asynchronous sample query into a return value. The handler writes to locals captured
// by reference, so the function waits for `done` before it returns. Collecting into a set makes
// the comparison independent of the order of the samples, which no sort descriptor fixes here.
std::set<BSUUID> QSStoredMatches(QSHealthStore& store, const QSSampleTypeRef& type, const QSPredicateRef& predicate)
{
    QSTestWaiter waiter;
    bool done = false;
    std::set<BSUUID> found;
    auto query = std::make_shared<QSSampleQuery>(type, predicate, 0, std::vector<QSSortDescriptor>{},
        [&](const auto&, const std::vector<QSSampleRef>& samples, const BSErrorRef& error) {
            EXPECT_FALSE(error);
            waiter.update([&] {
                for (const auto& sample : samples) {
                    found.insert(sample->UUID());
                }
                done = true;
            });
        });
    store.executeQuery(query);
    EXPECT_TRUE(waiter.waitUntil([&] { return done; }));
    return found;
}

} // namespace

// One tree, two meanings that must agree: compiled to SQL in the store and evaluated in memory.
TEST(QSPredicate, StoreAndMemoryAgree)
{
    // Declared before the store so that it outlives it: locals are destroyed in reverse order.
    BSTestHealthProfile profile;
    QSHealthStore store;
    auto sleepType = QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierSleepAnalysis);
    std::vector<QSSampleRef> sleep;
    // Sample i starts at i * 100 and lasts 0, 50, 100 or 150 seconds, so some are instants and
    // others touch a range's edge: sample 1 is [100, 150], sample 3 is [300, 450], sample 4 the
    // instant 400. Samples 0, 3 and 6 carry metadata, with the tags even, odd and even, and they
    // are also the ones with value 0.
    for (int i = 0; i < 9; ++i) {
        BSValue metadata = i % 3 == 0 ? BSValue::dictionary({{QSMetadataKeyWasUserEntered, true}, {"rank", int64_t(i)},
                               {"tag", i % 2 ? "odd" : "even"}})
                                      : BSValue();
        sleep.push_back(QSCategorySample::categorySampleWithType(
            sleepType, i % 3, BSDate(i * 100.0), BSDate(i * 100.0 + (i % 4) * 50.0), metadata));
    }
    std::vector<QSObjectRef> objects(sleep.begin(), sleep.end());
    ASSERT_EQ(QSTestSave(store, objects), nullptr);

    using P = QSPredicateRef;
    // The ranges meet the samples at their edges: "overlap" starts at 150, where sample 1 ends,
    // and leaves it out, taking 2, 3 and 4. In "and/or/not" the value 0 picks 0, 3 and 6, but
    // these have a rank and are dropped again, which leaves 7 and 8 from the start at 700.
    const std::vector<std::pair<const char*, P>> predicates = {
        {"overlap", QSQuery::predicateForSamplesWithStartDate(BSDate(150), BSDate(450), QSQueryOptionNone)},
        {"strict start",
            QSQuery::predicateForSamplesWithStartDate(BSDate(100), BSDate(400), QSQueryOptionStrictStartDate)},
        {"strict end", QSQuery::predicateForSamplesWithStartDate(BSDate(100), BSDate(400), QSQueryOptionStrictEndDate)},
        {"strict both",
            QSQuery::predicateForSamplesWithStartDate(
                BSDate(100), BSDate(400), QSQueryOptionStrictStartDate | QSQueryOptionStrictEndDate)},
        {"open start", QSQuery::predicateForSamplesWithStartDate(std::nullopt, BSDate(300), QSQueryOptionNone)},
        {"open end", QSQuery::predicateForSamplesWithStartDate(BSDate(600), std::nullopt, QSQueryOptionNone)},
        {"value !=", QSQuery::predicateForCategorySamplesWithOperatorType(QSNotEqualToPredicateOperatorType, 2)},
        {"value >=",
            QSQuery::predicateForCategorySamplesWithOperatorType(QSGreaterThanOrEqualToPredicateOperatorType, 1)},
        {"uuids", QSQuery::predicateForObjectsWithUUIDs({sleep[1]->UUID(), sleep[4]->UUID()})},
        {"not uuids",
            QSPredicate::notPredicateWithSubpredicate(QSQuery::predicateForObjectsWithUUIDs({sleep[1]->UUID()}))},
        {"metadata exists", QSQuery::predicateForObjectsWithMetadataKey(QSMetadataKeyWasUserEntered)},
        {"metadata number",
            QSQuery::predicateForObjectsWithMetadataKey(
                "rank", QSGreaterThanPredicateOperatorType, BSValue(int64_t(2)))},
        {"metadata string",
            QSQuery::predicateForObjectsWithMetadataKey("tag", QSEqualToPredicateOperatorType, BSValue("odd"))},
        {"metadata bool",
            QSQuery::predicateForObjectsWithMetadataKey(
                QSMetadataKeyWasUserEntered, QSEqualToPredicateOperatorType, BSValue(true))},
        {"end <",
            QSPredicate::predicateWithKeyPath(
                QSPredicateKeyPathEndDate, QSLessThanPredicateOperatorType, BSValue(BSDate(350)))},
        {"start <=",
            QSPredicate::predicateWithKeyPath(
                QSPredicateKeyPathStartDate, QSLessThanOrEqualToPredicateOperatorType, BSValue(BSDate(300)))},
        {"source", QSQuery::predicateForObjectsFromSource(store._source())},
        {"other source", QSQuery::predicateForObjectsFromSource(QSSource("x", "com.example.none"))},
        {"and/or/not",
            QSPredicate::andPredicateWithSubpredicates(
                {QSPredicate::orPredicateWithSubpredicates({
                     QSQuery::predicateForCategorySamplesWithOperatorType(QSEqualToPredicateOperatorType, 0),
                     QSQuery::predicateForSamplesWithStartDate(BSDate(700), std::nullopt, QSQueryOptionStrictStartDate),
                 }),
                    QSPredicate::notPredicateWithSubpredicate(QSQuery::predicateForObjectsWithMetadataKey("rank"))})},
        {"empty and", QSPredicate::andPredicateWithSubpredicates({})},
        {"empty or", QSPredicate::orPredicateWithSubpredicates({})},
    };
    // Objects as the store hands them out, so source and metadata are those it recorded.
    auto stored = QSStoredMatches(store, sleepType, nullptr);
    // Guards the comparisons below: if the samples did not come back, both sides could be empty
    // and agree without proving anything.
    ASSERT_EQ(stored.size(), sleep.size());
    std::vector<QSSampleRef> loaded;
    {
        QSTestWaiter waiter;
        bool done = false;
        auto query = std::make_shared<QSSampleQuery>(sleepType, nullptr, 0, std::vector<QSSortDescriptor>{},
            [&](const auto&, const std::vector<QSSampleRef>& samples, const auto&) {
                waiter.update([&] {
                    // Copied, since the handler only gets a reference and the samples are needed
                    // after it has returned.
                    loaded = samples;
                    done = true;
                });
            });
        store.executeQuery(query);
        ASSERT_TRUE(waiter.waitUntil([&] { return done; }));
    }
    for (const auto& [name, predicate] : predicates) {
        std::set<BSUUID> inMemory;
        // The filter is built for the same single type that the query is given, so both sides
        // judge the same samples.
        auto filter = qs_filterRepresentationForDataTypes(predicate, {sleepType}, QSAllFilterClasses({sleepType}));
        for (const auto& sample : loaded) {
            if (_QSFilter::filter(filter, *sample)) {
                inMemory.insert(sample->UUID());
            }
        }
        EXPECT_EQ(QSStoredMatches(store, sleepType, predicate), inMemory) << name << ": " << predicate->description();
    }
}

// The factories throw while the predicate is being built, so a bad one does not get as far as a
// query. Each case has one wrong part; here it is the key path, as a date with "less than" is
// accepted for the end date in the test above.
TEST(QSPredicate, RefusesWhatItCannotMean)
{
    EXPECT_THROW((void)QSPredicate::predicateWithKeyPath(
                     "value; DROP TABLE samples", QSLessThanPredicateOperatorType, BSValue(BSDate(0))),
        std::invalid_argument);
    // A known key path and operator, but a string where a date is compared.
    EXPECT_THROW((void)QSPredicate::predicateWithKeyPath(
                     QSPredicateKeyPathEndDate, QSLessThanPredicateOperatorType, BSValue("x")),
        std::invalid_argument);
    EXPECT_THROW(
        (void)QSQuery::predicateForObjectsWithMetadataKey("k", QSEqualToPredicateOperatorType, BSValue::array({1})),
        std::invalid_argument);
    // The cast makes an operator outside the listed ones, which the compiler would not let through
    // otherwise.
    EXPECT_THROW(
        (void)QSQuery::predicateForCategorySamplesWithOperatorType(static_cast<QSPredicateOperatorType>(99), 1),
        std::invalid_argument);
}

// A null filter means no restriction, and a null predicate without types yields just that. Once
// types are given they restrict by themselves: a predicate that is true for everything, limited to
// height, still turns the step count sample away.
TEST(QSPredicate, NullFilterAcceptsEverythingAndTypesAreChecked)
{
    auto sample = QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1, "count", 0, 1);
    EXPECT_TRUE(_QSFilter::filter(nullptr, *sample));
    EXPECT_FALSE(qs_filterRepresentationForDataTypes(nullptr, {}, 0));
    auto heightOnly = qs_filterRepresentationForDataTypes(
        QSPredicate::truePredicate(), {QSObjectType::dataTypeForIdentifier(QSQuantityTypeIdentifierHeight)}, 0);
    EXPECT_FALSE(heightOnly->acceptsDataObject(*sample));
}
