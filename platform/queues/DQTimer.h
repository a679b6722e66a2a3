#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class DQQueue;

// A timer source: runs its handler on a queue after a delay, and then every `interval`
// seconds when repeating, until cancelled. Times follow BSClock's monotonic clock, so a test
// that controls the clock fires timers by advancing it. Fires that were missed (a slow queue,
// a large clock step) are coalesced into one; the timer keeps its phase.
// A scheduled timer keeps itself alive until it is cancelled or, one-shot, has fired.
class DQTimer final : public std::enable_shared_from_this<DQTimer> {
public:
    [[nodiscard]] static std::shared_ptr<DQTimer> oneShot(
        std::shared_ptr<DQQueue> queue, double delay, std::function<void()> handler);
    // `firstDelay` < 0 means one interval. `interval` must be > 0 (else std::invalid_argument).
    [[nodiscard]] static std::shared_ptr<DQTimer> repeating(
        std::shared_ptr<DQQueue> queue, double interval, std::function<void()> handler, double firstDelay = -1);

    // Stops further fires. Called on the timer's own serial queue, no handler runs after it;
    // called elsewhere, a fire already under way may still run once.
    void cancel();
    [[nodiscard]] bool isCancelled() const;
    [[nodiscard]] bool isRepeating() const { return _interval > 0; }
    [[nodiscard]] double interval() const { return _interval; }

    struct Passkey {
        explicit Passkey() = default;
    };
    DQTimer(Passkey, std::shared_ptr<DQQueue> queue, double interval, std::function<void()> handler);
    ~DQTimer();

private:
    void _schedule(double deadline);
    void _fire(double deadline);

    const std::shared_ptr<DQQueue> _queue;
    const double _interval;
    const std::function<void()> _handler;
    mutable std::mutex _mutex;
    bool _cancelled = false;
    uint64_t _pendingEntry = 0;
};
