#pragma once

#include "DQOperation.h"
#include "DQQueue.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// No limit: as many operations at once as the worker pool gives.
inline constexpr long DQOperationQueueDefaultMaxConcurrentOperationCount = -1;

// Runs operations on worker threads, at most `maxConcurrentOperationCount` at once, ready
// operations by queue priority then in the order added. A new queue is concurrent, unnamed
// and unlimited. Operations run with the queue's name as the current queue label.
class DQOperationQueue final : public std::enable_shared_from_this<DQOperationQueue> {
public:
    [[nodiscard]] static std::shared_ptr<DQOperationQueue> create(DQQueuePriority priority = DQQueuePriorityDefault);
    ~DQOperationQueue();
    DQOperationQueue(const DQOperationQueue&) = delete;
    DQOperationQueue& operator=(const DQOperationQueue&) = delete;

    // An operation belongs to one queue and is added once (else std::invalid_argument).
    void addOperation(const std::shared_ptr<DQOperation>& operation);
    std::shared_ptr<DQOperation> addOperation(std::function<void()> block);
    void addOperations(const std::vector<std::shared_ptr<DQOperation>>& operations, bool waitUntilFinished);

    // Operations added and not yet finished.
    [[nodiscard]] std::vector<std::shared_ptr<DQOperation>> operations() const;
    [[nodiscard]] size_t operationCount() const;

    [[nodiscard]] long maxConcurrentOperationCount() const;
    // -1 (DQOperationQueueDefaultMaxConcurrentOperationCount) or >= 1; else std::invalid_argument.
    void setMaxConcurrentOperationCount(long count);

    // A suspended queue starts no new operation; running ones go on.
    [[nodiscard]] bool isSuspended() const;
    void setSuspended(bool suspended);

    [[nodiscard]] std::string name() const;
    void setName(std::string name);

    // Which worker pool runs the operations.
    [[nodiscard]] DQQueuePriority priority() const { return _priority; }

    void cancelAllOperations();
    // Blocks until every operation added so far (and any added meanwhile) has finished.
    void waitUntilAllOperationsAreFinished();

    struct Passkey {
        explicit Passkey() = default;
    };
    DQOperationQueue(Passkey, DQQueuePriority priority);

private:
    friend class DQOperation;
    // Starts ready operations while the limit allows.
    void _startReadyOperations();
    void _operationFinished(const std::shared_ptr<DQOperation>& operation);

    const DQQueuePriority _priority;
    mutable std::mutex _mutex;
    std::condition_variable _emptyCondition;
    std::vector<std::shared_ptr<DQOperation>> _operations;
    long _maxConcurrentOperationCount = DQOperationQueueDefaultMaxConcurrentOperationCount;
    long _executingCount = 0;
    bool _suspended = false;
    std::string _name;
    // Runs the operations; relabelled by setName.
    std::shared_ptr<DQQueue> _labelQueue;
};
