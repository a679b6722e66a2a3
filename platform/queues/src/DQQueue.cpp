/*
 * Runs blocks on the main run loop, on pool threads, or in the calling thread, depending on the
 * kind of queue. A serial queue keeps one ordered list of async blocks and sync tickets plus an
 * owned flag, and whoever owns the queue is the one thread that runs its blocks. Ownership begins
 * with async or sync on an idle queue and passes between the pool drain and sync callers without
 * being dropped while items remain. A per-thread stack of current queues supplies labels and
 * detects self-deadlock.
 */
#include "DQQueue.h"

#include "BSClock.h"
#include "BSNoDestructor.h"
#include "BSRunLoop.h"
#include "DQDelayScheduler.h"
#include "DQThreadState.h"
#include "DQWorkerPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace {

// A `sync` caller waiting for its turn on a serial queue. Whoever holds the queue hands it on
// directly: either the caller's turn has come, or blocks queued ahead of it remain and the
// caller runs them itself first. No hand-over waits for a free pool thread, so callers
// blocked in `sync` cannot starve the very drain that would release them.
struct SyncTicket {
    // Granted means the ticket was already removed and the caller may run its block. RunAhead
    // leaves the ticket in the list as the mark where the caller must stop running earlier blocks.
    enum State { Waiting, Granted, RunAhead };
    State state = Waiting;
};

} // namespace

struct DQQueue::State {
    // An item carries either a block from async or a ticket from sync, and the other member is
    // null.
    struct Item {
        std::function<void()> block;
        std::shared_ptr<SyncTicket> ticket;
    };
    std::mutex mutex;
    // Shared by the sync callers of this queue, so it is signalled with notify_all and each waiter
    // checks its own ticket.
    std::condition_variable granted;
    std::deque<Item> items;
    // A drain is scheduled or running, or a sync caller holds the queue.
    bool owned = false;
};

DQQueue::DQQueue(Passkey, Kind kind, std::string label, DQQueuePriority priority)
    : _kind(kind)
    , _label(std::move(label))
    , _priority(priority)
    , _state(std::make_unique<State>())
{
}

DQQueue::~DQQueue() = default;

const std::shared_ptr<DQQueue>& DQQueue::main()
{
    // Never destroyed, so blocks may reach it during exit.
    static const BSNoDestructor<std::shared_ptr<DQQueue>> queue(
        std::make_shared<DQQueue>(Passkey{}, KindMain, "main", DQQueuePriorityDefault));
    return *queue;
}

const std::shared_ptr<DQQueue>& DQQueue::global(DQQueuePriority priority)
{
    // Never destroyed, as the main queue.
    static const BSNoDestructor<std::array<std::shared_ptr<DQQueue>, 4>> queues(std::array<std::shared_ptr<DQQueue>, 4>{
        std::make_shared<DQQueue>(Passkey{}, KindConcurrent, "global.high", DQQueuePriorityHigh),
        std::make_shared<DQQueue>(Passkey{}, KindConcurrent, "global.default", DQQueuePriorityDefault),
        std::make_shared<DQQueue>(Passkey{}, KindConcurrent, "global.low", DQQueuePriorityLow),
        std::make_shared<DQQueue>(Passkey{}, KindConcurrent, "global.background", DQQueuePriorityBackground),
    });
    switch (priority) {
    case DQQueuePriorityHigh: return (*queues)[0];
    case DQQueuePriorityLow: return (*queues)[2];
    case DQQueuePriorityBackground: return (*queues)[3];
    // The default queue also serves a priority value outside the four known ones.
    default: return (*queues)[1];
    }
}

std::shared_ptr<DQQueue> DQQueue::createSerial(std::string label, DQQueuePriority priority)
{
    return std::make_shared<DQQueue>(Passkey{}, KindSerial, std::move(label), priority);
}

std::shared_ptr<DQQueue> DQQueue::createConcurrent(std::string label, DQQueuePriority priority)
{
    return std::make_shared<DQQueue>(Passkey{}, KindConcurrent, std::move(label), priority);
}

