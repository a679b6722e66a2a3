/*
 * Exercises health stores against a test profile: samples are saved, then queries and deletions
 * run and their answers are compared with what was stored. The store answers through callbacks, so
 * each wait pairs a QSTestWaiter with local variables: the callback changes them inside update,
 * and the test thread blocks in waitUntil until they show an answer. The helpers at the top wrap
 * that pattern for plain success, samples and sources. Several tests open more stores under other
 * sources and expect them to share the same data. Two further tests cover a sorted sample array
 * and a completion counter without a store.
 */
#include "BSTestSupport.h"
#include "DQQueue.h"
#include "JMDatabaseConnection.h"
#include "JMStatement.h"
#include "QSCategorySample.h"
#include "QSCorrelation.h"
#include "QSCorrelationQuery.h"
#include "QSError.h"
#include "QSHealthStore.h"
#include "QSLocationSeriesQuery.h"
#include "QSSampleQuery.h"
#include "QSSortedSampleArray.h"
#include "QSSourceQuery.h"
#include "QSStoreTestSupport.h"
#include "QSWorkout.h"
#include "_QSDateRangeQuery.h"
#include "_QSSampleTypeQuery.h"
#include "_QSTaskCompletionCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Runs one asynchronous call that reports success or an error, and blocks until it has reported.
// The caller's lambda gets the completion and passes it on to the store. The function returns void
// because a fatal gtest assertion needs that, and such a failure leaves only this helper, not the
// calling test.
template <class Completion> void QSTestCall(Completion&& start)
{
    QSTestWaiter waiter;
    bool done = false;
    start([&](bool ok, const BSErrorRef& error) {
        // A failure may come without an error object, so the message is guarded against a null
        // one.
        EXPECT_TRUE(ok) << (error ? error->description() : "");
        waiter.update([&] { done = true; });
    });
    ASSERT_TRUE(waiter.waitUntil([&] { return done; }));
}

// Fetches the stored samples of one type, whichever source wrote them, with no predicate and no
// sort descriptors. Tests use it to count rows or inspect the single one left, so they must not
// rely on the order. The concurrency test expects all 800 of its samples from one call, so the
// arguments here must not limit the result.
std::vector<QSSampleRef> QSAllSamples(QSHealthStore& store, const char* identifier)
{
    QSTestWaiter waiter;
    bool done = false;
    std::vector<QSSampleRef> found;
    auto type = std::dynamic_pointer_cast<const QSSampleType>(QSObjectType::dataTypeForIdentifier(identifier));
    store.executeQuery(std::make_shared<QSSampleQuery>(type, nullptr, 0, std::vector<QSSortDescriptor>{},
        [&](const auto&, const std::vector<QSSampleRef>& samples, const auto&) {
            waiter.update([&] {
                found = samples;
                done = true;
            });
        }));
    // A non-fatal check, since a function that returns a value cannot use ASSERT. After a timeout
    // the caller gets whatever is in the vector, normally an empty one.
    EXPECT_TRUE(waiter.waitUntil([&] { return done; }));
    return found;
}

// Builds an unsaved correlation with one systolic and one diastolic member, all three starting and
// ending at the same moment. Saving it stores the members as samples of their own types too, which
// is why the tests can count systolic and diastolic samples separately.
std::shared_ptr<QSCorrelation> QSTestBloodPressure(double systolic, double diastolic, double at)
{
    return QSCorrelation::correlationWithType(
        QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure), BSDate(at), BSDate(at),
        {QSTestQuantitySample(QSQuantityTypeIdentifierBloodPressureSystolic, systolic, "mmHg", at, at),
            QSTestQuantitySample(QSQuantityTypeIdentifierBloodPressureDiastolic, diastolic, "mmHg", at, at)});
}

// One answer of sources, as their bundle identifiers in order.
using QSSourcesAnswer = std::function<void(const std::vector<QSSource>&)>;
// Turns an asynchronous answer of sources into a sorted list of bundle identifiers. Sorting lets
// callers compare with a fixed list, but it also discards the order the store delivered, so even
// the ordered-sources tests check only which sources are present.
std::vector<std::string> QSAwaitSources(const std::function<void(QSSourcesAnswer)>& ask)
{
    QSTestWaiter waiter;
    // Optional, so that an empty answer still ends the wait: has_value tells "answered with no
    // sources" from "not answered yet".
    std::optional<std::vector<std::string>> names;
    ask([&](const std::vector<QSSource>& found) {
        std::vector<std::string> bundles;
        for (const auto& source : found) bundles.push_back(source.bundleIdentifier());
        std::sort(bundles.begin(), bundles.end());
        waiter.update([&] { names = bundles; });
    });
    EXPECT_TRUE(waiter.waitUntil([&] { return names.has_value(); }));
    return names.value_or(std::vector<std::string>{});
}

