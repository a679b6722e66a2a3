#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class DQOperationQueue;

// Order in which ready operations of one operation queue start (higher first; equal: the
// order they were added).
enum DQOperationQueuePriority : long {
    DQOperationQueuePriorityVeryLow = -8,
    DQOperationQueuePriorityLow = -4,
    DQOperationQueuePriorityNormal = 0,
    DQOperationQueuePriorityHigh = 4,
    DQOperationQueuePriorityVeryHigh = 8,
};

// One unit of work of an operation queue. Either a block operation (`create(block)`) or a
// subclass overriding `main()`. An operation runs once, after all its dependencies finished;
// a cancelled operation that has not started finishes without running (its dependents then
// go on). A long `main()` checks `isCancelled()` now and then.
class DQOperation : public std::enable_shared_from_this<DQOperation> {
public:
    [[nodiscard]] static std::shared_ptr<DQOperation> create(std::function<void()> block);
    DQOperation() = default;
    virtual ~DQOperation();
    DQOperation(const DQOperation&) = delete;
    DQOperation& operator=(const DQOperation&) = delete;

    void cancel();
    [[nodiscard]] bool isCancelled() const;
    [[nodiscard]] bool isExecuting() const;
    [[nodiscard]] bool isFinished() const;
    // All dependencies finished (or this operation is cancelled), and it has not started.
    [[nodiscard]] bool isReady() const;

    // `operation` must finish before this one starts. Must be called before this operation is
    // added to a queue (else std::logic_error); a dependency on itself throws too.
    void addDependency(const std::shared_ptr<DQOperation>& operation);
    void removeDependency(const std::shared_ptr<DQOperation>& operation);
    [[nodiscard]] std::vector<std::shared_ptr<DQOperation>> dependencies() const;

    [[nodiscard]] DQOperationQueuePriority queuePriority() const;
    void setQueuePriority(DQOperationQueuePriority priority);

    // Runs on the thread that finished the operation, after it is finished.
    void setCompletionBlock(std::function<void()> block);

    void waitUntilFinished();

protected:
    // The work; the default runs the block given to `create`.
    virtual void main();

private:
    friend class DQOperationQueue;
    enum Phase { PhasePending, PhaseQueued, PhaseExecuting, PhaseFinished };

    // Called by the queue: runs main() unless cancelled, then finishes.
    void _run();
    void _finish();
    bool _readyLocked() const;

    mutable std::mutex _mutex;
    std::condition_variable _finishedCondition;
    Phase _phase = PhasePending;
    bool _cancelled = false;
    DQOperationQueuePriority _queuePriority = DQOperationQueuePriorityNormal;
    std::function<void()> _block;
    std::function<void()> _completionBlock;
    std::vector<std::shared_ptr<DQOperation>> _dependencies;
    std::vector<std::weak_ptr<DQOperation>> _dependents;
    std::weak_ptr<DQOperationQueue> _queue;
};
