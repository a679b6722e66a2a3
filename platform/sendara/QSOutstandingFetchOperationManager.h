#pragma once

#include "QSFetchOperation.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

class DQQueue;

// Runs fetch operations, at most N at a time. Waiting operations start by priority (client,
// then operation priority, then the order they were added) as running ones complete.
// Thread-safe.
class QSOutstandingFetchOperationManager final
    : public std::enable_shared_from_this<QSOutstandingFetchOperationManager> {
public:
    explicit QSOutstandingFetchOperationManager(int64_t maxConcurrentFetchOperations);
    [[nodiscard]] static std::shared_ptr<QSOutstandingFetchOperationManager> initWithMaxConcurrentFetchOperations(
        int64_t maximum)
    {
        return std::make_shared<QSOutstandingFetchOperationManager>(maximum);
    }

    void addFetchOperation(const std::shared_ptr<QSFetchOperation>& operation);
    [[nodiscard]] int64_t maxConcurrentFetchOperations() const { return _maximum; }
    [[nodiscard]] int64_t runningFetchOperationCount() const;
    [[nodiscard]] int64_t waitingFetchOperationCount() const;

private:
    void _startWaitingOperations();
    void _operationDidFinish();

    const int64_t _maximum;
    const std::shared_ptr<DQQueue> _startQueue;
    mutable std::mutex _mutex;
    std::deque<std::shared_ptr<QSFetchOperation>> _waiting;
    int64_t _running = 0;
};
