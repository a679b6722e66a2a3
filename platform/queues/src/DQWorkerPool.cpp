#include "DQWorkerPool.h"

#include "BSClock.h"
#include "DQDelayScheduler.h"
#include "DQThreadState.h"
#include "DQThreads.h"

#include <chrono>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Threads that run blocks at once, per pool; threads blocked in a `sync` do not count. The
// hard limit bounds all of them together.
constexpr size_t kMaximumThreads = 64;
constexpr size_t kHardMaximumThreads = 1024;
constexpr auto kIdleLifetime = std::chrono::seconds(5);
constexpr auto kExitGrace = std::chrono::milliseconds(500);

// Stops the pools and the delay thread when static objects are destroyed. Made before the
// first pool, after the clock, so it runs before the clock's state goes away.
struct DQShutdown {
    DQShutdown() { (void)BSClock::monotonic(); }
    ~DQShutdown()
    {
        DQDelayScheduler::shutdown();
        DQWorkerPool::shutdownAll();
    }
};

DQWorkerPool* gPools[4] = {};

// The pool whose thread this is, or null.
thread_local DQWorkerPool* tCurrentPool = nullptr;

size_t poolIndex(DQQueuePriority priority)
{
    switch (priority) {
    case DQQueuePriorityHigh: return 0;
    case DQQueuePriorityLow: return 2;
    case DQQueuePriorityBackground: return 3;
    default: return 1;
    }
}

} // namespace

DQWorkerPool& DQWorkerPool::forPriority(DQQueuePriority priority)
{
    static DQShutdown shutdown;
    // Never destroyed: blocks still queued at exit stay unrun rather than being destroyed
    // while other static objects they may capture are gone.
    static const bool made = [] {
        gPools[0] = new DQWorkerPool(0);
        gPools[1] = new DQWorkerPool(0);
        gPools[2] = new DQWorkerPool(5);
        gPools[3] = new DQWorkerPool(10);
        return true;
    }();
    (void)made;
    return *gPools[poolIndex(priority)];
}

DQWorkerPool::DQWorkerPool(int niceIncrement)
    : _niceIncrement(niceIncrement)
{
}

void DQWorkerPool::submit(std::function<void()> job)
{
    std::vector<std::thread> joinable;
    {
        std::lock_guard lock(_mutex);
        if (_stopping) {
            return;
        }
        _jobs.push_back(std::move(job));
        DQUnfinishedPoolJobs.fetch_add(1, std::memory_order_acq_rel);
        _joinExitedLocked(joinable);
        _growLocked();
        _workAvailable.notify_one();
    }
    for (auto& thread : joinable) {
        thread.join();
    }
}

void DQWorkerPool::_growLocked()
{
    if (_stopping || _jobs.size() <= _idle || _live - _blocked >= kMaximumThreads || _live >= kHardMaximumThreads) {
        return;
    }
    ++_live;
    std::thread thread = DQStartSystemThread("dq.worker", [this] { _work(); });
    const auto id = thread.get_id();
    _threads.emplace(id, std::move(thread));
}

DQWorkerPool::BlockedScope::BlockedScope()
    : _pool(tCurrentPool)
{
    if (_pool) {
        std::lock_guard lock(_pool->_mutex);
        ++_pool->_blocked;
        _pool->_growLocked();
    }
}

DQWorkerPool::BlockedScope::~BlockedScope()
{
    if (_pool) {
        std::lock_guard lock(_pool->_mutex);
        --_pool->_blocked;
    }
}

void DQWorkerPool::_joinExitedLocked(std::vector<std::thread>& joinable)
{
    for (const auto& id : _exited) {
        auto found = _threads.find(id);
        if (found != _threads.end()) {
            joinable.push_back(std::move(found->second));
            _threads.erase(found);
        }
    }
    _exited.clear();
}

void DQWorkerPool::_work()
{
    tCurrentPool = this;
    if (_niceIncrement > 0) {
        // Linux applies nice values per thread; raising one needs no privilege.
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), _niceIncrement);
    }
    std::unique_lock lock(_mutex);
    while (true) {
        if (_jobs.empty() && !_stopping) {
            ++_idle;
            const bool woken
                = _workAvailable.wait_for(lock, kIdleLifetime, [this] { return !_jobs.empty() || _stopping; });
            --_idle;
            if (!woken) {
                break;
            }
        }
        if (_stopping) {
            break;
        }
        auto job = std::move(_jobs.front());
        _jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        // Counted off before the wake-up, so that a waiter woken by it sees the count fall.
        DQUnfinishedPoolJobs.fetch_sub(1, std::memory_order_acq_rel);
        DQNoteBlockFinished();
        lock.lock();
    }
    --_live;
    _exited.push_back(std::this_thread::get_id());
    _threadExited.notify_all();
}

void DQWorkerPool::_shutdown()
{
    std::vector<std::thread> joinable;
    std::unique_lock lock(_mutex);
    _stopping = true;
    _workAvailable.notify_all();
    // A worker may itself be calling exit(); do not wait for it.
    const bool onWorker = _threads.count(std::this_thread::get_id()) > 0;
    const size_t self = onWorker ? 1 : 0;
    _threadExited.wait_for(lock, kExitGrace, [&] { return _live <= self; });
    _joinExitedLocked(joinable);
    // Threads still inside a block (blocked forever, say) are left to the process exit.
    for (auto& [id, thread] : _threads) {
        thread.detach();
    }
    _threads.clear();
    lock.unlock();
    for (auto& thread : joinable) {
        thread.join();
    }
}

void DQWorkerPool::shutdownAll()
{
    // Through the guard the pools were made behind: another thread may have made them.
    (void)forPriority(DQQueuePriorityDefault);
    for (auto* pool : gPools) {
        if (pool) {
            pool->_shutdown();
        }
    }
}
