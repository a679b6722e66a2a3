/*
 * Runs anchored queries against real stores on a test profile and checks what reaches their
 * handlers. QSChangeLog's handlers append to parallel vectors inside a waiter's update(), while
 * the test thread waits for its counters. QSStartChangeQuery returns only after the initial
 * result, so entry 0 of a log is that result and updates follow from entry 1. Tests then save or
 * delete, wait for the expected update count and stop the query before reading the log.
 */
#include "QSAnchoredObjectQuery.h"

#include "BSTestSupport.h"
#include "DQQueue.h"
#include "QSError.h"
#include "QSHealthStore.h"
#include "QSQueryTesting.h"
#include "QSStoreTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Records every call of an anchored query's handlers.
struct QSChangeLog {
    // The handlers change the fields below only inside this waiter's update(), since they run on
    // another queue than the test body.
    QSTestWaiter waiter;
    // Entry i of each vector belongs to call i, counted over both handlers together: each call
    // appends one entry to each of the five, even when it brought no samples or failed.
    std::vector<std::vector<BSUUID>> added;
    std::vector<std::vector<BSUUID>> deleted;
    std::vector<std::optional<QSQueryAnchor>> anchors;
    std::vector<BSErrorRef> errors;
    std::vector<std::string> queueLabels;
    // Calls are counted by handler, so a test can wait for its second update without counting the
    // initial result.
    int results = 0;
    int updates = 0;

    // The returned handler keeps a bare pointer to this log, so the log must outlive the query's
    // last call. isUpdate only picks the counter to raise.
    QSAnchoredObjectQuery::Handler handler(bool isUpdate)
    {
        return [this, isUpdate](const auto&, const std::vector<QSSampleRef>& samples,
                   const std::vector<QSDeletedObjectRef>& objects, const std::optional<QSQueryAnchor>& anchor,
                   const BSErrorRef& error) {
            // The entries and the counter change in one update(), so a test that sees updates == 1
            // also finds added[1] filled.
            waiter.update([&] {
                std::vector<BSUUID> addedIDs;
                for (const auto& sample : samples) {
                    addedIDs.push_back(sample->UUID());
                }
                std::vector<BSUUID> deletedIDs;
                for (const auto& object : objects) {
                    deletedIDs.push_back(object->UUID());
                }
                added.push_back(addedIDs);
                deleted.push_back(deletedIDs);
                anchors.push_back(anchor);
                errors.push_back(error);
                // Has to be read here, while the handler is running; the test body would get the
                // label of its own thread.
                queueLabels.push_back(DQQueue::currentLabel());
                (isUpdate ? updates : results) += 1;
            });
        };
    }

    // Reads the size through update(), as a handler may still be appending when a test asks.
    size_t calls()
    {
        size_t count = 0;
        waiter.update([&] { count = added.size(); });
        return count;
    }
};

// With the default anchor the initial result is empty and only later changes arrive, as updates.
// Passing std::nullopt starts from the beginning instead, so samples already stored come with the
// initial result. Both handlers must be set before the query is executed.
std::shared_ptr<QSAnchoredObjectQuery> QSStartChangeQuery(QSHealthStore& store, QSChangeLog& log,
    const char* identifier, std::optional<QSQueryAnchor> anchor = QSQueryAnchor::_anchorWithRowid(INT64_MAX),
    uint64_t limit = 0)
{
    auto query
        = std::make_shared<QSAnchoredObjectQuery>(QSTestType(identifier), nullptr, anchor, limit, log.handler(false));
    query->setUpdateHandler(log.handler(true));
    store.executeQuery(query);
    // Without this wait a save made right after the return could race with the query's start, and
    // the entry indexes the tests use would no longer be certain.
    EXPECT_TRUE(log.waiter.waitUntil([&] { return log.results == 1; }));
    return query;
}

} // namespace

