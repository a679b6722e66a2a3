#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

// Starts a thread of the queues (pool workers, the delay scheduler, signal readers) with the
// asynchronous signals blocked, so that a signal sent to the process never lands on one of them:
// it stays pending for the thread that reads it (DQSignalSource) or that keeps the default. The
// signals of faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS) stay unblocked,
// so that a crash on a queue thread is still reported.
template <class F>
std::thread DQStartThread(F&& body)
{
    sigset_t blocked;
    sigfillset(&blocked);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
        sigdelset(&blocked, fault);
    }
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    std::thread thread(std::forward<F>(body));
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}
