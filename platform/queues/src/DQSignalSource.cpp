#include "DQSignalSource.h"

#include "DQThreads.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

struct DQSignalSource::State {
    int signalDescriptor = -1;
    int cancelDescriptor = -1;
    std::mutex mutex;
    bool resumed = false;
    bool cancelled = false;

    ~State()
    {
        ::close(signalDescriptor);
        ::close(cancelDescriptor);
    }

    std::vector<int> readPending() const
    {
        std::vector<int> signals;
        signalfd_siginfo info{};
        while (::read(signalDescriptor, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            signals.push_back(static_cast<int>(info.ssi_signo));
        }
        return signals;
    }

    // The reader thread: waits for signals or the cancel, hands each signal to the queue.
    static void readLoop(const std::shared_ptr<State>& state, const std::shared_ptr<Handler>& handler, const std::shared_ptr<DQQueue>& queue)
    {
        pollfd watched[2] = {{state->signalDescriptor, POLLIN, 0}, {state->cancelDescriptor, POLLIN, 0}};
        for (;;) {
            if (::poll(watched, 2, -1) < 0 && errno != EINTR) {
                return;
            }
            if (watched[1].revents != 0) {
                return;
            }
            std::weak_ptr<State> weakState = state;
            std::weak_ptr<Handler> weakHandler = handler;
            for (const int signal : state->readPending()) {
                queue->async([weakState, weakHandler, signal] {
                    const auto alive = weakState.lock();
                    const auto current = weakHandler.lock();
                    if (!alive || !current) {
                        return;
                    }
                    {
                        std::lock_guard lock(alive->mutex);
                        if (alive->cancelled) {
                            return;
                        }
                    }
                    (*current)(signal);
                });
            }
        }
    }

    std::shared_ptr<Handler> handler;
};

std::shared_ptr<DQSignalSource> DQSignalSource::create(std::initializer_list<int> signals, std::string* error)
{
    sigset_t mask;
    sigemptyset(&mask);
    for (const int signal : signals) {
        sigaddset(&mask, signal);
    }
    const int blocked = ::pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    if (blocked != 0) {
        if (error) {
            *error = std::string("cannot block the signals: ") + std::strerror(blocked);
        }
        return nullptr;
    }
    auto state = std::make_shared<State>();
    state->signalDescriptor = ::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    state->cancelDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->signalDescriptor < 0 || state->cancelDescriptor < 0) {
        if (error) {
            *error = std::string("cannot read signals: ") + std::strerror(errno);
        }
        return nullptr;
    }
    return std::make_shared<DQSignalSource>(Passkey{}, std::move(state));
}

DQSignalSource::DQSignalSource(Passkey, std::shared_ptr<State> state)
    : _state(std::move(state))
{
}

DQSignalSource::~DQSignalSource()
{
    cancel();
}

void DQSignalSource::resume(Handler handler, std::shared_ptr<DQQueue> queue)
{
    std::shared_ptr<Handler> shared;
    {
        std::lock_guard lock(_state->mutex);
        if (_state->resumed || _state->cancelled) {
            return;
        }
        _state->resumed = true;
        _state->handler = std::make_shared<Handler>(std::move(handler));
        shared = _state->handler;
    }
    DQStartThread([state = _state, shared, queue = queue ? std::move(queue) : DQQueue::main()] { State::readLoop(state, shared, queue); }).detach();
}

void DQSignalSource::cancel()
{
    std::lock_guard lock(_state->mutex);
    if (_state->cancelled) {
        return;
    }
    _state->cancelled = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(_state->cancelDescriptor, &one, sizeof one);
}

int DQSignalSource::descriptor() const
{
    return _state->signalDescriptor;
}

std::vector<int> DQSignalSource::takePending()
{
    return _state->readPending();
}