TEST(QSAnchoredObjectQuery, ReportsLaterSavesAndDeletesOnceInOrderOffTheMainQueue)
{
    BSTestHealthProfile profile;
    QSHealthStore store;
    // Saved before the query starts, so it must not be reported as added, yet its deletion further
    // down must be reported.
    auto existing = QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 5, "count", 0, 60);
    ASSERT_EQ(QSTestSave(store, {existing}), nullptr);

    QSChangeLog log;
    auto query = QSStartChangeQuery(store, log, QSQuantityTypeIdentifierStepCount);
    EXPECT_TRUE(log.added[0].empty()); // the largest anchor: only what comes after the start

    auto first = QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 10, "count", 60, 120);
    // Goes into the same save as a step count but has another type; added[1] must hold only the
    // step sample.
    auto other = QSTestQuantitySample(QSQuantityTypeIdentifierHeight, 1.8, "m", 0, 0);
    ASSERT_EQ(QSTestSave(store, {first, other}), nullptr);
    // Waiting here keeps the two saves in separate updates, which the entries 1 and 2 checked
    // below depend on.
    ASSERT_TRUE(log.waiter.waitUntil([&] { return log.updates == 1; }));
    auto second = QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 20, "count", 120, 180);
    ASSERT_EQ(QSTestSave(store, {second}), nullptr);
    ASSERT_TRUE(log.waiter.waitUntil([&] { return log.updates == 2; }));

    QSTestWaiter deleted;
    bool deleteDone = false;
    // Takes over ok rather than plain true, so a refused delete lets the wait below run out and
    // fails the test.
    store.deleteObject(existing, 0, [&](bool ok, const BSErrorRef&) { deleted.update([&] { deleteDone = ok; }); });
    ASSERT_TRUE(deleted.waitUntil([&] { return deleteDone; }));
    ASSERT_TRUE(log.waiter.waitUntil([&] { return log.updates == 3; }));

    store.stopQuery(query);
    // The vectors are read directly from here on. Passing through the waiter once after the stop
    // puts those reads behind what the handlers wrote.
    log.waiter.update([] {});
    EXPECT_EQ(log.added[1], std::vector<BSUUID>{first->UUID()});
    EXPECT_EQ(log.added[2], std::vector<BSUUID>{second->UUID()});
    EXPECT_TRUE(log.added[3].empty());
    EXPECT_EQ(log.deleted[3], std::vector<BSUUID>{existing->UUID()});
    // The anchor moves forward with each save, which is what lets a later query continue where an
    // earlier one ended.
    EXPECT_LT(log.anchors[1]->_rowid(), log.anchors[2]->_rowid());
    for (const auto& label : log.queueLabels) {
        EXPECT_NE(label, "main");
        EXPECT_FALSE(label.empty());
    }
}

TEST(QSAnchoredObjectQuery, PagesFromAnAnchorWithALimit)
{
    BSTestHealthProfile profile;
    QSHealthStore store;
    std::vector<QSObjectRef> samples;
    for (int i = 0; i < 5; ++i) {
        samples.push_back(QSTestQuantitySample(QSQuantityTypeIdentifierHeartRate, 60 + i, "count/min", i, i));
    }
    ASSERT_EQ(QSTestSave(store, samples), nullptr);
    std::optional<QSQueryAnchor> anchor;
    std::vector<size_t> pageSizes;
    // Each round asks for at most 2 samples after the anchor the previous round returned; the
    // first has no anchor and starts at the beginning. Five samples give pages of 2, 2 and 1, and
    // the empty fourth page ends the loop after its 0 has been recorded.
    for (;;) {
        QSTestWaiter waiter;
        bool done = false;
        size_t count = 0;
        // A new query is needed for each page, because a query object can be executed only once.
        auto query = std::make_shared<QSAnchoredObjectQuery>(QSTestType(QSQuantityTypeIdentifierHeartRate), nullptr,
            anchor, 2, [&](const auto&, const auto& added, const auto&, const auto& newAnchor, const auto&) {
                waiter.update([&] {
                    count = added.size();
                    anchor = newAnchor;
                    done = true;
                });
            });
        store.executeQuery(query);
        ASSERT_TRUE(waiter.waitUntil([&] { return done; }));
        pageSizes.push_back(count);
        if (count == 0) {
            break;
        }
    }
    EXPECT_EQ(pageSizes, (std::vector<size_t>{2, 2, 1, 0}));
}

TEST(QSAnchoredObjectQuery, SeesTheSavesOfAnotherStoreOnTheSameProfile)
{
    BSTestHealthProfile profile;
    QSHealthStore reader;
    QSHealthStore writer;
    // Gives the writer a source of its own, so the change comes from a different app as well as a
    // different store object.
    writer._setSource(QSSource("Other App", "com.example.other"));
    QSChangeLog log;
    auto query = QSStartChangeQuery(reader, log, QSQuantityTypeIdentifierActiveEnergyBurned);
    auto burned = QSTestQuantitySample(QSQuantityTypeIdentifierActiveEnergyBurned, 300, "kcal", 0, 600);
    ASSERT_EQ(QSTestSave(writer, {burned}), nullptr);
    ASSERT_TRUE(log.waiter.waitUntil([&] { return log.updates == 1; }));
    EXPECT_EQ(log.added[1], std::vector<BSUUID>{burned->UUID()});
    reader.stopQuery(query);
}

