#pragma once

#include "BSDateComponents.h"
#include "BSError.h"
#include "QSObjectType.h"
#include "QSPredicate.h"
#include "QSSource.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DQQueue;
class QSStoreBackend;
class QSWorkout;

// Base of every query of the health store. A query runs once: `QSHealthStore::executeQuery`
// starts it and `stopQuery` ends it; after `stopQuery` returns no handler of the query is called
// again. Handlers run on the query's own serial queue (never the main queue), one at a time, in
// order.
class QSQuery : public std::enable_shared_from_this<QSQuery> {
public:
    virtual ~QSQuery();
    QSQuery(const QSQuery&) = delete;
    QSQuery& operator=(const QSQuery&) = delete;

    [[nodiscard]] const QSObjectTypeRef& objectType() const { return _objectType; }
    [[nodiscard]] QSSampleTypeRef sampleType() const
    {
        return std::dynamic_pointer_cast<const QSSampleType>(_objectType);
    }
    [[nodiscard]] const QSPredicateRef& predicate() const { return _predicate; }
    [[nodiscard]] virtual std::string description() const;

    // Predicate factories.
    // Samples in a time span; either end may be open. Without options a sample matches when it
    // overlaps [start, end): it starts before `endDate` and ends after `startDate` (an instant
    // counts at `startDate` itself; a sample ending exactly there does not); QSQueryOptionStrictStartDate: it
    // starts in [start, end); QSQueryOptionStrictEndDate: it ends in (start, end]; both: it lies
    // within [start, end].
    [[nodiscard]] static QSPredicateRef predicateForSamplesWithStartDate(
        std::optional<BSDate> startDate, std::optional<BSDate> endDate, uint64_t options);
    [[nodiscard]] static QSPredicateRef predicateForObjectsWithUUIDs(const std::vector<BSUUID>& uuids);
    [[nodiscard]] static QSPredicateRef predicateForObjectWithUUID(const BSUUID& uuid);
    [[nodiscard]] static QSPredicateRef predicateForObjectsFromSource(const QSSource& source);
    [[nodiscard]] static QSPredicateRef predicateForObjectsFromSources(const std::vector<QSSource>& sources);
    // Samples attached to the workout (addSamples).
    [[nodiscard]] static QSPredicateRef predicateForObjectsFromWorkout(const std::shared_ptr<const QSWorkout>& workout);
    [[nodiscard]] static QSPredicateRef predicateForCategorySamplesWithOperatorType(
        QSPredicateOperatorType op, int64_t value);
    [[nodiscard]] static QSPredicateRef predicateForQuantitySamplesWithOperatorType(
        QSPredicateOperatorType op, const QSQuantity& quantity);
    [[nodiscard]] static QSPredicateRef predicateForObjectsWithMetadataKey(const std::string& key);
    [[nodiscard]] static QSPredicateRef predicateForObjectsWithMetadataKey(
        const std::string& key, QSPredicateOperatorType op, const BSValue& value);
    // Activity summaries of the Gregorian days from start to end, both included
    // (QSActivitySummaryQuery.cpp).
    [[nodiscard]] static QSPredicateRef predicateForActivitySummariesBetweenStartDateComponents(
        const BSDateComponents& startDateComponents, const BSDateComponents& endDateComponents);

    // For the store and the query kinds. The kind name is what the test fault hook matches.
    [[nodiscard]] virtual const char* _queryKindName() const = 0;
    // Runs the query's first pass on its queue.
    virtual void _executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend) = 0;
    // Reports a failure through the query's handler.
    virtual void _deliverError(const BSErrorRef& error) = 0;
    // Long-running queries hear of every change of the store until stopped.
    [[nodiscard]] virtual bool _isLongRunning() const { return false; }
    virtual void _backendDidChange(const std::shared_ptr<QSStoreBackend>& backend);

    [[nodiscard]] bool _isStopped() const { return _stopped.load(); }
    // Marks the query executed; false when it already was.
    [[nodiscard]] bool _markExecuted();
    // Waits for a handler that is running on another thread, then lets none run again.
    void _stop();
    [[nodiscard]] const std::shared_ptr<DQQueue>& _queue();
    // Runs `call` unless the query was stopped; handlers are only ever called through this.
    template <class F> void _deliver(F&& call)
    {
        std::lock_guard lock(_deliveryMutex);
        if (!_stopped.load()) {
            call();
        }
    }

protected:
    QSQuery(QSObjectTypeRef objectType, QSPredicateRef predicate);

private:
    QSObjectTypeRef _objectType;
    QSPredicateRef _predicate;
    std::atomic<bool> _stopped{false};
    std::atomic<bool> _executed{false};
    std::recursive_mutex _deliveryMutex;
    std::mutex _queueMutex;
    std::shared_ptr<DQQueue> _queryQueue;
};

using QSQueryRef = std::shared_ptr<QSQuery>;
