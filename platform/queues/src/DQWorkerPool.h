#pragma once

#include "DQQueue.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// The threads behind one queue priority. A pool grows a thread whenever jobs wait and no
// thread is idle (up to a cap), so blocks that wait on each other (a semaphore handed between
// two blocks) do not starve; threads idle for a while end. At process exit the pools stop:
// waiting jobs are dropped and running ones get a short grace period.
class DQWorkerPool final {
public:
    [[nodiscard]] static DQWorkerPool& forPriority(DQQueuePriority priority);

    void submit(std::function<void()> job);

    DQWorkerPool(const DQWorkerPool&) = delete;
    DQWorkerPool& operator=(const DQWorkerPool&) = delete;

    // Stops every pool; run once at exit.
    static void shutdownAll();

    // While one lives on a pool thread, that thread waits for other work (a `sync` for its
    // turn) and does not count against the pool's limit: the pool starts another thread for
    // waiting jobs, so blocks that wait can never hold up the work they wait for.
    class BlockedScope final {
    public:
        BlockedScope();
        ~BlockedScope();
        BlockedScope(const BlockedScope&) = delete;
        BlockedScope& operator=(const BlockedScope&) = delete;

    private:
        DQWorkerPool* _pool;
    };

private:
    explicit DQWorkerPool(int niceIncrement);
    void _work();
    void _shutdown();
    void _joinExitedLocked(std::vector<std::thread>& joinable);
    // Starts a thread when jobs wait, none is idle and the limits allow one.
    void _growLocked();

    const int _niceIncrement;
    std::mutex _mutex;
    std::condition_variable _workAvailable;
    std::condition_variable _threadExited;
    std::deque<std::function<void()>> _jobs;
    std::map<std::thread::id, std::thread> _threads;
    std::vector<std::thread::id> _exited;
    size_t _idle = 0;
    size_t _live = 0;
    size_t _blocked = 0; // live threads inside a BlockedScope
    bool _stopping = false;
};