// Asks through a QSSourceQuery which sources wrote a type. A null predicate leaves the rows
// unfiltered; passing one lets a test compare the filtered route with the unfiltered one.
std::vector<std::string> QSSourcesOf(
    QSHealthStore& store, const char* identifier, const QSPredicateRef& predicate = nullptr)
{
    return QSAwaitSources([&](QSSourcesAnswer answer) {
        store.executeQuery(std::make_shared<QSSourceQuery>(QSTestType(identifier), predicate,
            [answer](const auto&, const std::vector<QSSource>& found, const auto&) { answer(found); }));
    });
}

// The data sources screen's list: ordered sources, then the type's writers.
std::vector<std::string> QSOrderedSourcesOf(QSHealthStore& store, const char* identifier)
{
    return QSAwaitSources([&](QSSourcesAnswer answer) {
        // The error is dropped here, so a failed call shows up only as a list that differs from
        // the expected one.
        store.orderedSourcesForObjectType(
            QSTestType(identifier), [answer](const std::vector<QSSource>& found, const BSErrorRef&) { answer(found); });
    });
}

} // namespace

// Gives each test a new profile and a store on it. The order of the members matters: the profile
// is constructed before the store and destroyed after it.
class QSStoreQueriesTest : public ::testing::Test {
protected:
    BSTestHealthProfile profile;
    QSHealthStore store;
};

// Covers three ways to delete a correlation, counting on the members left by the first step. Each
// later step must bring the member counts back to 1, so the steps cannot be reordered or run alone
// without changing the expected numbers.
TEST_F(QSStoreQueriesTest, DeletingACorrelationWithItsMembersInOneCall)
{
    auto reading = QSTestBloodPressure(120, 80, 10);
    ASSERT_EQ(QSTestSave(store, {reading}), nullptr);
    QSTestCall([&](auto done) { store.deleteObject(reading, QSDeletionOptionNone, done); });
    EXPECT_TRUE(QSAllSamples(store, QSCorrelationTypeIdentifierBloodPressure).empty());
    EXPECT_EQ(
        QSAllSamples(store, QSQuantityTypeIdentifierBloodPressureSystolic).size(), 1u); // members stay without option 1

    // Passes the members and the correlation together in one list. The systolic count goes from 1
    // to 2 with the save and must be back at 1, the 120 reading from the first step.
    auto second = QSTestBloodPressure(130, 85, 20);
    ASSERT_EQ(QSTestSave(store, {second}), nullptr);
    std::vector<QSObjectRef> all(second->objects().begin(), second->objects().end());
    all.push_back(second);
    QSTestCall([&](auto done) { store._deleteObjects(all, QSDeletionOptionNone, done); });
    EXPECT_EQ(QSAllSamples(store, QSQuantityTypeIdentifierBloodPressureSystolic).size(), 1u);

    auto third = QSTestBloodPressure(140, 90, 30);
    ASSERT_EQ(QSTestSave(store, {third}), nullptr);
    // Only the correlation is named, and the option takes its members along. The one diastolic
    // sample left is the 80 from the first step; the 90 saved here must be gone.
    QSTestCall([&](auto done) { store.deleteObject(third, QSDeletionOptionDeleteAssociatedObjects, done); });
    EXPECT_EQ(QSAllSamples(store, QSQuantityTypeIdentifierBloodPressureDiastolic).size(), 1u);
}

// The sample is built but never saved, so the delete has to fail with the not-found code instead
// of succeeding with nothing done. It waits by hand because QSTestCall expects success.
TEST_F(QSStoreQueriesTest, DeletingWhatIsNotStoredIsAnError)
{
    QSTestWaiter waiter;
    BSErrorRef result;
    bool done = false;
    store.deleteObject(QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1, "count", 0, 1), 0,
        [&](bool ok, const BSErrorRef& error) {
            EXPECT_FALSE(ok);
            waiter.update([&] {
                result = error;
                done = true;
            });
        });
    ASSERT_TRUE(waiter.waitUntil([&] { return done; }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code(), QSErrorCodeNotFound);
}

// Deletes by date range, then by type and source, then a whole source, each step starting from the
// rows the one before left behind.
TEST_F(QSStoreQueriesTest, DeleteByPredicateCountsAndBySourceKeepsOthers)
{
    QSHealthStore otherApp;
    otherApp._setSource(QSSource("Other", "com.example.other"));
    ASSERT_EQ(QSTestSave(store,
                  {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1, "count", 0, 10),
                      QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 2, "count", 100, 110)}),
        nullptr);
    ASSERT_EQ(
        QSTestSave(otherApp, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 3, "count", 0, 10)}), nullptr);

    QSTestWaiter waiter;
    uint64_t deletedCount = 0;
    bool done = false;
    // The range 0 to 50 matches the samples starting at 0 from both sources and misses the one
    // starting at 100, so the count is 2. Deleting by predicate is therefore not limited to the
    // calling store's own samples.
    store.deleteObjectsOfType(QSObjectType::dataTypeForIdentifier(QSQuantityTypeIdentifierStepCount),
        QSQuery::predicateForSamplesWithStartDate(BSDate(0), BSDate(50), QSQueryOptionStrictStartDate), 0,
        [&](bool ok, uint64_t count, const BSErrorRef&) {
            EXPECT_TRUE(ok);
            waiter.update([&] {
                deletedCount = count;
                done = true;
            });
        });
    ASSERT_TRUE(waiter.waitUntil([&] { return done; }));
    EXPECT_EQ(deletedCount, 2u);
    // Adds a second sample of the store's own, so that together with the one at 100 two must
    // survive the next deletion, which names the other source.
    ASSERT_EQ(QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 4, "count", 0, 10)}), nullptr);

    QSTestCall([&](auto finished) {
        store.deleteAllSamplesWithTypes(
            {QSTestType(QSQuantityTypeIdentifierStepCount)}, "com.example.other", 0, finished);
    });
    auto left = QSAllSamples(store, QSQuantityTypeIdentifierStepCount);
    ASSERT_EQ(left.size(), 2u);
    for (const auto& sample : left) {
        EXPECT_EQ(sample->source()->bundleIdentifier(), store._source().bundleIdentifier());
    }

    // Deleting the source must take its samples with it: both remaining step counts belong to this
    // source, so none may be left.
    QSTestCall(
        [&](auto finished) { store.deleteSourceWithBundleIdentifier(store._source().bundleIdentifier(), finished); });
    EXPECT_TRUE(QSAllSamples(store, QSQuantityTypeIdentifierStepCount).empty());
}

