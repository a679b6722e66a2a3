/*
 * Turns blocked POSIX signals into handler calls on a queue. A signalfd collects the signals, a
 * reader thread polls it beside an eventfd that announces the cancel, and each signal read becomes
 * one block on the target queue. The source and the reader share one State, whose mutex guards the
 * flags that the reader, the queued blocks and the callers exchange. An exit deadline has to be
 * set before resume, and resume takes effect once at most. If a chosen stop signal's block does
 * not start on the queue in time, the reader ends the process.
 */
#include "DQSignalSource.h"

#include "DQThread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

struct DQSignalSource::State {
    int signalDescriptor = -1;
    int cancelDescriptor = -1;
    std::mutex mutex;
    bool resumed = false;
    bool cancelled = false;
    // Ends after the cancel (or when the source goes), joined with the state.
    DQThread reader;

    // Runs once both the source and the reader have let go of the state, so neither descriptor is
    // closed while the reader still polls it.
    ~State()
    {
        ::close(signalDescriptor);
        ::close(cancelDescriptor);
    }

    // Relies on the descriptor being non-blocking: the loop ends at the first read that does not
    // fill a whole record, which is how an empty descriptor answers. Standard signals do not
    // queue, so two SIGINTs raised before a read give one entry.
    std::vector<int> readPending() const
    {
        std::vector<int> signals;
        signalfd_siginfo info{};
        while (::read(signalDescriptor, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            signals.push_back(static_cast<int>(info.ssi_signo));
        }
        return signals;
    }

    // Ends the process when a stop signal went unanswered past its deadline.
    [[noreturn]] static void exitUnanswered(int signal)
    {
        char message[160];
        // snprintf returns the length the full text would have had, so the write below caps it at
        // 159, the characters that fit before the terminator.
        const int length = std::snprintf(message, sizeof message, "%s: %s: the program did not stop in time; exiting\n",
            program_invocation_short_name, ::strsignal(signal));
        if (length > 0) {
            [[maybe_unused]] const ssize_t written
                = ::write(STDERR_FILENO, message, std::min<size_t>(sizeof message - 1, size_t(length)));
        }
        ::_exit(128 + signal);
    }

    // The reader thread: waits for signals or the cancel, hands each signal to the queue.
    static void readLoop(const std::shared_ptr<State>& state, const std::shared_ptr<Handler>& handler,
        const std::shared_ptr<DQQueue>& queue)
    {
        // Slot 0 is the signals, slot 1 the cancel; the checks below depend on this order.
        pollfd watched[2] = {{state->signalDescriptor, POLLIN, 0}, {state->cancelDescriptor, POLLIN, 0}};
        // A stop signal's deadline, while one is armed.
        bool armed = false;
        std::chrono::steady_clock::time_point deadline{};
        int stopSignal = 0;
        for (;;) {
            // Without an armed deadline, poll waits for as long as it takes.
            int timeout = -1;
            if (armed) {
                const auto left
                    = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                          .count();
                // A deadline already past gives 0, not a negative timeout, which poll would take
                // as endless. The cast drops fractions, so 0.4 ms left also polls with 0; the
                // clock check after poll then sends the loop round again until the deadline is
                // really reached.
                timeout = static_cast<int>(std::max<decltype(left)>(left, 0));
            }
            const int ready = ::poll(watched, 2, timeout);
            if (ready < 0 && errno != EINTR) {
                return;
            }
            // Looked at before the signals, so a cancel wins when both are ready and the pending
            // signals stay unread.
            if (ready > 0 && watched[1].revents != 0) {
                return;
            }
            if (ready == 0 && armed && std::chrono::steady_clock::now() >= deadline) {
                // The flags are read under the mutex that the queued blocks and cancel() take, so
                // a cancel or an answer recorded just before this point still prevents the exit.
                std::lock_guard lock(state->mutex);
                if (state->cancelled) {
                    return;
                }
                if (!state->stopAnswered) {
                    exitUnanswered(stopSignal);
                }
                // The queue took the stop in time: the program ends it its own way.
                armed = false;
                continue;
            }
            // Covers an interrupted poll and a timeout that came slightly early; both just wait
            // again.
            if (ready <= 0) {
                continue;
            }
            // Queued blocks get weak references, so a block waiting on a busy queue does not keep
            // the state or the handler alive.
            std::weak_ptr<State> weakState = state;
            std::weak_ptr<Handler> weakHandler = handler;
            for (const int signal : state->readPending()) {
                const bool stops = std::find(state->deadlineSignals.begin(), state->deadlineSignals.end(), signal)
                    != state->deadlineSignals.end();
                // Only the first stop signal arms the deadline. Repeating it while armed still
                // reaches the handler but does not buy more time.
                if (stops && !armed) {
                    {
                        std::lock_guard lock(state->mutex);
                        // Reset before the block is queued; done afterwards, it could wipe out the
                        // answer of a block that had already run.
                        state->stopAnswered = false;
                    }
                    armed = true;
                    deadline = std::chrono::steady_clock::now()
                        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(state->deadlineSeconds));
                    stopSignal = signal;
                }
                queue->async([weakState, weakHandler, signal, stops] {
                    const auto alive = weakState.lock();
                    const auto current = weakHandler.lock();
                    if (!alive || !current) {
                        return;
                    }
                    {
                        // The lock covers only the flags and is released before the handler runs,
                        // so the handler may itself call cancel(), which takes the same mutex.
                        std::lock_guard lock(alive->mutex);
                        if (alive->cancelled) {
                            return;
                        }
                        // A stop counts as answered when its block starts, not when the handler
                        // returns, so a slow shutdown is not cut off. The "or" keeps an earlier
                        // answer when an ordinary signal follows.
                        alive->stopAnswered = alive->stopAnswered || stops;
                    }
                    (*current)(signal);
                });
            }
        }
    }

