/*
 * Models a unit of work that runs once its dependencies have finished or it has been cancelled. An
 * operation moves from pending to queued to executing to finished; its queue makes the middle
 * steps and calls _run, which ends in _finish. Finishing wakes waiters, runs the completion block,
 * and then prompts the operation's own queue and the queues of its dependents to look for ready
 * work. Dependencies are held strongly, dependents and the queue weakly, so the back links form no
 * ownership cycle.
 */
#include "DQOperation.h"

#include "DQOperationQueue.h"

#include <algorithm>
#include <stdexcept>

std::shared_ptr<DQOperation> DQOperation::create(std::function<void()> block)
{
    if (!block) {
        throw std::invalid_argument("DQOperation::create needs a block");
    }
    auto operation = std::make_shared<DQOperation>();
    operation->_block = std::move(block);
    return operation;
}

DQOperation::~DQOperation() = default;

void DQOperation::main()
{
    if (_block) {
        _block();
    }
}

void DQOperation::cancel()
{
    std::shared_ptr<DQOperationQueue> queue;
    {
        std::lock_guard lock(_mutex);
        if (_phase == PhaseFinished || _cancelled) {
            return;
        }
        // The flag alone does not finish the operation. A queued one still has to be started by
        // its queue, where _run skips main and _finish releases its dependents.
        _cancelled = true;
        queue = _queue.lock();
    }
    // A cancelled operation no longer waits for its dependencies.
    if (queue) {
        queue->_startReadyOperations();
    }
}

bool DQOperation::isCancelled() const
{
    std::lock_guard lock(_mutex);
    return _cancelled;
}

bool DQOperation::isExecuting() const
{
    std::lock_guard lock(_mutex);
    return _phase == PhaseExecuting;
}

bool DQOperation::isFinished() const
{
    std::lock_guard lock(_mutex);
    return _phase == PhaseFinished;
}

bool DQOperation::isReady() const
{
    std::lock_guard lock(_mutex);
    return (_phase == PhasePending || _phase == PhaseQueued) && _readyLocked();
}

// The caller must hold _mutex. An operation without dependencies is ready at once, since all_of is
// true for an empty list.
bool DQOperation::_readyLocked() const
{
    // Lock order: a dependent, then its dependencies.
    return _cancelled || std::all_of(_dependencies.begin(), _dependencies.end(), [](const auto& dependency) {
        return dependency->isFinished();
    });
}

void DQOperation::addDependency(const std::shared_ptr<DQOperation>& operation)
{
    if (!operation || operation.get() == this) {
        throw std::invalid_argument("DQOperation::addDependency needs another operation");
    }
    std::lock_guard lock(_mutex);
    // Dependencies are frozen once the operation is queued, so the queue decides readiness from a
    // list that no longer changes.
    if (_phase != PhasePending) {
        throw std::logic_error("DQOperation::addDependency after the operation was added to a queue");
    }
    // A repeated dependency is ignored, which also keeps the back link below single.
    if (std::find(_dependencies.begin(), _dependencies.end(), operation) != _dependencies.end()) {
        return;
    }
    _dependencies.push_back(operation);
    std::lock_guard dependencyLock(operation->_mutex);
    operation->_dependents.push_back(weak_from_this());
}

void DQOperation::removeDependency(const std::shared_ptr<DQOperation>& operation)
{
    std::lock_guard lock(_mutex);
    if (_phase != PhasePending) {
        throw std::logic_error("DQOperation::removeDependency after the operation was added to a queue");
    }
    // The back link in the other operation stays, so its finish may still prompt a scan of this
    // operation's queue; readiness itself depends on _dependencies alone.
    std::erase(_dependencies, operation);
}

std::vector<std::shared_ptr<DQOperation>> DQOperation::dependencies() const
{
    std::lock_guard lock(_mutex);
    return _dependencies;
}

DQOperationQueuePriority DQOperation::queuePriority() const
{
    std::lock_guard lock(_mutex);
    return _queuePriority;
}

void DQOperation::setQueuePriority(DQOperationQueuePriority priority)
{
    std::lock_guard lock(_mutex);
    // No scan follows: the new value counts the next time the queue picks an operation, and one
    // already started is unaffected.
    _queuePriority = priority;
}

void DQOperation::setCompletionBlock(std::function<void()> block)
{
    std::lock_guard lock(_mutex);
    _completionBlock = std::move(block);
}

void DQOperation::waitUntilFinished()
{
    std::unique_lock lock(_mutex);
    _finishedCondition.wait(lock, [this] { return _phase == PhaseFinished; });
}

void DQOperation::_run()
{
    bool cancelled = false;
    {
        std::lock_guard lock(_mutex);
        // Sampled once before the work begins. A later cancel does not interrupt main, which has
        // to poll isCancelled itself to stop early.
        cancelled = _cancelled;
    }
    if (!cancelled) {
        main();
    }
    _finish();
}

void DQOperation::_finish()
{
    std::function<void()> completion;
    std::vector<std::shared_ptr<DQOperationQueue>> queuesToWake;
    std::shared_ptr<DQOperationQueue> queue;
    std::vector<std::weak_ptr<DQOperation>> dependents;
    {
        std::lock_guard lock(_mutex);
        // Must come before the queues are prompted below, because their scans test isFinished on
        // this operation to decide whether dependents may start.
        _phase = PhaseFinished;
        completion = std::move(_completionBlock);
        _completionBlock = nullptr;
        queue = _queue.lock();
        dependents = _dependents;
        _finishedCondition.notify_all();
    }
    // Runs without the mutex, so the block may query this operation. Threads in waitUntilFinished
    // were already notified and can return before it ends.
    if (completion) {
        completion();
    }
    if (queue) {
        queue->_operationFinished(shared_from_this());
    }
    // Dependents waiting in other queues may be ready now.
    for (const auto& weakDependent : dependents) {
        auto dependent = weakDependent.lock();
        if (!dependent) {
            continue;
        }
        std::shared_ptr<DQOperationQueue> dependentQueue;
        {
            std::lock_guard dependentLock(dependent->_mutex);
            dependentQueue = dependent->_queue.lock();
        }
        // The operation's own queue has just been scanned by _operationFinished, and a queue
        // holding several dependents needs one scan only.
        if (dependentQueue && dependentQueue != queue
            && std::find(queuesToWake.begin(), queuesToWake.end(), dependentQueue) == queuesToWake.end()) {
            queuesToWake.push_back(dependentQueue);
        }
    }
    for (const auto& other : queuesToWake) {
        other->_startReadyOperations();
    }
}