// Only the other app stores a height, while both apps store steps. The source query must therefore
// name one source, and the type query, filtered to the other app, must give exactly its two types.
TEST_F(QSStoreQueriesTest, SourceAndSampleTypeQueries)
{
    QSHealthStore otherApp;
    otherApp._setSource(QSSource("Other", "com.example.other"));
    ASSERT_EQ(QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1, "count", 0, 10)}), nullptr);
    ASSERT_EQ(QSTestSave(otherApp,
                  {QSTestQuantitySample(QSQuantityTypeIdentifierHeight, 1.7, "m", 0, 0),
                      QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1, "count", 0, 10)}),
        nullptr);
    QSTestWaiter waiter;
    std::vector<QSSource> sources;
    std::vector<QSSampleTypeRef> types;
    // Both queries run at once and share one waiter, so the count of answers, not a single flag,
    // decides when both results can be read.
    int answers = 0;
    store.executeQuery(std::make_shared<QSSourceQuery>(QSTestType(QSQuantityTypeIdentifierHeight), nullptr,
        [&](const auto&, const std::vector<QSSource>& found, const auto&) {
            waiter.update([&] {
                sources = found;
                ++answers;
            });
        }));
    store.executeQuery(std::make_shared<_QSSampleTypeQuery>(QSQuery::predicateForObjectsFromSource(otherApp._source()),
        [&](const auto&, const std::vector<QSSampleTypeRef>& found, const auto&) {
            waiter.update([&] {
                types = found;
                ++answers;
            });
        }));
    ASSERT_TRUE(waiter.waitUntil([&] { return answers == 2; }));
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].bundleIdentifier(), "com.example.other");
    ASSERT_EQ(types.size(), 2u);
    // Checked by position without sorting, so the test also fixes the order of the answer: height
    // before step count, the order in which they were saved.
    EXPECT_EQ(types[0]->identifier(), QSQuantityTypeIdentifierHeight);
    EXPECT_EQ(types[1]->identifier(), QSQuantityTypeIdentifierStepCount);
}

