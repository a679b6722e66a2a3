/*
 * Counts work in progress and releases waiters and queued notifications when the count returns to
 * zero. Blocks started through the group enter before submission and leave when they end, while
 * other work pairs enter and leave by hand. The counter, condition and notification list sit in
 * one shared state, so a submitted block can still leave after the group object is gone.
 */
#include "DQGroup.h"

#include "DQClockWait.h"
#include "DQQueue.h"

#include <stdexcept>
#include <utility>
#include <vector>

struct DQGroup::State {
    std::shared_ptr<DQWaitable> waitable = std::make_shared<DQWaitable>();
    long count = 0;
    std::vector<std::pair<std::shared_ptr<DQQueue>, std::function<void()>>> notifications;

    void leave()
    {
        decltype(notifications) due;
        {
            std::lock_guard lock(waitable->mutex);
            if (count == 0) {
                throw std::logic_error("DQGroup::leave without a matching enter");
            }
            if (--count == 0) {
                due.swap(notifications);
                waitable->condition.notify_all();
            }
        }
        // Submitted after the mutex is released, so a queue's own locking is not nested inside the
        // group's.
        for (auto& [queue, block] : due) {
            queue->async(std::move(block));
        }
    }
};

DQGroup::DQGroup()
    : _state(std::make_shared<State>())
{
}

DQGroup::~DQGroup() = default;

void DQGroup::enter()
{
    std::lock_guard lock(_state->waitable->mutex);
    ++_state->count;
}

void DQGroup::leave() { _state->leave(); }

void DQGroup::async(const std::shared_ptr<DQQueue>& queue, std::function<void()> block)
{
    if (!queue || !block) {
        throw std::invalid_argument("DQGroup::async needs a queue and a block");
    }
    // Enter before submitting: if the worker entered instead, a wait made right after this call
    // could see zero and return too early.
    enter();
    // The leave runs even when the block throws (the queue then reports the exception).
    queue->async([state = _state, block = std::move(block)] {
        struct Leave {
            State& state;
            ~Leave() { state.leave(); }
        } leave{*state};
        block();
    });
}

void DQGroup::notify(const std::shared_ptr<DQQueue>& queue, std::function<void()> block)
{
    if (!queue || !block) {
        throw std::invalid_argument("DQGroup::notify needs a queue and a block");
    }
    {
        // The same mutex guards the drop to zero in leave, so a notification is either stored
        // before the swap or submitted directly below, not stranded between them.
        std::lock_guard lock(_state->waitable->mutex);
        if (_state->count > 0) {
            _state->notifications.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue->async(std::move(block));
}

void DQGroup::wait() { (void)wait(-1.0); }

bool DQGroup::wait(double timeoutSeconds)
{
    std::unique_lock lock(_state->waitable->mutex);
    return DQWaitFor(_state->waitable, lock, timeoutSeconds, [this] { return _state->count == 0; });
}
