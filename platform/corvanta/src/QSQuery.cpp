/*
 * Holds what the queries share: the object type and predicate they select by, a flag for having
 * been executed, a stop flag set under the delivery lock, and a serial queue made on first use.
 * The static functions turn dates, UUIDs, sources, workouts, values and metadata keys into
 * predicates by handing them to QSPredicate, so no matching is done here.
 */
#include "QSQuery.h"

#include "DQQueue.h"
#include "QSWorkout.h"

QSQuery::QSQuery(QSObjectTypeRef objectType, QSPredicateRef predicate)
    : _objectType(std::move(objectType))
    , _predicate(std::move(predicate))
{
}

QSQuery::~QSQuery() = default;

std::string QSQuery::description() const
{
    // Without a type or predicate the text is the query kind followed by "(all types)", in angle
    // brackets.
    return std::string("<") + _queryKindName() + " "
        + (_objectType ? _objectType->identifier() : std::string("(all types)"))
        + (_predicate ? " " + _predicate->description() : std::string()) + ">";
}

void QSQuery::_backendDidChange(const std::shared_ptr<QSStoreBackend>&) { }

// The exchange sets the flag and reads its former value in one step, so when several threads call
// this, only the one that found the flag clear gets true.
bool QSQuery::_markExecuted() { return !_executed.exchange(true); }

void QSQuery::_stop()
{
    // Taking the delivery lock waits for a handler running elsewhere; a handler that stops its
    // own query holds the (recursive) lock already.
    std::lock_guard lock(_deliveryMutex);
    _stopped.store(true);
}

const std::shared_ptr<DQQueue>& QSQuery::_queue()
{
    // Without the lock two callers could each create a queue, and work meant to run serially would
    // be split over both. The reference returned is used after the lock is released, so the
    // pointer must not be assigned again once set.
    std::lock_guard lock(_queueMutex);
    if (!_queryQueue) {
        _queryQueue = DQQueue::createSerial(std::string("com.vornik.corvanta.query.") + _queryKindName());
    }
    return _queryQueue;
}

QSPredicateRef QSQuery::predicateForSamplesWithStartDate(
    std::optional<BSDate> startDate, std::optional<BSDate> endDate, uint64_t options)
{
    return QSPredicate::_dateRange(startDate, endDate, options);
}

QSPredicateRef QSQuery::predicateForObjectsWithUUIDs(const std::vector<BSUUID>& uuids)
{
    return QSPredicate::_UUIDs(uuids);
}

QSPredicateRef QSQuery::predicateForObjectWithUUID(const BSUUID& uuid) { return QSPredicate::_UUIDs({uuid}); }

// Only the bundle identifier goes into the predicate; the source's name plays no part in the
// match.
QSPredicateRef QSQuery::predicateForObjectsFromSource(const QSSource& source)
{
    return QSPredicate::_sources({source.bundleIdentifier()});
}

QSPredicateRef QSQuery::predicateForObjectsFromSources(const std::vector<QSSource>& sources)
{
    std::vector<std::string> identifiers;
    for (const auto& source : sources) {
        identifiers.push_back(source.bundleIdentifier());
    }
    return QSPredicate::_sources(std::move(identifiers));
}

QSPredicateRef QSQuery::predicateForObjectsFromWorkout(const std::shared_ptr<const QSWorkout>& workout)
{
    // The UUID is read through the pointer below, so a null workout has to be refused first.
    if (!workout) {
        throw std::invalid_argument("predicateForObjectsFromWorkout: a workout is required");
    }
    return QSPredicate::_workout(workout->UUID());
}

QSPredicateRef QSQuery::predicateForCategorySamplesWithOperatorType(QSPredicateOperatorType op, int64_t value)
{
    return QSPredicate::_categoryValue(op, value);
}

QSPredicateRef QSQuery::predicateForQuantitySamplesWithOperatorType(
    QSPredicateOperatorType op, const QSQuantity& quantity)
{
    return QSPredicate::_quantity(op, quantity);
}

QSPredicateRef QSQuery::predicateForObjectsWithMetadataKey(const std::string& key)
{
    return QSPredicate::_metadataExists(key);
}

QSPredicateRef QSQuery::predicateForObjectsWithMetadataKey(
    const std::string& key, QSPredicateOperatorType op, const BSValue& value)
{
    return QSPredicate::_metadataCompare(key, op, value);
}