// A source's types and a type's sources, which the quantity types answer from their summaries:
// the same as the rows say, for a source without a type others stored, for correlations' members
// and categories, and after a source's samples of a type are deleted.
TEST_F(QSStoreQueriesTest, SourcesAndTypesFollowTheRowsThroughDeletions)
{
    QSHealthStore watch;
    watch._setSource(QSSource("Watch", "com.example.watch"));
    auto sleep = QSCategorySample::categorySampleWithType(
        QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierSleepAnalysis),
        QSCategoryValueSleepAnalysisAsleep, BSDate(0), BSDate(3600));
    ASSERT_EQ(QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1, "count", 0, 10), sleep}),
        nullptr);
    const auto pulse = QSTestQuantitySample(QSQuantityTypeIdentifierHeartRate, 60, "count/min", 7200, 7200);
    const auto steps = QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 2, "count", 5000, 5010);
    // One save gives the watch five types: heart rate, steps, the blood pressure correlation and
    // its two members. Steps are the only type it shares with the default source.
    ASSERT_EQ(QSTestSave(watch, {pulse, steps, QSTestBloodPressure(120, 80, 9000)}), nullptr);
    // Reads a source's types through the store fixture, whichever store wrote them. Identifiers
    // are sorted here and in the expected lists, so the comparison does not depend on the query's
    // order.
    auto typesOf = [&](const QSSource& source) {
        QSTestWaiter waiter;
        std::optional<std::vector<std::string>> names;
        store.executeQuery(std::make_shared<_QSSampleTypeQuery>(QSQuery::predicateForObjectsFromSource(source),
            [&](const auto&, const std::vector<QSSampleTypeRef>& found, const auto&) {
                std::vector<std::string> identifiers;
                for (const auto& type : found) identifiers.push_back(type->identifier());
                std::sort(identifiers.begin(), identifiers.end());
                waiter.update([&] { names = identifiers; });
            }));
        EXPECT_TRUE(waiter.waitUntil([&] { return names.has_value(); }));
        return names.value_or(std::vector<std::string>{});
    };
    auto sourcesOf = [&](const char* identifier) { return QSSourcesOf(store, identifier); };
    auto orderedSourcesOf = [&](const char* identifier) { return QSOrderedSourcesOf(store, identifier); };
    using Names = std::vector<std::string>;
    auto sorted = [](Names names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(
        typesOf(store._source()), sorted({QSQuantityTypeIdentifierStepCount, QSCategoryTypeIdentifierSleepAnalysis}));
    Names watchStored = {QSQuantityTypeIdentifierHeartRate, QSQuantityTypeIdentifierStepCount,
        QSQuantityTypeIdentifierBloodPressureSystolic};
    watchStored.push_back(QSQuantityTypeIdentifierBloodPressureDiastolic);
    watchStored.push_back(QSCorrelationTypeIdentifierBloodPressure);
    EXPECT_EQ(typesOf(watch._source()), sorted(watchStored));
    // A source that never stored anything must still produce an answer, an empty one, or the wait
    // in typesOf would fail.
    EXPECT_EQ(typesOf(QSSource("Nobody", "com.example.nobody")), Names{});
    EXPECT_EQ(sourcesOf(QSQuantityTypeIdentifierStepCount).size(), 2u);
    EXPECT_EQ(sourcesOf(QSQuantityTypeIdentifierHeartRate), Names{"com.example.watch"});
    EXPECT_EQ(sourcesOf(QSQuantityTypeIdentifierBloodPressureSystolic), Names{"com.example.watch"});
    EXPECT_EQ(orderedSourcesOf(QSQuantityTypeIdentifierStepCount).size(), 2u);
    EXPECT_EQ(orderedSourcesOf(QSQuantityTypeIdentifierHeartRate), Names{"com.example.watch"});

    // Removes the watch's steps only. The type then has the default source as its sole writer by
    // both routes, and the watch's types drop from five to four.
    QSTestCall([&](auto finished) {
        store.deleteAllSamplesWithTypes(
            {QSTestType(QSQuantityTypeIdentifierStepCount)}, "com.example.watch", 0, finished);
    });
    EXPECT_EQ(sourcesOf(QSQuantityTypeIdentifierStepCount), Names{store._source().bundleIdentifier()});
    EXPECT_EQ(orderedSourcesOf(QSQuantityTypeIdentifierStepCount), Names{store._source().bundleIdentifier()});
    const Names watchTypes = typesOf(watch._source());
    EXPECT_EQ(std::count(watchTypes.begin(), watchTypes.end(), QSQuantityTypeIdentifierStepCount), 0);
    EXPECT_EQ(watchTypes.size(), 4u);
}

