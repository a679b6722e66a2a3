/*
 * Carries a fetch from start to a single completion. The manager starts it, main() launches the
 * queries, and completedWithResults delivers the outcome, stops the queries through didComplete()
 * and hands the slot back through `done`. Completion may come before, during or after the start,
 * so _mutex guards the finished flag together with both callbacks.
 */
#include "QSFetchOperation.h"

#include "QSHealthStore.h"
#include "QSQuery.h"

QSFetchOperation::QSFetchOperation(Completion completion)
    : _completion(std::move(completion))
{
}

QSFetchOperation::~QSFetchOperation() = default;

std::string QSFetchOperation::description() const
{
    return "<QSFetchOperation client " + std::to_string(clientPriority()) + " operation "
        + std::to_string(operationPriority()) + ">";
}

void QSFetchOperation::_startWithManager(std::function<void()> done)
{
    {
        std::lock_guard lock(_mutex);
        if (_finished.load()) {
            // Completed before it was started: nothing to run, free the slot at once.
            done();
            return;
        }
        // Has to be stored before main() runs, because main() can complete the operation right
        // away.
        _done = std::move(done);
    }
    _executing.store(true);
    main();
}

void QSFetchOperation::completedWithResults(const std::any& result, const BSErrorRef& error)
{
    Completion completion;
    std::function<void()> done;
    {
        std::lock_guard lock(_mutex);
        // The first result wins; later calls are dropped.
        if (_finished.load()) {
            return;
        }
        _finished.store(true);
        // Moving the callbacks out lets them run without the lock, and clearing the members
        // releases what they captured.
        completion = std::move(_completion);
        done = std::move(_done);
        _completion = nullptr;
        _done = nullptr;
    }
    _executing.store(false);
    // Keeps the operation alive while the callbacks run, and requires that a shared_ptr owns it.
    const auto self = shared_from_this();
    if (completion) {
        completion(self, result, error);
    }
    // Comes before `done`, so the queries are told to stop before the manager gets its slot back.
    didComplete();
    if (done) {
        done();
    }
}

QSHealthQueryFetchOperation::QSHealthQueryFetchOperation(
    std::shared_ptr<QSHealthStore> healthStore, Completion completion)
    : QSFetchOperation(std::move(completion))
    , _healthStore(std::move(healthStore))
{
}

std::vector<std::shared_ptr<QSQuery>> QSHealthQueryFetchOperation::queries() const
{
    std::lock_guard lock(_queriesMutex);
    // Returns a copy, so callers can loop over it without holding the lock.
    return _queries;
}

void QSHealthQueryFetchOperation::setQueries(std::vector<std::shared_ptr<QSQuery>> queries)
{
    std::lock_guard lock(_queriesMutex);
    _queries = std::move(queries);
}

std::string QSHealthQueryFetchOperation::description() const
{
    std::string text = "<QSHealthQueryFetchOperation";
    for (const auto& query : queries()) {
        text += " " + query->description();
    }
    return text + ">";
}

void QSHealthQueryFetchOperation::main()
{
    const auto toRun = queries();
    // With nothing to run no result would ever arrive, so the operation finishes here with an
    // empty result and no error.
    if (toRun.empty() || !_healthStore) {
        completedWithResults(std::any(), nullptr);
        return;
    }
    // A normal pass through the loop leaves the operation open until completedWithResults is
    // called. After an exception the remaining queries are not started.
    for (const auto& query : toRun) {
        try {
            _healthStore->executeQuery(query);
        } catch (const std::invalid_argument& exception) {
            // A query handed in twice: the fetch fails instead of waiting forever.
            completedWithResults(std::any(), BSError::withDescription("com.vornik.sendara", 3, exception.what()));
            return;
        }
    }
}

void QSHealthQueryFetchOperation::didComplete()
{
    if (!_healthStore) {
        return;
    }
    // Covers the full list, including queries that were not started because an earlier one threw.
    for (const auto& query : queries()) {
        _healthStore->stopQuery(query);
    }
}
