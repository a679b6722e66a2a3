#include "DQDelayScheduler.h"

#include "DQQueue.h"
#include "DQThreads.h"
#include "DQWorkerPool.h"

#include <algorithm>
#include <chrono>

namespace {
constexpr double kLongestSleep = 3600;
DQDelayScheduler* gScheduler = nullptr;
std::once_flag gSchedulerOnce;
} // namespace

DQDelayScheduler& DQDelayScheduler::shared()
{
    std::call_once(gSchedulerOnce, [] {
        // The pools' exit hook stops this thread too; make sure it exists first.
        (void)DQWorkerPool::forPriority(DQQueuePriorityDefault);
        gScheduler = new DQDelayScheduler();
    });
    return *gScheduler;
}

DQDelayScheduler::DQDelayScheduler()
{
    _observer = BSClock::addObserver([this] {
        std::lock_guard lock(_mutex);
        _submitDueLocked();
        _changed.notify_all();
    });
    _thread = DQStartSystemThread("dq.delays", [this] { _run(); });
}

uint64_t DQDelayScheduler::schedule(double deadline, std::shared_ptr<DQQueue> queue, std::function<void()> block)
{
    std::lock_guard lock(_mutex);
    const uint64_t id = _nextId++;
    if (_stopping) {
        return id;
    }
    _entries.emplace(Key{deadline, id}, Entry{std::move(queue), std::move(block)});
    _deadlines.emplace(id, deadline);
    _changed.notify_all();
    return id;
}

bool DQDelayScheduler::cancel(uint64_t entry)
{
    std::lock_guard lock(_mutex);
    const auto found = _deadlines.find(entry);
    if (found == _deadlines.end()) {
        return false;
    }
    _entries.erase(Key{found->second, entry});
    _deadlines.erase(found);
    return true;
}

void DQDelayScheduler::_submitDueLocked()
{
    // Submitting under the lock keeps due blocks in deadline order even when the clock
    // observer and the thread race; `async` never comes back here.
    const double now = BSClock::monotonic();
    while (!_entries.empty() && _entries.begin()->first.first <= now) {
        auto node = _entries.extract(_entries.begin());
        _deadlines.erase(node.key().second);
        node.mapped().queue->async(std::move(node.mapped().block));
    }
}

void DQDelayScheduler::_run()
{
    std::unique_lock lock(_mutex);
    while (!_stopping) {
        _submitDueLocked();
        if (_entries.empty() || BSClock::isControlled()) {
            // A controlled clock moves only through its observer, which wakes us.
            _changed.wait(lock);
        } else {
            // Sleep in bounded slices: a far deadline (days) must not overflow the clock type.
            const double wait = std::min(_entries.begin()->first.first - BSClock::monotonic(), kLongestSleep);
            if (wait > 0) {
                _changed.wait_for(lock, std::chrono::duration<double>(wait));
            }
        }
    }
}

void DQDelayScheduler::shutdown()
{
    if (!gScheduler) {
        return;
    }
    BSClock::removeObserver(gScheduler->_observer);
    {
        std::lock_guard lock(gScheduler->_mutex);
        gScheduler->_stopping = true;
        gScheduler->_changed.notify_all();
    }
    if (gScheduler->_thread.joinable()) {
        if (gScheduler->_thread.get_id() == std::this_thread::get_id()) {
            gScheduler->_thread.detach();
        } else {
            gScheduler->_thread.join();
        }
    }
}