// A quantity type's writers come from an index of its hour rows by source, which a profile
// written before it gets when it is opened: the sources the rows name, with a source's many hours
// around the others' few, and after a source's samples of the type are deleted.
TEST(QSStoreWritersTest, AQuantityTypesWritersAreTheSourcesOfItsRows)
{
    BSTestHealthProfile profile;
    const char* heart = QSQuantityTypeIdentifierHeartRate;
    using Names = std::vector<std::string>;
    const auto database = (profile.path() / "rirerizb_secure.sqlite").string();
    {
        // The stores live in this inner block so that they are destroyed before the database file
        // is opened directly below. They are given the profile's path explicitly, and the store
        // opened later uses the same one.
        QSHealthStore older(profile.path().string());
        ASSERT_EQ(
            QSTestSave(older, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1, "count", 0, 10)}), nullptr);
        // a: a reading every hour for 200 hours; b and c: a few among them and after them.
        const struct {
            const char* bundle;
            // An empty list stands for the hourly series. The other values are seconds: 100 * 3600
            // + 60 is a minute into hour 100 and 199 * 3600 + 1800 is half past hour 199, both in
            // hours where a also has a reading, while 250 * 3600 lies in an hour of its own after
            // a's last one.
            std::vector<double> starts;
        } writers[] = {
            {"com.example.a", {}},
            {"com.example.b", {100 * 3600 + 60}},
            {"com.example.c", {199 * 3600 + 1800, 250 * 3600}},
        };
        for (const auto& writer : writers) {
            QSHealthStore app(profile.path().string());
            app._setSource(QSSource(writer.bundle, writer.bundle));
            std::vector<QSObjectRef> readings;
            // Runs only for the writer with no explicit starts, making readings at 0, 3600 and so
            // on up to 199 * 3600. The values cycle from 60 to 89; hour 199 gets 79.
            for (int hour = 0; writer.starts.empty() && hour < 200; ++hour) {
                readings.push_back(QSTestQuantitySample(heart, 60 + hour % 30, "count/min", hour * 3600, hour * 3600));
            }
            for (double start : writer.starts) {
                readings.push_back(QSTestQuantitySample(heart, 70, "count/min", start, start));
            }
            ASSERT_EQ(QSTestSave(app, readings), nullptr);
        }
    }
    {
        BSErrorRef error;
        auto connection = JMDatabaseConnection::open(database, JMDatabaseConnection::OpenReadWrite, &error);
        ASSERT_TRUE(connection);
        // Takes the index away and sets the stored version along with it, so that the next open
        // meets a profile written before the index existed. The description is read only if the
        // assertion fails, so a null error does no harm on success.
        ASSERT_TRUE(
            connection->executeSQL("DROP INDEX sample_summaries_hour_sources; PRAGMA user_version = 10206;", &error))
            << error->description();
    }
    // Opening the store has to bring the index back, which the next block checks. It must come
    // after the direct change and before any of the queries below.
    QSHealthStore store(profile.path().string());
    {
        BSErrorRef error;
        // Looks in the schema through a separate read-only connection, because the queries'
        // answers alone would not show whether the index exists.
        auto connection = JMDatabaseConnection::open(database, JMDatabaseConnection::OpenReadOnly, &error);
        ASSERT_TRUE(connection);
        auto index = connection->prepare(
            "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'sample_summaries_hour_sources';",
            &error);
        ASSERT_TRUE(index && index->step(&error));
        EXPECT_EQ(index->columnInt64(0), 1);
    }
    // With a predicate the summaries do not answer, the rows' answer.
    const auto always = QSQuery::predicateForSamplesWithStartDate(BSDate(-1e9), BSDate(1e10), QSQueryOptionNone);
    // The range from -1e9 to 1e10 covers all the readings, which lie between 0 and 900000, so it
    // filters nothing and must give the same writers as no predicate. The rows below build on one
    // another: each deletes one more source, and its list names those still left, in sorted order
    // because QSAwaitSources sorts.
    const struct {
        const char* deleted; // the source whose readings are deleted first, if any
        Names writers;
    } steps[] = {
        {nullptr, {"com.example.a", "com.example.b", "com.example.c"}},
        {"com.example.c", {"com.example.a", "com.example.b"}},
        {"com.example.a", {"com.example.b"}},
        {"com.example.b", {}},
    };
    for (const auto& step : steps) {
        if (step.deleted) {
            QSTestCall([&](auto finished) {
                store.deleteAllSamplesWithTypes({QSTestType(heart)}, step.deleted, 0, finished);
            });
        }
        // The first row has a null source, and a std::string must not be built from a null
        // pointer, so it gets a word of its own for the failure message.
        const std::string after = step.deleted ? step.deleted : "nothing";
        EXPECT_EQ(QSSourcesOf(store, heart), step.writers) << "deleted " << after;
        EXPECT_EQ(QSSourcesOf(store, heart, always), step.writers) << "deleted " << after;
        EXPECT_EQ(QSOrderedSourcesOf(store, heart), step.writers) << "deleted " << after;
    }
    // The deletions were all limited to heart rate, so the step count saved at the start must
    // still have its writer.
    EXPECT_EQ(QSSourcesOf(store, QSQuantityTypeIdentifierStepCount), Names{store._source().bundleIdentifier()});
}

// A predicate on a member type decides which correlations come back. Of the values 120, 80, 150
// and 95 only the systolic 150 exceeds 140, so exactly the reading at 100 must match, and type
// code 16 has to be the systolic type for that.
TEST_F(QSStoreQueriesTest, CorrelationQueryFiltersByMemberPredicates)
{
    ASSERT_EQ(QSTestSave(store, {QSTestBloodPressure(120, 80, 0), QSTestBloodPressure(150, 95, 100)}), nullptr);
    QSTestWaiter waiter;
    std::vector<std::shared_ptr<QSCorrelation>> found;
    bool done = false;
    QSCorrelationQuery::SamplePredicates members = {{QSSampleType::sampleTypeWithCode(16),
        QSQuery::predicateForQuantitySamplesWithOperatorType(
            QSGreaterThanPredicateOperatorType, QSQuantity(QSUnit::unitFromString("mmHg"), 140))}};
    store.executeQuery(std::make_shared<QSCorrelationQuery>(
        QSObjectType::correlationTypeForIdentifier(QSCorrelationTypeIdentifierBloodPressure), nullptr, members,
        [&](const auto&, const auto& correlations, const auto&) {
            waiter.update([&] {
                found = correlations;
                done = true;
            });
        }));
    ASSERT_TRUE(waiter.waitUntil([&] { return done; }));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->startDate(), BSDate(100));
}

