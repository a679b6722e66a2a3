#pragma once

#include "BSNoDestructor.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Something besides the main queue that the main thread waits on: a window's events. While
// `run()` has no block to run it calls `wait()` instead of sleeping; `wait()` handles what
// arrived (on the main thread) and returns. `interrupt()` may come from any thread, whenever a
// block arrives or the loop is stopped or woken: it must make the current `wait()`, or the
// next one when none is waiting, return soon.
class BSRunLoopEventSource {
public:
    virtual ~BSRunLoopEventSource() = default;
    virtual void wait() = 0;
    virtual void interrupt() = 0;
};

// The main thread's run loop: it runs the blocks of the main queue (`DQQueue::main()`), one
// at a time and in order. The main thread is the process's initial thread (the one running
// `main()`); every run call must come from it and throws std::logic_error elsewhere.
//
// An exception thrown by a main-queue block leaves that block behind and propagates out of the
// run call that ran it.
//
// An application calls `run()` once and it returns only after `stop()`. Tests drive the loop
// with `runUntil(condition, timeout)`; its time-out is measured on the real steady clock, not
// on BSClock, so a test that controls the clock can never hang here.
class BSRunLoop final {
public:
    [[nodiscard]] static BSRunLoop& main();
    // Whether the calling thread is the process's main thread.
    [[nodiscard]] static bool isMainThread();

    // Runs main-queue blocks until `stop()`; with nothing to do it sleeps.
    void run();
    // Makes the innermost active `run()` return after its current block; when none runs, the
    // next `run()` returns at once. Any thread may call it.
    void stop();

    // Runs main-queue blocks until `condition` holds (checked before the first block, after
    // each block, whenever a block on any queue finishes, and at least every 20 ms) or until
    // `timeoutSeconds` of real time passed. Returns whether the condition held.
    [[nodiscard]] bool runUntil(const std::function<bool()>& condition, double timeoutSeconds);
    // Runs the blocks that are pending now (not those they add), waiting at most
    // `timeoutSeconds` for the first. Returns how many blocks ran.
    size_t runOnce(double timeoutSeconds = 0);
    // Runs main-queue blocks for `seconds` of real time.
    void runFor(double seconds);

    // Number of nested run calls active (0 when the loop is not running).
    [[nodiscard]] int runDepth() const;

    // Wakes the loop so that a waiting `runUntil` checks its condition again.
    void wakeUp();

    // The one event source `run()` waits on besides the main queue (null: none).
    void setEventSource(std::shared_ptr<BSRunLoopEventSource> source);

    BSRunLoop(const BSRunLoop&) = delete;
    BSRunLoop& operator=(const BSRunLoop&) = delete;

private:
    friend class DQQueue;
    friend class BSNoDestructor<BSRunLoop>; // main()
    BSRunLoop() = default;
    ~BSRunLoop() = default;

    void _enqueue(std::function<void()> block);
    void _interruptEventSource();
    void _requireMainThread(const char* operation) const;
    bool _evaluateUnlocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& condition);
    // Runs one block with the main queue current; false when the queue was empty.
    bool _runOneBlock(std::unique_lock<std::mutex>& lock);

    mutable std::mutex _mutex;
    std::condition_variable _condition;
    std::deque<std::function<void()>> _blocks;
    uint64_t _wakeUps = 0;
    int _runDepth = 0;
    int _stopRequests = 0;
    std::shared_ptr<BSRunLoopEventSource> _eventSource;
};
