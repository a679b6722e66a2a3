#include "BSRunLoop.h"

#include "BSNoDestructor.h"
#include "DQQueue.h"
#include "DQThreadState.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Conditions may depend on things no block announces; check them at least this often.
constexpr auto kConditionRecheck = std::chrono::milliseconds(20);

SteadyClock::time_point steadyDeadline(double seconds)
{
    const auto now = SteadyClock::now();
    if (!(seconds > 0)) {
        return now;
    }
    // Clamp so that huge time-outs cannot overflow the clock's representation.
    const double clamped = std::min(seconds, 1.0e9);
    return now + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(clamped));
}

struct Relock {
    std::unique_lock<std::mutex>& lock;
    ~Relock() { lock.lock(); }
};

struct DepthScope {
    int& depth;
    explicit DepthScope(int& value)
        : depth(value)
    {
        ++depth;
    }
    ~DepthScope() { --depth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
};

} // namespace

BSRunLoop& BSRunLoop::main()
{
    // Never destroyed: blocks still pending at exit are not run or destroyed.
    static BSNoDestructor<BSRunLoop> loop;
    return *loop;
}

bool BSRunLoop::isMainThread()
{
    // On Linux the initial thread's id is the process id.
    return gettid() == getpid();
}

void BSRunLoop::_requireMainThread(const char* operation) const
{
    if (!isMainThread()) {
        throw std::logic_error(std::string("BSRunLoop::") + operation + " must be called on the main thread");
    }
}

void BSRunLoop::_enqueue(std::function<void()> block)
{
    {
        std::lock_guard lock(_mutex);
        _blocks.push_back(std::move(block));
        _condition.notify_all();
    }
    _interruptEventSource();
}

void BSRunLoop::wakeUp()
{
    {
        std::lock_guard lock(_mutex);
        ++_wakeUps;
        _condition.notify_all();
    }
    _interruptEventSource();
}

void BSRunLoop::setEventSource(std::shared_ptr<BSRunLoopEventSource> source)
{
    std::lock_guard lock(_mutex);
    _eventSource = std::move(source);
}

void BSRunLoop::_interruptEventSource()
{
    // Outside the loop's lock: the source may take locks of its own that its wait holds.
    std::shared_ptr<BSRunLoopEventSource> source;
    {
        std::lock_guard lock(_mutex);
        source = _eventSource;
    }
    if (source) {
        source->interrupt();
    }
}

int BSRunLoop::runDepth() const
{
    std::lock_guard lock(_mutex);
    return _runDepth;
}

bool BSRunLoop::_evaluateUnlocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& condition)
{
    // The condition may post to the main queue; never hold the lock while it runs, and hold it
    // again however the condition ends.
    lock.unlock();
    Relock relock{lock};
    return condition();
}

bool BSRunLoop::_runOneBlock(std::unique_lock<std::mutex>& lock)
{
    if (_blocks.empty()) {
        return false;
    }
    auto block = std::move(_blocks.front());
    _blocks.pop_front();
    lock.unlock();
    // An exception leaves the block behind and reaches the caller of the run call: on the main
    // thread someone is there to handle it.
    Relock relock{lock};
    DQCurrentQueueScope scope(DQQueue::main().get());
    block();
    block = nullptr;
    return true;
}

void BSRunLoop::run()
{
    _requireMainThread("run");
    std::unique_lock lock(_mutex);
    DepthScope depth(_runDepth);
    while (true) {
        if (_stopRequests > 0) {
            --_stopRequests;
            return;
        }
        if (_runOneBlock(lock)) {
            continue;
        }
        if (auto source = _eventSource) {
            // A block or stop that comes in from here on interrupts the wait.
            lock.unlock();
            Relock relock{lock};
            source->wait();
        } else {
            _condition.wait(lock, [this] { return !_blocks.empty() || _stopRequests > 0; });
        }
    }
}

void BSRunLoop::stop()
{
    {
        std::lock_guard lock(_mutex);
        _stopRequests = std::min(_stopRequests + 1, std::max(_runDepth, 1));
        _condition.notify_all();
    }
    _interruptEventSource();
}

bool BSRunLoop::runUntil(const std::function<bool()>& condition, double timeoutSeconds)
{
    _requireMainThread("runUntil");
    const auto deadline = steadyDeadline(timeoutSeconds);
    DQRunUntilWaiters.fetch_add(1, std::memory_order_acq_rel);
    struct WaiterScope {
        ~WaiterScope() { DQRunUntilWaiters.fetch_sub(1, std::memory_order_acq_rel); }
    } waiterScope;
    std::unique_lock lock(_mutex);
    DepthScope depth(_runDepth);
    while (true) {
        if (_evaluateUnlocked(lock, condition)) {
            return true;
        }
        const auto now = SteadyClock::now();
        if (now >= deadline) {
            return false;
        }
        if (_runOneBlock(lock)) {
            continue;
        }
        const uint64_t seen = _wakeUps;
        _condition.wait_until(
            lock, std::min(deadline, now + kConditionRecheck), [&] { return !_blocks.empty() || _wakeUps != seen; });
    }
}

size_t BSRunLoop::runOnce(double timeoutSeconds)
{
    _requireMainThread("runOnce");
    std::unique_lock lock(_mutex);
    DepthScope depth(_runDepth);
    if (_blocks.empty() && timeoutSeconds > 0) {
        _condition.wait_until(lock, steadyDeadline(timeoutSeconds), [this] { return !_blocks.empty(); });
    }
    const size_t pending = _blocks.size();
    size_t ran = 0;
    while (ran < pending && _runOneBlock(lock)) {
        ++ran;
    }
    return ran;
}

void BSRunLoop::runFor(double seconds)
{
    _requireMainThread("runFor");
    const auto deadline = steadyDeadline(seconds);
    std::unique_lock lock(_mutex);
    DepthScope depth(_runDepth);
    while (SteadyClock::now() < deadline) {
        if (!_runOneBlock(lock)) {
            _condition.wait_until(lock, deadline, [this] { return !_blocks.empty(); });
        }
    }
}
