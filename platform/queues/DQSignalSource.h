#pragma once

#include "BSError.h"
#include "DQQueue.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// Process signals (SIGTERM, SIGINT, SIGCHLD...) as ordinary work: the one place a program of the
// suite takes signals. Creating a source blocks its signals in the calling thread, and so in
// every thread started after it, and reads them from a signalfd; no code runs in a signal
// handler. Make sources in `main()` before anything starts a thread: a thread started earlier
// keeps the signals unblocked and would take them the default way.
//
// Two ways to take them:
// - `resume()`: each signal runs `handler(signal)` on the source's queue (the main queue by
//   default), from a reader thread of the source's own; every signal counts, none is merged
//   away while the handler runs;
// - `descriptor()` and `takePending()` for a program that runs its own poll loop (the launch
//   manager, which stays single-threaded so that it may fork).
class DQSignalSource final {
public:
    using Handler = std::function<void(int signal)>;

    // Nullptr with `error` set (a POSIX error, errno as its code) when the signals cannot be
    // blocked or the signalfd cannot be made.
    [[nodiscard]] static std::shared_ptr<DQSignalSource> create(
        std::initializer_list<int> signals, BSErrorRef* error = nullptr);

    // Delivers every signal to `handler` on `queue` (nullptr: the main queue) until cancelled.
    void resume(Handler handler, std::shared_ptr<DQQueue> queue = nullptr);
    // Ends delivery; signals stay blocked and wait in the kernel.
    void cancel();
    // For the signals that stop a program whose handler's queue may be held by long work: once
    // one of `signals` arrived, the reader thread ends the process (status 128 + the signal) if
    // the handler has not started on its queue `seconds` later (and the source is not
    // cancelled). Set before `resume()`.
    void setExitDeadline(std::initializer_list<int> signals, double seconds);

    // For a poll loop of its own: readable when a signal waits.
    [[nodiscard]] int descriptor() const;
    // The signals that arrived, in order, without waiting.
    [[nodiscard]] std::vector<int> takePending();

    struct State;
    struct Passkey {
        explicit Passkey() = default;
    };
    DQSignalSource(Passkey, std::shared_ptr<State> state);
    ~DQSignalSource();
    DQSignalSource(const DQSignalSource&) = delete;
    DQSignalSource& operator=(const DQSignalSource&) = delete;

private:
    std::shared_ptr<State> _state;
};
