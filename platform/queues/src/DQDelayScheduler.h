#pragma once

#include "BSClock.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

class DQQueue;

// Holds blocks until their time on BSClock's monotonic clock, then submits them to their
// queue in order of time (ties: scheduling order). In real time one thread sleeps until the
// next deadline; while a test controls the clock, the clock observer submits what became due
// on the thread that advanced the clock, before `advance` returns.
class DQDelayScheduler final {
public:
    [[nodiscard]] static DQDelayScheduler& shared();

    // Returns an entry id for `cancel` (never 0).
    uint64_t schedule(double deadline, std::shared_ptr<DQQueue> queue, std::function<void()> block);
    // Drops the entry if it has not been submitted yet; true when it was dropped.
    bool cancel(uint64_t entry);

    // Stops the thread; run once at exit.
    static void shutdown();

    DQDelayScheduler(const DQDelayScheduler&) = delete;
    DQDelayScheduler& operator=(const DQDelayScheduler&) = delete;

private:
    DQDelayScheduler();
    void _run();
    void _submitDueLocked();

    struct Entry {
        std::shared_ptr<DQQueue> queue;
        std::function<void()> block;
    };
    using Key = std::pair<double, uint64_t>;

    std::mutex _mutex;
    std::condition_variable _changed;
    std::map<Key, Entry> _entries;
    std::map<uint64_t, double> _deadlines;
    uint64_t _nextId = 1;
    bool _stopping = false;
    BSClock::ObserverToken _observer = 0;
    std::thread _thread;
};