std::string DQQueue::currentLabel()
{
    const auto& stack = DQCurrentQueueStack();
    if (!stack.empty()) {
        // The innermost queue gives the label: inside a sync from A to B this is B's.
        return stack.back()->label();
    }
    return BSRunLoop::isMainThread() ? main()->label() : std::string();
}

bool DQQueue::isCurrent() const
{
    // The main queue is judged by thread, not by the stack, so it counts as current on the main
    // thread even outside a block.
    if (_kind == KindMain) {
        return BSRunLoop::isMainThread();
    }
    const auto& stack = DQCurrentQueueStack();
    // Searches the whole stack, not just its top, so a block on A that syncs to B still finds A as
    // current.
    return std::find(stack.begin(), stack.end(), this) != stack.end();
}

void DQQueue::async(std::function<void()> block)
{
    if (!block) {
        throw std::invalid_argument("DQQueue::async needs a block");
    }
    switch (_kind) {
    case KindMain: BSRunLoop::main()._enqueue(std::move(block)); return;
    case KindConcurrent:
        // The captured shared pointer keeps the queue alive until the block has run, even if the
        // caller drops its last reference.
        DQWorkerPool::forPriority(_priority).submit([self = shared_from_this(), block = std::move(block)] {
            DQCurrentQueueScope scope(self.get());
            DQRunBlock(self->_label.c_str(), block);
        });
        return;
    case KindSerial: {
        bool startDrain = false;
        {
            std::lock_guard lock(_state->mutex);
            _state->items.push_back({std::move(block), nullptr});
            // Only the call that finds the queue idle schedules a drain. Later blocks are picked
            // up by the current owner, so one serial queue never has two drains at once.
            if (!_state->owned) {
                _state->owned = true;
                startDrain = true;
            }
        }
        if (startDrain) {
            // Submitted outside the lock, but owned is already set, so no other thread can take
            // the queue in between.
            DQWorkerPool::forPriority(_priority).submit([self = shared_from_this()] { self->_drain(); });
        }
        return;
    }
    }
}

void DQQueue::_drain()
{
    DQCurrentQueueScope scope(this);
    std::unique_lock lock(_state->mutex);
    while (true) {
        // The emptiness test and the release of ownership share one lock. A concurrent async
        // either adds its block before the test or finds the queue unowned and starts a new drain.
        if (_state->items.empty()) {
            _state->owned = false;
            return;
        }
        auto item = std::move(_state->items.front());
        _state->items.pop_front();
        // The drain ends here with owned still true, freeing the pool thread instead of making it
        // wait for the sync caller.
        if (item.ticket) {
            // The waiting sync caller now owns the queue and hands it on when done.
            item.ticket->state = SyncTicket::Granted;
            _state->granted.notify_all();
            return;
        }
        // Blocks run unlocked, so they can submit more work to this queue; such work goes to the
        // back of the list.
        lock.unlock();
        DQRunBlock(_label.c_str(), item.block);
        // Destroys the block's captures before it is noted as finished and while the mutex is
        // free, since their destructors may run arbitrary code.
        item.block = nullptr;
        DQNoteBlockFinished();
        lock.lock();
    }
}

