/*
 * Keeps the queue bookkeeping shared across threads, with one stack of running queues per thread,
 * and runs queued blocks so that an escaping exception is reported before the process ends.
 */
#include "DQThreadState.h"

#include "BSRunLoop.h"

#include <cstdio>
#include <exception>

std::atomic<int> DQRunUntilWaiters{0};
std::atomic<size_t> DQUnfinishedPoolJobs{0};

std::vector<const DQQueue*>& DQCurrentQueueStack()
{
    thread_local std::vector<const DQQueue*> stack;
    return stack;
}

void DQNoteBlockFinished()
{
    // With no waiter the wake-up is skipped, so finishing a block normally costs one atomic load.
    if (DQRunUntilWaiters.load(std::memory_order_acquire) > 0) {
        BSRunLoop::main().wakeUp();
    }
}

void DQRunBlock(const char* label, const std::function<void()>& block)
{
    try {
        block();
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "DQQueue: uncaught exception in a block on queue \"%s\": %s\n", label, exception.what());
        std::terminate();
    } catch (...) {
        std::fprintf(stderr, "DQQueue: uncaught exception in a block on queue \"%s\"\n", label);
        std::terminate();
    }
}