// Saves a workout first and attaches samples to it afterwards, then reads both back: the workout
// by its type and the attached samples through a predicate on it.
TEST_F(QSStoreQueriesTest, WorkoutWithAttachedSamples)
{
    auto workout = QSWorkout::workoutWithActivityType(QSWorkoutActivityTypeRunning, BSDate(0), BSDate(1800), 0,
        QSQuantity(QSUnit::kilocalorieUnit(), 300), QSQuantity(QSUnit::unitFromString("km"), 5), BSValue());
    ASSERT_EQ(QSTestSave(store, {workout}), nullptr);
    auto energy = QSTestQuantitySample(QSQuantityTypeIdentifierActiveEnergyBurned, 300, "kcal", 0, 1800);
    auto distance = QSTestQuantitySample(QSQuantityTypeIdentifierDistanceWalkingRunning, 5, "km", 0, 1800);
    QSTestCall([&](auto done) { store.addSamples({energy, distance}, workout, done); });
    auto loaded = QSAllSamples(store, QSWorkoutTypeIdentifier);
    ASSERT_EQ(loaded.size(), 1u);
    auto loadedWorkout = std::dynamic_pointer_cast<QSWorkout>(loaded[0]);
    // The duration must equal the span from 0 to 1800, and the 5 km given must read as 5000 m, so
    // the distance survives a change of unit.
    EXPECT_DOUBLE_EQ(loadedWorkout->duration(), 1800);
    EXPECT_DOUBLE_EQ(loadedWorkout->totalDistance()->doubleValueForUnit(QSUnit::meterUnit()), 5000);

    QSTestWaiter waiter;
    std::vector<QSSampleTypeRef> types;
    bool done = false;
    // Uses the workout as loaded, not the object that was saved, so the stored one must carry
    // enough identity to find its samples. The two types are active energy and walking and running
    // distance; the workout's own type is not among them.
    store.executeQuery(std::make_shared<_QSSampleTypeQuery>(
        QSQuery::predicateForObjectsFromWorkout(loadedWorkout), [&](const auto&, const auto& found, const auto&) {
            waiter.update([&] {
                types = found;
                done = true;
            });
        }));
    ASSERT_TRUE(waiter.waitUntil([&] { return done; }));
    EXPECT_EQ(types.size(), 2u);
    EXPECT_EQ(_QSWorkoutDistanceTypeForActivityType(QSWorkoutActivityTypeRunning)->code(), 8);
    // An activity with no distance type gives null, so callers have to check before using the
    // result.
    EXPECT_EQ(_QSWorkoutDistanceTypeForActivityType(QSWorkoutActivityTypeYoga), nullptr);
}

// A route saved with its workout comes back through the workout, and its locations in time
// order across batches, whatever order they were given in.
TEST_F(QSStoreQueriesTest, WorkoutRouteComesBackWithItsLocationsInOrder)
{
    auto workout = QSWorkout::workoutWithActivityType(
        QSWorkoutActivityTypeRunning, BSDate(0), BSDate(3600), 0, std::nullopt, std::nullopt, BSValue());
    ASSERT_EQ(QSTestSave(store, {workout}), nullptr);
    std::vector<QSLocation> locations;
    // Five more than one batch, so reading the route back must take exactly two batches: a full
    // one and one of five.
    const size_t count = QSLocationSeriesQuery::batchSize + 5;
    for (size_t i = 0; i < count; ++i) {
        // Stepping by 7 gives 0, 7, 14 and so on, wrapping round at count. It visits each index
        // once only while count is not a multiple of 7, so a change of batchSize has to keep that
        // true or times would repeat and others be missing.
        const size_t at = (i * 7) % count; // out of order
        locations.push_back(
            {BSDate(static_cast<double>(at)), 52.0 + static_cast<double>(at) * 1e-5, 13.4, 34.5, 5, 3, 90, 2.5});
    }
    auto route = QSLocationSeriesSample::locationSeriesWithLocations(
        locations, std::nullopt, BSValue::dictionary({{"QSMetadataKeyRoute", "park"}}));
    ASSERT_TRUE(route);
    EXPECT_EQ(route->startDate(), BSDate(0));
    // The last location in the list has the time count - 7, so an end date of count - 1 can only
    // come from the latest time, not from the last element.
    EXPECT_EQ(route->endDate(), BSDate(static_cast<double>(count - 1)));
    QSTestCall([&](auto done) { store.addSamples({route}, workout, done); });

    const auto routeType = _QSSeriesType::seriesTypeForIdentifier(QSSeriesTypeIdentifierWorkoutRoute);
    ASSERT_TRUE(routeType);
    QSTestWaiter waiter;
    std::vector<QSSampleRef> found;
    bool answered = false;
    // Finds the route by its link to the workout instead of by its own identity, which shows that
    // addSamples stored the route as well as attaching it.
    store.executeQuery(std::make_shared<QSSampleQuery>(routeType, QSQuery::predicateForObjectsFromWorkout(workout), 0,
        std::vector<QSSortDescriptor>{}, [&](const auto&, const auto& samples, const auto&) {
            waiter.update([&] {
                found = samples;
                answered = true;
            });
        }));
    ASSERT_TRUE(waiter.waitUntil([&] { return answered; }));
    ASSERT_EQ(found.size(), 1u);
    auto stored = std::dynamic_pointer_cast<QSLocationSeriesSample>(found[0]);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->count(), static_cast<int64_t>(count));
    EXPECT_EQ(stored->metadata().get("QSMetadataKeyRoute"), BSValue("park"));

    std::vector<QSLocation> read;
    int batches = 0;
    bool done = false;
    store.executeQuery(std::make_shared<QSLocationSeriesQuery>(
        stored, [&](const auto&, const auto& batch, bool last, const BSErrorRef& error) {
            EXPECT_FALSE(error);
            waiter.update([&] {
                // The handler is called once per batch, and the batches are appended as they
                // arrive. The wait ends only when the call marked as last has come.
                read.insert(read.end(), batch.begin(), batch.end());
                ++batches;
                done = last;
            });
        }));
    ASSERT_TRUE(waiter.waitUntil([&] { return done; }));
    EXPECT_EQ(batches, 2);
    ASSERT_EQ(read.size(), count);
    for (size_t i = 0; i < count; ++i) {
        // Index i must hold the location of second i. This fails if the order within a batch or
        // from one batch to the next follows the order given instead of time.
        EXPECT_EQ(read[i].timestamp, BSDate(static_cast<double>(i)));
        EXPECT_DOUBLE_EQ(read[i].latitude, 52.0 + static_cast<double>(i) * 1e-5);
    }
    EXPECT_DOUBLE_EQ(read[0].horizontalAccuracy, 5);
    EXPECT_DOUBLE_EQ(read[0].verticalAccuracy, 3);
    EXPECT_DOUBLE_EQ(read[0].course, 90);
    EXPECT_DOUBLE_EQ(read[0].speed, 2.5);

    // QSTestSave gives null on success, as the other tests assert, so a non-null error here means
    // that the route with latitude 91 was turned away.
    BSErrorRef invalid = QSTestSave(store,
        {QSLocationSeriesSample::locationSeriesWithLocations(
            {{BSDate(1), 91, 0, 0, 0, 0, 0, 0}}, std::nullopt, BSValue())});
    EXPECT_TRUE(invalid) << "a latitude beyond 90 degrees is refused";
}