// Exceptions from the block reach the caller: directly when it runs in this thread, or through an
// exception_ptr when it runs on the main thread.
void DQQueue::_sync(const std::function<void()>& block)
{
    if (_kind == KindMain) {
        if (BSRunLoop::isMainThread()) {
            throw std::logic_error("DQQueue::sync onto the main queue from the main thread would deadlock");
        }
        struct Completion {
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false;
            std::exception_ptr exception;
        };
        // Shared ownership matters because the main thread still uses the mutex and condition
        // after setting finished, when the caller may already have returned.
        auto completion = std::make_shared<Completion>();
        // Capturing the block by reference works because this function does not return until the
        // block has finished.
        BSRunLoop::main()._enqueue([completion, &block] {
            std::exception_ptr exception;
            try {
                block();
            } catch (...) {
                exception = std::current_exception();
            }
            std::lock_guard lock(completion->mutex);
            completion->exception = exception;
            completion->finished = true;
            completion->done.notify_all();
        });
        DQWorkerPool::BlockedScope blocked;
        std::unique_lock lock(completion->mutex);
        completion->done.wait(lock, [&] { return completion->finished; });
        if (completion->exception) {
            std::rethrow_exception(completion->exception);
        }
        return;
    }
    if (_kind == KindConcurrent) {
        // Order does not matter on a concurrent queue, so the block runs right here without a pool
        // thread.
        DQCurrentQueueScope scope(this);
        block();
        return;
    }
    // Waiting would never end here: the queue is handed on only after the block that made this
    // call returns.
    if (isCurrent()) {
        throw std::logic_error("DQQueue::sync onto serial queue \"" + _label
            + "\" from a block already running on it (directly or through nested syncs) would deadlock");
    }
    {
        std::unique_lock lock(_state->mutex);
        // An idle queue is taken over directly, and the block runs in the calling thread with no
        // switch to the pool.
        if (!_state->owned) {
            _state->owned = true;
        } else {
            auto ticket = std::make_shared<SyncTicket>();
            // The ticket joins the same list as the async blocks, which keeps the caller behind
            // work submitted earlier.
            _state->items.push_back({nullptr, ticket});
            {
                DQWorkerPool::BlockedScope blocked;
                _state->granted.wait(lock, [&] { return ticket->state != SyncTicket::Waiting; });
            }
            // For a list of b1, b2, T1, b3, T2, the caller of T1 runs b1 and b2, removes T1 and
            // runs its own block; handing on then marks T2, whose caller runs b3 first.
            if (ticket->state == SyncTicket::RunAhead) {
                // Blocks submitted before this call still wait: run them here, in order.
                DQCurrentQueueScope scope(this);
                while (true) {
                    auto item = std::move(_state->items.front());
                    _state->items.pop_front();
                    // Reached before any other ticket, because _handOn marks the first ticket in
                    // the list. The items ahead are therefore plain blocks, and the list cannot
                    // run empty before this point.
                    if (item.ticket == ticket) {
                        break;
                    }
                    lock.unlock();
                    DQRunBlock(_label.c_str(), item.block);
                    item.block = nullptr;
                    DQNoteBlockFinished();
                    lock.lock();
                }
            }
        }
    }
    // This thread owns the queue now; hand it on however the block ends.
    struct Release {
        DQQueue* queue;
        ~Release() { queue->_handOn(); }
    } release{this};
    DQCurrentQueueScope scope(this);
    block();
}

// Must be called by the owner without the mutex held. It passes ownership to the next sync caller
// if one waits, otherwise to a new drain, or gives it up when the list is empty.
void DQQueue::_handOn()
{
    {
        std::lock_guard lock(_state->mutex);
        auto& items = _state->items;
        if (items.empty()) {
            _state->owned = false;
            return;
        }
        // No blocks are ahead of this caller, so its ticket is removed here and it can go straight
        // to its own block.
        if (items.front().ticket) {
            items.front().ticket->state = SyncTicket::Granted;
            items.pop_front();
            _state->granted.notify_all();
            return;
        }
        // The first waiting ticket is chosen, so sync callers proceed in the order in which they
        // queued.
        const auto waiter
            = std::find_if(items.begin(), items.end(), [](const auto& item) { return item.ticket != nullptr; });
        if (waiter != items.end()) {
            waiter->ticket->state = SyncTicket::RunAhead;
            _state->granted.notify_all();
            return;
        }
    }
    // Only blocks wait, and no caller is blocked on this queue: a pool thread drains them.
    DQWorkerPool::forPriority(_priority).submit([self = shared_from_this()] { self->_drain(); });
}

void DQQueue::after(double seconds, std::function<void()> block)
{
    if (!block) {
        throw std::invalid_argument("DQQueue::after needs a block");
    }
    // NaN is tested by itself because its comparison with zero is false and would let it through
    // as a deadline.
    if (std::isnan(seconds) || seconds <= 0) {
        async(std::move(block));
        return;
    }
    // The delay becomes an absolute time, so 2.5 seconds at clock reading 100 is due at 102.5. The
    // scheduler then submits through async, which means the block still queues behind earlier work
    // at that moment.
    DQDelayScheduler::shared().schedule(BSClock::monotonic() + seconds, shared_from_this(), std::move(block));
}
