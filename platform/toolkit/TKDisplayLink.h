#pragma once

#include <functional>
#include <memory>

// Calls its target once per screen refresh (60 times a second on BSClock's monotonic time)
// on the main queue, until invalidated.
class TKDisplayLink final : public std::enable_shared_from_this<TKDisplayLink> {
public:
    using Target = std::function<void(TKDisplayLink&)>;

    static std::shared_ptr<TKDisplayLink> displayLinkWithTarget(Target target);
    explicit TKDisplayLink(Target target)
        : _target(std::move(target))
    {
    }

    // Starts the callbacks (the main run loop is the only one there is).
    void addToRunLoop();
    void invalidate();
    [[nodiscard]] bool isPaused() const { return _paused; }
    void setPaused(bool paused) { _paused = paused; }
    // Monotonic time of the last frame, and the time between frames.
    [[nodiscard]] double timestamp() const { return _timestamp; }
    [[nodiscard]] double duration() const { return kFrameDuration; }
    [[nodiscard]] double targetTimestamp() const { return _timestamp + kFrameDuration; }

    static constexpr double kFrameDuration = 1.0 / 60;

private:
    void _schedule();

    Target _target;
    bool _paused = false;
    bool _valid = true;
    bool _running = false;
    double _timestamp = 0;
};
