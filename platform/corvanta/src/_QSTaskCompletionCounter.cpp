/*
 * Counts finished tasks in an atomic and queues the completion once, when the count reaches the
 * target. With a target of zero or less, the factory queues it at creation.
 */
#include "_QSTaskCompletionCounter.h"

#include "DQQueue.h"

_QSTaskCompletionCounter::_QSTaskCompletionCounter(
    int64_t targetCount, std::shared_ptr<DQQueue> queue, std::function<void()> completion)
    : _targetCount(targetCount)
    , _queue(std::move(queue))
    , _completion(std::move(completion))
{
}

std::shared_ptr<_QSTaskCompletionCounter> _QSTaskCompletionCounter::counterWithTargetCount(
    int64_t targetCount, std::shared_ptr<DQQueue> queue, std::function<void()> completion)
{
    auto counter = std::make_shared<_QSTaskCompletionCounter>(targetCount, std::move(queue), std::move(completion));
    if (targetCount <= 0) {
        // A negative count keeps the loop in completeTask from running.
        counter->_completed.store(-1);
        if (counter->_completion) {
            counter->_queue->async(counter->_completion);
        }
    }
    return counter;
}

void _QSTaskCompletionCounter::completeTask()
{
    int64_t done = _completed.load();
    // Tasks past the target (or after a zero target fired) change nothing.
    while (done >= 0 && done < _targetCount) {
        // A failed exchange reloads done, so the loop tests the target again. With target 3, the
        // call that moves 2 to 3 queues the completion.
        if (_completed.compare_exchange_weak(done, done + 1)) {
            if (done + 1 == _targetCount && _completion) {
                _queue->async(_completion);
            }
            return;
        }
    }
}
