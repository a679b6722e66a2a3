#include "DQThread.h"

#include "DQThreads.h"

#include <algorithm>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <utility>

std::thread DQStartSystemThread(std::string_view name, std::function<void()> body)
{
    sigset_t blocked;
    sigfillset(&blocked);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
        sigdelset(&blocked, fault);
    }
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    // Named on the thread itself, before the body, so that the body already sees its name.
    std::thread thread([shortName = std::string(name.substr(0, 15)), body = std::move(body)] {
        ::pthread_setname_np(::pthread_self(), shortName.c_str());
        body();
    });
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}

DQThread DQStartThread(std::string_view name, std::function<void()> body)
{
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread = DQStartSystemThread(name, [body = std::move(body), ended]() mutable {
        body();
        // What the body captured goes before the end is announced: a handle released there must
        // still find its thread running.
        body = nullptr;
        ended->store(true, std::memory_order_release);
    });
    return DQThread(std::move(thread), std::move(ended));
}

DQThread::DQThread(std::thread thread, std::shared_ptr<const std::atomic<bool>> ended) noexcept
    : _thread(std::move(thread))
    , _ended(std::move(ended))
{
}

DQThread& DQThread::operator=(DQThread&& other) noexcept
{
    if (this != &other) {
        join();
        _thread = std::move(other._thread);
        _ended = std::move(other._ended);
    }
    return *this;
}

DQThread::~DQThread() { join(); }

bool DQThread::isCurrent() const noexcept
{
    return _thread.joinable() && _thread.get_id() == std::this_thread::get_id();
}

bool DQThread::hasEnded() const noexcept { return _ended && _ended->load(std::memory_order_acquire); }

void DQThread::join()
{
    if (!_thread.joinable()) {
        return;
    }
    if (isCurrent()) {
        // Nobody can wait for it, and what released the handle is the thread's last work: it
        // ends on its own at once.
        _thread.detach();
        return;
    }
    _thread.join();
}

DQThreadOwner::~DQThreadOwner() { joinAll(); }

void DQThreadOwner::start(std::string_view name, std::function<void()> body)
{
    adopt(DQStartThread(name, std::move(body)));
}

void DQThreadOwner::adopt(DQThread thread)
{
    std::lock_guard lock(_mutex);
    _reapLocked();
    if (thread.joinable()) {
        _threads.push_back(std::move(thread));
    }
}

void DQThreadOwner::joinAll()
{
    std::vector<DQThread> threads;
    {
        std::lock_guard lock(_mutex);
        threads.swap(_threads);
    }
    // Joined outside the lock: a thread that ends may start or hand over another.
    for (auto& thread : threads) {
        thread.join();
    }
}

size_t DQThreadOwner::count() const
{
    std::lock_guard lock(_mutex);
    return _threads.size();
}

void DQThreadOwner::_reapLocked()
{
    std::erase_if(_threads, [](DQThread& thread) {
        if (!thread.hasEnded() || thread.isCurrent()) {
            return false;
        }
        thread.join();
        return true;
    });
}
