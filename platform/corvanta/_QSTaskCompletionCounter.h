#pragma once

#include <atomic>
#include <functional>
#include <memory>

class DQQueue;

// Calls a completion once, on a queue, after `targetCount` tasks said they are done. Thread-safe.
class _QSTaskCompletionCounter final {
public:
    [[nodiscard]] static std::shared_ptr<_QSTaskCompletionCounter> counterWithTargetCount(
        int64_t targetCount, std::shared_ptr<DQQueue> queue, std::function<void()> completion);

    // One task done; the one that reaches the target schedules the completion.
    void completeTask();
    [[nodiscard]] int64_t completedCount() const { return _completed.load(); }

    _QSTaskCompletionCounter(int64_t targetCount, std::shared_ptr<DQQueue> queue, std::function<void()> completion);

private:
    const int64_t _targetCount;
    std::shared_ptr<DQQueue> _queue;
    std::function<void()> _completion;
    std::atomic<int64_t> _completed{0};
};
