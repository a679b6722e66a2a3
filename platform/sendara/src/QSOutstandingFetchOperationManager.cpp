/*
 * Runs fetch operations with a limit on how many are under way at once. New operations wait in a
 * list; each addition and each finished operation calls _startWaitingOperations, which moves the
 * best ones to a concurrent queue. The mutex guards the waiting list and the running count.
 */
#include "QSOutstandingFetchOperationManager.h"

#include "DQQueue.h"

#include <algorithm>
#include <stdexcept>

// A limit of 0 or less becomes 1, since otherwise no operation would ever start.
QSOutstandingFetchOperationManager::QSOutstandingFetchOperationManager(int64_t maxConcurrentFetchOperations)
    : _maximum(std::max<int64_t>(1, maxConcurrentFetchOperations))
    , _startQueue(DQQueue::createConcurrent("com.vornik.sendara.fetch-operations", DQQueuePriorityHigh))
{
}

void QSOutstandingFetchOperationManager::addFetchOperation(const std::shared_ptr<QSFetchOperation>& operation)
{
    if (weak_from_this().expired()) {
        // Completions free their slots through a weak reference to the manager.
        throw std::logic_error("QSOutstandingFetchOperationManager must be held by a std::shared_ptr");
    }
    if (!operation || operation->isFinished() || operation->isExecuting()) {
        return;
    }
    {
        std::lock_guard lock(_mutex);
        if (std::find(_waiting.begin(), _waiting.end(), operation) != _waiting.end()) {
            return;
        }
        _waiting.push_back(operation);
    }
    _startWaitingOperations();
}

int64_t QSOutstandingFetchOperationManager::runningFetchOperationCount() const
{
    std::lock_guard lock(_mutex);
    return _running;
}

int64_t QSOutstandingFetchOperationManager::waitingFetchOperationCount() const
{
    std::lock_guard lock(_mutex);
    return static_cast<int64_t>(_waiting.size());
}

void QSOutstandingFetchOperationManager::_startWaitingOperations()
{
    std::vector<std::shared_ptr<QSFetchOperation>> toStart;
    {
        std::lock_guard lock(_mutex);
        while (_running < _maximum && !_waiting.empty()) {
            // Highest client priority, then operation priority; the earliest among equals.
            auto best = _waiting.begin();
            for (auto it = _waiting.begin(); it != _waiting.end(); ++it) {
                const auto key = std::make_pair((*it)->clientPriority(), (*it)->operationPriority());
                // The pairs compare client priority first: (2, 0) beats (1, 9). The strict
                // comparison leaves an equal later entry behind the earlier one.
                if (key > std::make_pair((*best)->clientPriority(), (*best)->operationPriority())) {
                    best = it;
                }
            }
            toStart.push_back(*best);
            _waiting.erase(best);
            // The slot is taken under the lock, before the operation starts, so simultaneous calls
            // cannot exceed the maximum.
            ++_running;
        }
    }
    const std::weak_ptr<QSOutstandingFetchOperationManager> weakManager = weak_from_this();
    // Started outside the lock, because _operationDidFinish takes the same mutex.
    for (auto& operation : toStart) {
        _startQueue->async([operation, weakManager] {
            operation->_startWithManager([weakManager] {
                // An operation that ends after the manager is gone has no slot to give back.
                if (auto manager = weakManager.lock()) {
                    manager->_operationDidFinish();
                }
            });
        });
    }
}

void QSOutstandingFetchOperationManager::_operationDidFinish()
{
    {
        std::lock_guard lock(_mutex);
        --_running;
    }
    _startWaitingOperations();
}
