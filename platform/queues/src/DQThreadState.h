#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

class DQQueue;

// Queues whose blocks the calling thread is running, innermost last (a block that syncs onto
// another queue pushes that queue).
std::vector<const DQQueue*>& DQCurrentQueueStack();

class DQCurrentQueueScope final {
public:
    explicit DQCurrentQueueScope(const DQQueue* queue) { DQCurrentQueueStack().push_back(queue); }
    ~DQCurrentQueueScope() { DQCurrentQueueStack().pop_back(); }
    DQCurrentQueueScope(const DQCurrentQueueScope&) = delete;
    DQCurrentQueueScope& operator=(const DQCurrentQueueScope&) = delete;
};

// How many `runUntil` calls wait; while any does, every finished block wakes the main loop so
// that it checks its condition again.
extern std::atomic<int> DQRunUntilWaiters;
void DQNoteBlockFinished();

// Jobs handed to the worker pools and not finished (`DQUnfinishedBackgroundBlockCount`).
extern std::atomic<size_t> DQUnfinishedPoolJobs;

// Runs a block handed to `async`; an exception escaping it is a programming error that would
// otherwise vanish on a worker thread, so it is reported and ends the process.
void DQRunBlock(const char* label, const std::function<void()>& block);