// The query stays active after its first answer. Its first report joins the steps from 100 to 200
// and from 50 to 150 into one range from 50 to 200; saving a height must then trigger a second
// report that holds both types.
TEST_F(QSStoreQueriesTest, DateRangesAreReportedAgainAfterChanges)
{
    ASSERT_EQ(QSTestSave(store,
                  {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1, "count", 100, 200),
                      QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1, "count", 50, 150)}),
        nullptr);
    QSTestWaiter waiter;
    std::vector<_QSDateRangeQuery::DateRanges> reports;
    auto query = std::make_shared<_QSDateRangeQuery>([&](const auto&, const auto& ranges, const BSErrorRef& error) {
        EXPECT_FALSE(error);
        // Missing ranges are recorded as an empty map, so the report still counts for the wait and
        // the size checks then fail.
        waiter.update([&] { reports.push_back(ranges.value_or(_QSDateRangeQuery::DateRanges{})); });
    });
    store.executeQuery(query);
    ASSERT_TRUE(waiter.waitUntil([&] { return reports.size() == 1; }));
    auto steps = QSSampleType::sampleTypeWithCode(7);
    // The reports are read inside update because the query's handler appends to the same vector
    // while the query is running.
    waiter.update([&] {
        ASSERT_EQ(reports[0].size(), 1u);
        EXPECT_EQ(reports[0].at(steps).startDate, BSDate(50));
        EXPECT_EQ(reports[0].at(steps).endDate(), BSDate(200));
    });
    ASSERT_EQ(QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierHeight, 1.8, "m", 10, 10)}), nullptr);
    ASSERT_TRUE(waiter.waitUntil([&] { return reports.size() == 2; }));
    // The query is stopped once the second report is in, since it would otherwise go on answering
    // later changes.
    store.stopQuery(query);
    waiter.update([&] { EXPECT_EQ(reports[1].size(), 2u); });
}

// The samples end at 10, 30 and 20, so in descending order by end date they stand as b, c, a.
// Inserting and removing return whether anything changed.
TEST(QSSortedSampleArray, KeepsOrderAndUniqueUUIDs)
{
    QSSortedSampleArray array;
    array.setSortDescriptor({QSSampleSortIdentifierEndDate, false});
    auto a = QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1, "count", 0, 10);
    auto b = QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1, "count", 0, 30);
    auto c = QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1, "count", 0, 20);
    EXPECT_TRUE(array.insertSamples({a, b}));
    // One new sample is enough for true: c goes in, and a, already present, is not added twice.
    // The next call brings only b, already known, and so returns false.
    EXPECT_TRUE(array.insertSamples({c, a}));
    EXPECT_FALSE(array.insertSamples({b}));
    ASSERT_EQ(array.count(), 3u);
    EXPECT_EQ(array.sampleAtIndex(0), b);
    EXPECT_EQ(array.sampleAtIndex(1), c);
    EXPECT_EQ(array.sampleAtIndex(2), a);
    EXPECT_TRUE(array.removeSamplesWithUUIDs({c->UUID()}));
    EXPECT_FALSE(array.removeSamplesWithUUIDs({c->UUID()}));
    // Changing the descriptor has to sort again what is already held: a, which ends at 10, moves
    // from last to first.
    array.setSortDescriptor({QSSampleSortIdentifierEndDate, true});
    EXPECT_EQ(array.sampleAtIndex(0), a);
    array.removeSampleAtIndex(0);
    EXPECT_TRUE(array.insertSamples({a})); // removed UUIDs may come back
    array.removeAllSamples();
    EXPECT_EQ(array.count(), 0u);
    EXPECT_THROW(array.removeSampleAtIndex(0), std::out_of_range);
}

