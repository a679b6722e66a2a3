/*
 * Keeps a table of date ranges per sample type, fed by a health store query, and tells observers
 * when it is replaced. Results hop to the main queue, where those of a replaced query are dropped
 * before the table can change. Errors start a new query until a retry limit is reached, while the
 * last good table stays in place. The query's handler and the observer list hold weak pointers, so
 * neither keeps its target alive.
 */
#include "KZSampleTypeDateRangeController.h"

#include "DQQueue.h"
#include "KZShellLog.h"
#include "QSError.h"
#include "QSHealthStore.h"
#include "_QSDateRangeQuery.h"

namespace {
constexpr int64_t KZDateRangeMaxRetryCount = 2;
}

// Use this rather than the constructor: starting the query calls shared_from_this, which needs a
// shared_ptr to own the object already.
std::shared_ptr<KZSampleTypeDateRangeController> KZSampleTypeDateRangeController::create(
    std::shared_ptr<QSHealthStore> healthStore)
{
    auto controller = std::make_shared<KZSampleTypeDateRangeController>(std::move(healthStore));
    controller->_beginUpdatesWithRetryAttemptCount(0);
    return controller;
}

KZSampleTypeDateRangeController::KZSampleTypeDateRangeController(std::shared_ptr<QSHealthStore> healthStore)
    : _healthStore(std::move(healthStore))
{
}

KZSampleTypeDateRangeController::~KZSampleTypeDateRangeController()
{
    // The query can outlast this object, because its handler has only a weak pointer, so it is
    // stopped here.
    if (_dateRangeQuery) {
        _healthStore->stopQuery(_dateRangeQuery);
    }
}

QSValueRange<BSDate> KZSampleTypeDateRangeController::dateRangeForSampleType(const QSSampleTypeRef& sampleType) const
{
    if (_dateRangesBySampleType) {
        auto it = _dateRangesBySampleType->find(sampleType);
        if (it != _dateRangesBySampleType->end()) {
            return it->second;
        }
    }
    // An open range means either that no result has come yet or that the type is not in the table;
    // callers cannot tell the two apart.
    return QSValueRange<BSDate>(std::nullopt, std::nullopt);
}

void KZSampleTypeDateRangeController::addObserver(
    const std::shared_ptr<KZSampleTypeDateRangeControllerObserver>& observer)
{
    if (!observer) return;
    _observers.push_back(observer);
    // A late observer gets the current table too, but in a later block on the main queue, so it is
    // not called back from inside addObserver. Either side may be gone by then.
    if (_dateRangesBySampleType) {
        std::weak_ptr<KZSampleTypeDateRangeController> weakSelf = shared_from_this();
        std::weak_ptr<KZSampleTypeDateRangeControllerObserver> weakObserver = observer;
        DQQueue::main()->async([weakSelf, weakObserver] {
            auto self = weakSelf.lock();
            auto strongObserver = weakObserver.lock();
            if (self && strongObserver) self->_alertObserverDidUpdateDateRanges(strongObserver);
        });
    }
}

void KZSampleTypeDateRangeController::removeObserver(
    const std::shared_ptr<KZSampleTypeDateRangeControllerObserver>& observer)
{
    std::erase_if(_observers, [&](const auto& weak) {
        auto strong = weak.lock();
        return !strong || strong == observer;
    });
}

void KZSampleTypeDateRangeController::_alertObserversDidUpdateDateRanges()
{
    // Observers may be added or removed during the callbacks; walking a copy keeps the iteration
    // valid.
    auto copy = _observers;
    for (const auto& weak : copy) {
        if (auto observer = weak.lock()) _alertObserverDidUpdateDateRanges(observer);
    }
}

void KZSampleTypeDateRangeController::_alertObserverDidUpdateDateRanges(
    const std::shared_ptr<KZSampleTypeDateRangeControllerObserver>& observer)
{
    if (_dateRangesBySampleType) {
        observer->didUpdateDateRanges(*this, *_dateRangesBySampleType);
    }
}

void KZSampleTypeDateRangeController::_beginUpdatesWithRetryAttemptCount(int64_t retryCount)
{
    std::weak_ptr<KZSampleTypeDateRangeController> weakSelf = shared_from_this();
    auto query = std::make_shared<_QSDateRangeQuery>(
        [weakSelf, retryCount](const std::shared_ptr<_QSDateRangeQuery>& reporting,
            const std::optional<_QSDateRangeQuery::DateRanges>& ranges, const BSErrorRef& error) {
            std::unordered_map<QSSampleTypeRef, std::pair<BSDate, BSDate>> table;
            // Neither ranges nor an error gives an empty table, which still replaces the old one.
            if (ranges) {
                for (const auto& [type, interval] : *ranges) {
                    table.emplace(type, std::make_pair(interval.startDate, interval.endDate()));
                }
            }
            DQQueue::main()->async([weakSelf, reporting, table = std::move(table), error, retryCount] {
                auto self = weakSelf.lock();
                // A replaced query's last words are not the table any more.
                if (!self || reporting != self->_dateRangeQuery) {
                    return;
                }
                if (error) {
                    self->_updateHandlerDidReceiveError(error, retryCount);
                } else {
                    self->_resultsDidUpdate(table);
                }
            });
        });
    if (_dateRangeQuery) {
        _healthStore->stopQuery(_dateRangeQuery);
    }
    // Set before execution, so that the handler's comparison finds this query as the current one.
    _dateRangeQuery = query;
    _healthStore->executeQuery(query);
}

void KZSampleTypeDateRangeController::_resultsDidUpdate(
    const std::unordered_map<QSSampleTypeRef, std::pair<BSDate, BSDate>>& dateRanges)
{
    DateRanges table;
    for (const auto& [type, range] : dateRanges) {
        table.emplace(type, QSValueRange<BSDate>::valueRangeWithMinValue(range.first, range.second));
    }
    _dateRangesBySampleType = std::move(table);
    _alertObserversDidUpdateDateRanges();
}

void KZSampleTypeDateRangeController::_updateHandlerDidReceiveError(const BSErrorRef& error, int64_t retryCount)
{
    if (qs_isDatabaseAccessibilityError(error)) {
        QSLogLegacy().debug("[KZDRC] Received error from date range query: %@, retry count: %ld", error, retryCount);
    } else {
        QSLogLegacy().error("[KZDRC] Received error from date range query: %@, retry count: %ld", error, retryCount);
    }
    // Counts 0, 1 and 2 start another query at once; a failure of the query begun with count 3
    // ends the chain, so at most four are run. The count travels with the query, and a good result
    // in between does not reset it.
    if (retryCount > KZDateRangeMaxRetryCount) {
        QSLogLegacy().error("[KZDRC] Max retry count hit :(");
        return;
    }
    _beginUpdatesWithRetryAttemptCount(retryCount + 1);
}
