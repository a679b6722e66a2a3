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

private:
    explicit DQWorkerPool(int niceIncrement);
    void _work();
    void _shutdown();
    void _joinExitedLocked(std::vector<std::thread>& joinable);

    const int _niceIncrement;
    std::mutex _mutex;
    std::condition_variable _workAvailable;
    std::condition_variable _threadExited;
    std::deque<std::function<void()>> _jobs;
    std::map<std::thread::id, std::thread> _threads;
    std::vector<std::thread::id> _exited;
    size_t _idle = 0;
    size_t _live = 0;
    bool _stopping = false;
};
