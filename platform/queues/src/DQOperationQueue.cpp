/*
 * Starts operations by readiness and priority within a concurrency limit. Adding, finishing or
 * cancelling an operation, as well as changing the limit or the suspension, leads to
 * _startReadyOperations, which picks candidates under the queue's mutex and submits them to a
 * concurrent label queue. Each started operation reports back through _operationFinished, which
 * frees its slot and scans again. Locks are taken in the order queue, operation, dependencies, and
 * keeping to it is what prevents deadlock between scans and state changes.
 */
#include "DQOperationQueue.h"

#include <algorithm>
#include <stdexcept>

DQOperationQueue::DQOperationQueue(Passkey, DQQueuePriority priority)
    : _priority(priority)
    , _labelQueue(DQQueue::createConcurrent(std::string(), priority))
{
}

DQOperationQueue::~DQOperationQueue() = default;

std::shared_ptr<DQOperationQueue> DQOperationQueue::create(DQQueuePriority priority)
{
    return std::make_shared<DQOperationQueue>(Passkey{}, priority);
}

void DQOperationQueue::addOperation(const std::shared_ptr<DQOperation>& operation)
{
    if (!operation) {
        throw std::invalid_argument("DQOperationQueue::addOperation needs an operation");
    }
    {
        std::lock_guard lock(operation->_mutex);
        // Checked and changed under the operation's mutex, so two threads adding the same
        // operation cannot both succeed.
        if (operation->_phase != DQOperation::PhasePending) {
            throw std::invalid_argument("DQOperationQueue::addOperation: the operation was already added to a queue");
        }
        operation->_phase = DQOperation::PhaseQueued;
        operation->_queue = weak_from_this();
    }
    {
        // Taken only after the operation's mutex is released; nesting it there would reverse the
        // order that the scan uses.
        std::lock_guard lock(_mutex);
        _operations.push_back(operation);
    }
    _startReadyOperations();
}

std::shared_ptr<DQOperation> DQOperationQueue::addOperation(std::function<void()> block)
{
    auto operation = DQOperation::create(std::move(block));
    addOperation(operation);
    return operation;
}

void DQOperationQueue::addOperations(
    const std::vector<std::shared_ptr<DQOperation>>& operations, bool waitUntilFinished)
{
    // Added one by one, so the first may already be running while later ones are still being
    // added, and an invalid entry throws after its predecessors were queued.
    for (const auto& operation : operations) {
        addOperation(operation);
    }
    if (waitUntilFinished) {
        for (const auto& operation : operations) {
            operation->waitUntilFinished();
        }
    }
}

std::vector<std::shared_ptr<DQOperation>> DQOperationQueue::operations() const
{
    std::lock_guard lock(_mutex);
    // Returns a snapshot that includes executing operations; they leave the list in
    // _operationFinished.
    return _operations;
}

size_t DQOperationQueue::operationCount() const
{
    std::lock_guard lock(_mutex);
    return _operations.size();
}

long DQOperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(_mutex);
    return _maxConcurrentOperationCount;
}

void DQOperationQueue::setMaxConcurrentOperationCount(long count)
{
    if (count != DQOperationQueueDefaultMaxConcurrentOperationCount && count < 1) {
        throw std::invalid_argument(
            "DQOperationQueue::setMaxConcurrentOperationCount needs -1 or a count of at least 1");
    }
    {
        std::lock_guard lock(_mutex);
        _maxConcurrentOperationCount = count;
    }
    // A higher limit may admit waiting operations now. A lower one stops nothing: with 4 running
    // and a new limit of 2, no operation starts until the count falls below 2.
    _startReadyOperations();
}

bool DQOperationQueue::isSuspended() const
{
    std::lock_guard lock(_mutex);
    return _suspended;
}

void DQOperationQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard lock(_mutex);
        // Suspension holds back new starts only, and operations already executing continue.
        // Resuming relies on the scan below to pick up what became ready meanwhile.
        _suspended = suspended;
    }
    _startReadyOperations();
}

std::string DQOperationQueue::name() const
{
    std::lock_guard lock(_mutex);
    return _name;
}

void DQOperationQueue::setName(std::string name)
{
    auto labelQueue = DQQueue::createConcurrent(name, _priority);
    std::lock_guard lock(_mutex);
    _name = std::move(name);
    _labelQueue = std::move(labelQueue);
}

void DQOperationQueue::cancelAllOperations()
{
    // Iterates over a snapshot because cancel scans this queue again, which locks _mutex and may
    // change the list.
    for (const auto& operation : operations()) {
        operation->cancel();
    }
}

void DQOperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(_mutex);
    if (_labelQueue->isCurrent()) {
        throw std::logic_error(
            "DQOperationQueue::waitUntilAllOperationsAreFinished from one of its own operations would deadlock");
    }
    // The list empties only after completion blocks have run, since _finish calls them before
    // _operationFinished.
    _emptyCondition.wait(lock, [this] { return _operations.empty(); });
}

void DQOperationQueue::_startReadyOperations()
{
    std::vector<std::shared_ptr<DQOperation>> starting;
    std::shared_ptr<DQQueue> labelQueue;
    {
        std::lock_guard lock(_mutex);
        if (_suspended) {
            return;
        }
        labelQueue = _labelQueue;
        // A negative limit means no limit. With a limit of 3 and 1 executing, the loop starts at
        // most 2 operations.
        while (_maxConcurrentOperationCount < 0 || _executingCount < _maxConcurrentOperationCount) {
            // The ready operation of highest priority, the earliest added among equals.
            std::shared_ptr<DQOperation> best;
            DQOperationQueuePriority bestPriority = DQOperationQueuePriorityNormal;
            for (const auto& operation : _operations) {
                std::lock_guard operationLock(operation->_mutex);
                if (operation->_phase != DQOperation::PhaseQueued || !operation->_readyLocked()) {
                    continue;
                }
                // The strict comparison keeps the earlier of two equals: for A normal, B high, C
                // high in order of adding, B is chosen first and C in the next pass.
                if (!best || operation->_queuePriority > bestPriority) {
                    best = operation;
                    bestPriority = operation->_queuePriority;
                }
            }
            if (!best) {
                break;
            }
            {
                // Marked while the queue's mutex is still held, so neither the next pass nor a
                // scan on another thread can pick the same operation again.
                std::lock_guard operationLock(best->_mutex);
                best->_phase = DQOperation::PhaseExecuting;
            }
            ++_executingCount;
            starting.push_back(std::move(best));
        }
    }
    // Submitted after the mutex is released, in the order chosen; on a concurrent queue this fixes
    // the order of submission, not of completion.
    for (auto& operation : starting) {
        // The running operation keeps its queue alive until it has finished.
        labelQueue->async([self = shared_from_this(), operation = std::move(operation)] { operation->_run(); });
    }
}

void DQOperationQueue::_operationFinished(const std::shared_ptr<DQOperation>& operation)
{
    {
        std::lock_guard lock(_mutex);
        // The slot and the list entry go under one lock, so a scan sees both changes together.
        --_executingCount;
        std::erase(_operations, operation);
        if (_operations.empty()) {
            _emptyCondition.notify_all();
        }
    }
    // The freed slot or the finished dependency may let another operation start.
    _startReadyOperations();
}