    std::shared_ptr<Handler> handler;
    // Set before the reader thread starts, read only by it.
    std::vector<int> deadlineSignals;
    double deadlineSeconds = 0;
    // Whether the handler's queue took the last stop signal (under the mutex).
    bool stopAnswered = false;
};

std::shared_ptr<DQSignalSource> DQSignalSource::create(std::initializer_list<int> signals, BSErrorRef* error)
{
    sigset_t mask;
    sigemptyset(&mask);
    for (const int signal : signals) {
        sigaddset(&mask, signal);
    }
    // signalfd delivers only signals that are blocked; otherwise their usual action would happen
    // instead. The mask belongs to the calling thread and is inherited by threads it starts later,
    // so threads already running keep their own. The call returns its error code rather than
    // setting errno.
    const int blocked = ::pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    if (blocked != 0) {
        if (error) {
            *error = BSError::withDescription(
                BSPOSIXErrorDomain, blocked, std::string("cannot block the signals: ") + std::strerror(blocked));
        }
        return nullptr;
    }
    auto state = std::make_shared<State>();
    state->signalDescriptor = ::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    state->cancelDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->signalDescriptor < 0 || state->cancelDescriptor < 0) {
        if (error) {
            const int failure = errno;
            *error = BSError::withDescription(
                BSPOSIXErrorDomain, failure, std::string("cannot read signals: ") + std::strerror(failure));
        }
        return nullptr;
    }
    return std::make_shared<DQSignalSource>(Passkey{}, std::move(state));
}

DQSignalSource::DQSignalSource(Passkey, std::shared_ptr<State> state)
    : _state(std::move(state))
{
}

// Does not wait for the reader here: it holds its own share of the state and leaves its loop once
// it sees the cancel.
DQSignalSource::~DQSignalSource() { cancel(); }

void DQSignalSource::resume(Handler handler, std::shared_ptr<DQQueue> queue)
{
    std::shared_ptr<Handler> shared;
    {
        std::lock_guard lock(_state->mutex);
        // A second resume, or one after the cancel, does nothing and drops the handler it was
        // given.
        if (_state->resumed || _state->cancelled) {
            return;
        }
        _state->resumed = true;
        _state->handler = std::make_shared<Handler>(std::move(handler));
        shared = _state->handler;
    }
    // A null queue means the main queue.
    auto target = queue ? std::move(queue) : DQQueue::main();
    DQThread reader
        = DQStartThread("dq.signals", [state = _state, shared, target] { State::readLoop(state, shared, target); });
    // The thread starts outside the lock, so a cancel may come before its handle is stored. That
    // cancel is not lost, because the eventfd stays readable until the reader polls it.
    std::lock_guard lock(_state->mutex);
    _state->reader = std::move(reader);
}

// Blocks already queued find the flag set and skip the handler; a handler call already under way
// runs to its end.
void DQSignalSource::cancel()
{
    std::lock_guard lock(_state->mutex);
    if (_state->cancelled) {
        return;
    }
    _state->cancelled = true;
    // An eventfd takes writes of exactly eight bytes. Nobody reads the count back, so one write is
    // enough.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(_state->cancelDescriptor, &one, sizeof one);
}

void DQSignalSource::setExitDeadline(std::initializer_list<int> signals, double seconds)
{
    std::lock_guard lock(_state->mutex);
    // Ignored after resume, because the reader uses these fields without taking the lock.
    if (_state->resumed) {
        return;
    }
    _state->deadlineSignals.assign(signals.begin(), signals.end());
    _state->deadlineSeconds = seconds;
}

int DQSignalSource::descriptor() const { return _state->signalDescriptor; }

// Reads from the same descriptor as the reader thread, so once resumed a signal goes to whichever
// of the two reads it first.
std::vector<int> DQSignalSource::takePending() { return _state->readPending(); }
