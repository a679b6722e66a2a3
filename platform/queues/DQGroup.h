#pragma once

#include <functional>
#include <memory>

class DQQueue;
struct DQWaitable;

// Tracks a set of pieces of work; tells when all of them are done. Share it through a
// shared_ptr when blocks outlive the scope that made it (pending blocks keep its state alive).
class DQGroup final {
public:
    DQGroup();
    ~DQGroup();
    DQGroup(const DQGroup&) = delete;
    DQGroup& operator=(const DQGroup&) = delete;

    void enter();
    // One `leave` per `enter`; more leaves than enters throw std::logic_error.
    void leave();
    // `enter`, then `block` on `queue`, then `leave`.
    void async(const std::shared_ptr<DQQueue>& queue, std::function<void()> block);
    // Submits `block` to `queue` once the group is empty (at once when it already is). Each
    // notify fires once.
    void notify(const std::shared_ptr<DQQueue>& queue, std::function<void()> block);
    // Waits until the group is empty.
    void wait();
    // Waits at most `timeoutSeconds` on BSClock's monotonic clock (see DQSemaphore); true
    // when the group became empty.
    [[nodiscard]] bool wait(double timeoutSeconds);

    struct State;

private:
    std::shared_ptr<State> _state;
};