// The handler must run once when the target of 2 is reached and not again for the third
// completeTask. The label read inside it shows that it ran on the queue given.
TEST(_QSTaskCompletionCounter, CompletesOnceOnItsQueue)
{
    QSTestWaiter waiter;
    int calls = 0;
    std::string label;
    auto queue = DQQueue::createSerial("counter-test");
    auto counter = _QSTaskCompletionCounter::counterWithTargetCount(2, queue, [&] {
        waiter.update([&] {
            ++calls;
            label = DQQueue::currentLabel();
        });
    });
    counter->completeTask();
    counter->completeTask();
    counter->completeTask();
    ASSERT_TRUE(waiter.waitUntil([&] { return calls == 1; }));
    // An empty block run synchronously on the serial queue returns only after everything queued
    // earlier has finished. A second call queued by the third completeTask would have been counted
    // by then, so the check on calls cannot pass too early.
    queue->sync([] {});
    waiter.update([&] {
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(label, "counter-test");
    });
}

// The same store object keeps saving after its source was deleted, so it must not hold on to the
// removed source. A single sample remains, since the first one went with the source, and it has to
// carry a source with the same bundle identifier.
TEST_F(QSStoreQueriesTest, SavingAsADeletedSourceRecreatesIt)
{
    ASSERT_EQ(QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1, "count", 0, 10)}), nullptr);
    QSTestCall(
        [&](auto finished) { store.deleteSourceWithBundleIdentifier(store._source().bundleIdentifier(), finished); });
    ASSERT_EQ(QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 2, "count", 0, 10)}), nullptr);
    auto samples = QSAllSamples(store, QSQuantityTypeIdentifierStepCount);
    ASSERT_EQ(samples.size(), 1u);
    ASSERT_TRUE(samples[0]->source());
    EXPECT_EQ(samples[0]->source()->bundleIdentifier(), store._source().bundleIdentifier());
}

// Four stores save at the same time as a fifth queries. Each save writes 20 samples, so any query
// must find a multiple of 20, whatever number of saves has finished by then.
TEST_F(QSStoreQueriesTest, ConcurrentSavesAndQueriesSeeWholeSaves)
{
    constexpr int writers = 4;
    constexpr int savesEach = 10;
    constexpr int batch = 20;
    QSTestWaiter waiter;
    int savesDone = 0;
    int queriesDone = 0;
    bool partialSeen = false;
    // Keeps the writing stores alive until the end of the test, because saveObjects returns before
    // its completion has run.
    std::vector<std::shared_ptr<QSHealthStore>> stores;
    for (int writer = 0; writer < writers; ++writer) {
        stores.push_back(std::make_shared<QSHealthStore>());
        // The writers share one name and differ only in the bundle identifier.
        stores.back()->_setSource(QSSource("Writer", "com.example.writer" + std::to_string(writer)));
    }
    for (int round = 0; round < savesEach; ++round) {
        for (int writer = 0; writer < writers; ++writer) {
            std::vector<QSObjectRef> objects;
            for (int i = 0; i < batch; ++i) {
                // Each save repeats the same values and times, so the final count also requires
                // that equal-looking samples are kept as separate ones.
                objects.push_back(QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1, "count", i, i + 1));
            }
            stores[writer]->saveObjects(objects, [&](bool ok, const BSErrorRef&) {
                EXPECT_TRUE(ok);
                waiter.update([&] { ++savesDone; });
            });
        }
        // A query never sees part of a save: counts are whole batches.
        auto query = std::make_shared<QSSampleQuery>(QSTestType(QSQuantityTypeIdentifierStepCount), nullptr, 0,
            std::vector<QSSortDescriptor>{},
            [&](const auto&, const std::vector<QSSampleRef>& samples, const BSErrorRef& error) {
                EXPECT_FALSE(error);
                waiter.update([&] {
                    // Once set, the flag stays set, so one partial answer among the ten is not
                    // hidden by a later whole one. For example, 40 samples pass and 47 do not.
                    partialSeen = partialSeen || samples.size() % batch != 0;
                    ++queriesDone;
                });
            });
        store.executeQuery(query);
    }
    // Waits for all 40 saves and 10 queries, which also keeps the local counters alive for the
    // callbacks that refer to them. The total must then be 4 * 10 * 20 = 800 samples.
    ASSERT_TRUE(waiter.waitUntil([&] { return savesDone == writers * savesEach && queriesDone == savesEach; }));
    waiter.update([&] { EXPECT_FALSE(partialSeen); });
    EXPECT_EQ(QSAllSamples(store, QSQuantityTypeIdentifierStepCount).size(),
        static_cast<size_t>(writers * savesEach * batch));
}
