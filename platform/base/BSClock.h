#pragma once

#include <cstdint>
#include <functional>

// The platform's one clock. Wall time is seconds since 2001-01-01 00:00:00 UTC (the reference
// date of BSDate); monotonic time is seconds since an arbitrary start and never goes back.
//
// Tests take control with `BSClock::setControlled(wallSeconds)`: from then on both clocks only
// move when the test calls `advance` or `setWallTime`, and every observer hears about it, so
// timers, delayed blocks and day-change watchers fire as they would in real time.
class BSClock final {
public:
    BSClock() = delete;

    // Seconds since the reference date (2001-01-01 UTC).
    [[nodiscard]] static double now();
    // Monotonic seconds; what delays and animation clocks measure.
    [[nodiscard]] static double monotonic();

    // Freezes both clocks; wall time starts at `wallSeconds`, monotonic time keeps its value.
    static void setControlled(double wallSeconds);
    // Back to the system clocks.
    static void useSystemClock();
    [[nodiscard]] static bool isControlled();

    // Only while controlled: moves both clocks forward by `seconds` (>= 0).
    static void advance(double seconds);
    // Only while controlled: jumps wall time (a "significant time change"); monotonic time stays.
    static void setWallTime(double wallSeconds);

    // Called (on the thread that changed the clock) after every advance, jump or switch of
    // mode. The return value removes the observer.
    using ObserverToken = uint64_t;
    static ObserverToken addObserver(std::function<void()> observer);
    static void removeObserver(ObserverToken token);
};

// Seconds between the Unix epoch and the reference date.
inline constexpr double BSTimeIntervalSince1970OfReferenceDate = 978307200.0;
