#pragma once

#include "BSExecutor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

// Priorities of the global concurrent queues. Each priority has its own pool of worker
// threads; low and background threads also run at a raised nice value. A serial or
// concurrent queue made with a priority runs its blocks on that pool.
enum DQQueuePriority : int {
    DQQueuePriorityHigh = 2,
    DQQueuePriorityDefault = 0,
    DQQueuePriorityLow = -2,
    DQQueuePriorityBackground = -32768,
};

// A queue of blocks. Three kinds:
// - the main queue: blocks run one at a time, in order, on the process's main thread, while
//   that thread runs `BSRunLoop::main()`;
// - serial queues: one block at a time, in submission order, on some pool thread;
// - concurrent queues (the global ones included): blocks start in order, run in parallel.
// Queues are reference objects; a queue lives while anyone (including a pending block or
// delay) holds it, so blocks handed to `async` always run.
class DQQueue final : public BSExecutor, public std::enable_shared_from_this<DQQueue> {
public:
    enum Kind { KindMain, KindSerial, KindConcurrent };

    // The main thread's queue; its label is "main".
    [[nodiscard]] static const std::shared_ptr<DQQueue>& main();
    // The shared concurrent queue of a priority (labels "global.high", "global.default",
    // "global.low", "global.background").
    [[nodiscard]] static const std::shared_ptr<DQQueue>& global(DQQueuePriority priority = DQQueuePriorityDefault);
    [[nodiscard]] static std::shared_ptr<DQQueue> createSerial(
        std::string label, DQQueuePriority priority = DQQueuePriorityDefault);
    [[nodiscard]] static std::shared_ptr<DQQueue> createConcurrent(
        std::string label, DQQueuePriority priority = DQQueuePriorityDefault);

    // Label of the queue whose block the calling thread runs (the innermost one when blocks
    // nest through `sync`). On the main thread outside any other queue: "main". On a thread
    // that no queue owns: the empty string.
    [[nodiscard]] static std::string currentLabel();

    [[nodiscard]] const std::string& label() const { return _label; }
    [[nodiscard]] Kind kind() const { return _kind; }
    [[nodiscard]] bool isSerial() const { return _kind != KindConcurrent; }
    [[nodiscard]] DQQueuePriority priority() const { return _priority; }

    // True while the calling thread runs a block of this queue, also through a chain of
    // `sync` calls (a block of A that syncs onto B is on both A and B). The main queue is
    // current anywhere on the main thread.
    [[nodiscard]] bool isCurrent() const;

    void async(std::function<void()> block);

    // Runs `block` and returns when it is done, handing back its result or exception. On a
    // serial queue it runs after every block submitted before it and alone; on a concurrent
    // queue at once. Syncing onto a serial queue that is already current on this thread
    // (directly or through a chain of syncs) would deadlock: it throws std::logic_error.
    template <class F> auto sync(F&& block) -> std::invoke_result_t<F&>
    {
        using Result = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<Result>) {
            _sync(std::function<void()>(std::ref(block)));
        } else {
            std::optional<Result> result;
            _sync(std::function<void()>([&] { result.emplace(block()); }));
            return std::move(*result);
        }
    }

    // Runs `block` on this queue once `seconds` have passed on BSClock's monotonic clock.
    // While a test controls the clock, the block becomes due only when the test advances the
    // clock past its time; blocks due together are submitted in the order of their times
    // (ties: submission order).
    void after(double seconds, std::function<void()> block);

    // BSExecutor: the same as `async`.
    void execute(std::function<void()> block) override { async(std::move(block)); }

    struct State;
    struct Passkey {
        explicit Passkey() = default;
    };
    DQQueue(Passkey, Kind kind, std::string label, DQQueuePriority priority);
    ~DQQueue() override;
    DQQueue(const DQQueue&) = delete;
    DQQueue& operator=(const DQQueue&) = delete;

private:
    void _sync(const std::function<void()>& block);
    void _drain();
    void _handOn();

    const Kind _kind;
    const std::string _label;
    const DQQueuePriority _priority;
    std::unique_ptr<State> _state;
};