TEST(QSAnchoredObjectQuery, StoppedQueryCallsNoHandler)
{
    BSTestHealthProfile profile;
    QSHealthStore store;
    QSChangeLog log;
    auto query = QSStartChangeQuery(store, log, QSQuantityTypeIdentifierStepCount);
    store.stopQuery(query);
    ASSERT_EQ(QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1, "count", 0, 1)}), nullptr);
    // A second, running query proves the change was delivered; the stopped one stayed silent.
    QSChangeLog witness;
    // Starts without an anchor, so the sample saved after the stop is already in its initial
    // result.
    auto running = QSStartChangeQuery(store, witness, QSQuantityTypeIdentifierStepCount, std::nullopt);
    EXPECT_EQ(witness.added[0].size(), 1u);
    store.stopQuery(running);
    // The one call is the initial result received before the stop.
    EXPECT_EQ(log.calls(), 1u);
}

TEST(QSAnchoredObjectQuery, InjectedUpdateFailureReachesTheUpdateHandlerOnce)
{
    BSTestHealthProfile profile;
    QSHealthStore store;
    QSChangeLog log;
    auto query = QSStartChangeQuery(store, log, QSQuantityTypeIdentifierStepCount);
    // Set after the query has delivered its initial result and limited to the update phase, so the
    // failure hits the update caused by the next save.
    _QSTestingFailNextQueries(
        "QSAnchoredObjectQuery", 1, qs_error(QSErrorCodeDatabaseInaccessible, "locked"), QSQueryFailurePhaseUpdates);
    ASSERT_EQ(QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1, "count", 0, 1)}), nullptr);
    ASSERT_TRUE(log.waiter.waitUntil([&] { return log.updates == 1; }));
    log.waiter.update([] {});
    EXPECT_TRUE(qs_isDatabaseAccessibilityError(log.errors[1]));
    ASSERT_EQ(QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 2, "count", 0, 1)}), nullptr);
    store.stopQuery(query);
    // One call for the initial result and one for the failure; the second save added none.
    EXPECT_EQ(log.calls(), 2u); // a failed query reports nothing more
    // Clears the failure setup, which is made through free functions and not tied to this store,
    // before other tests run.
    _QSTestingResetQueryFailures();
}

TEST(QSAnchoredObjectQuery, HandlerMayStopItsOwnQueryAndAQueryRunsOnce)
{
    BSTestHealthProfile profile;
    QSHealthStore store;
    QSTestWaiter waiter;
    int calls = 0;
    std::shared_ptr<QSAnchoredObjectQuery> query;
    query = std::make_shared<QSAnchoredObjectQuery>(QSTestType(QSQuantityTypeIdentifierStepCount), nullptr,
        std::nullopt, 0, [&](const auto& self, const auto&, const auto&, const auto&, const auto&) {
            store.stopQuery(self); // from inside its own handler: no deadlock
            waiter.update([&] { ++calls; });
        });
    // Raises the same counter as the result handler, so an update arriving after the stop would
    // turn the expected 1 into 2.
    query->setUpdateHandler(
        [&](const auto&, const auto&, const auto&, const auto&, const auto&) { waiter.update([&] { ++calls; }); });
    store.executeQuery(query);
    ASSERT_TRUE(waiter.waitUntil([&] { return calls == 1; }));
    // Having been stopped does not make a query reusable: a second execution throws instead of
    // starting it again.
    EXPECT_THROW(store.executeQuery(query), std::invalid_argument);
    ASSERT_EQ(QSTestSave(store, {QSTestQuantitySample(QSQuantityTypeIdentifierStepCount, 1, "count", 0, 1)}), nullptr);
    QSChangeLog witness;
    auto running = QSStartChangeQuery(store, witness, QSQuantityTypeIdentifierStepCount, std::nullopt);
    store.stopQuery(running);
    waiter.update([&] { EXPECT_EQ(calls, 1); });
}
