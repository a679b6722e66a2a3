#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

// A thread of its own, started by DQStartThread: joining or destroying the handle waits for the
// thread's end. From the thread itself (a reader whose shared state, and with it the handle, went
// away on the reader) nobody can wait for it; it is let go, as that is its last work.
class DQThread final {
public:
    DQThread() noexcept = default;
    DQThread(DQThread&& other) noexcept = default;
    // Joins the thread this handle held first.
    DQThread& operator=(DQThread&& other) noexcept;
    DQThread(const DQThread&) = delete;
    DQThread& operator=(const DQThread&) = delete;
    ~DQThread();

    [[nodiscard]] bool joinable() const noexcept { return _thread.joinable(); }
    // True on the thread this handle holds.
    [[nodiscard]] bool isCurrent() const noexcept;
    // True once the thread's body returned (its end follows at once).
    [[nodiscard]] bool hasEnded() const noexcept;
    void join();

private:
    friend DQThread DQStartThread(std::string_view name, std::function<void()> body);
    DQThread(std::thread thread, std::shared_ptr<const std::atomic<bool>> ended) noexcept;

    std::thread _thread;
    std::shared_ptr<const std::atomic<bool>> _ended;
};

// The one way to start a thread: `body` runs on a new thread named `name` (the system keeps 15
// bytes of it) with the asynchronous signals blocked, so that a signal sent to the process never
// lands on it: it stays pending for the thread that reads it (DQSignalSource) or that keeps the
// default. The signals of faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS) stay
// unblocked, so that a crash there is still reported.
[[nodiscard]] DQThread DQStartThread(std::string_view name, std::function<void()> body);

// Owns threads nobody waits for one by one (a transfer whose result comes back on a queue): those
// that ended are joined as new ones start, the rest by joinAll() or when the owner goes.
class DQThreadOwner final {
public:
    DQThreadOwner() = default;
    DQThreadOwner(const DQThreadOwner&) = delete;
    DQThreadOwner& operator=(const DQThreadOwner&) = delete;
    ~DQThreadOwner();

    void start(std::string_view name, std::function<void()> body);
    void adopt(DQThread thread);
    void joinAll();
    // The threads not joined yet.
    [[nodiscard]] size_t count() const;

private:
    void _reapLocked();

    mutable std::mutex _mutex;
    std::vector<DQThread> _threads;
};
