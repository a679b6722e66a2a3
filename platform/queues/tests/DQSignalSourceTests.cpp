#include "DQSignalSource.h"

#include "BSRunLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>
#include <vector>

// Signals sent to the process reach whichever thread does not block them, so each case runs in
// a fresh process of its own (the exit code tells the outcome), where the source is made before
// any other thread.
namespace {

int everySignalRunsTheHandlerOnTheMainQueue()
{
    auto source = DQSignalSource::create({SIGUSR1, SIGTERM});
    if (!source) {
        return 2;
    }
    std::vector<int> seen;
    bool onMain = true;
    source->resume([&](int signal) {
        seen.push_back(signal);
        onMain = onMain && BSRunLoop::isMainThread();
    });
    ::kill(::getpid(), SIGUSR1);
    (void)BSRunLoop::main().runUntil([&] { return seen.size() == 1; }, 10);
    ::kill(::getpid(), SIGTERM);
    (void)BSRunLoop::main().runUntil([&] { return seen.size() == 2; }, 10);
    ::kill(::getpid(), SIGTERM); // a later signal counts too
    (void)BSRunLoop::main().runUntil([&] { return seen.size() == 3; }, 10);
    source->cancel();
    return seen == std::vector<int>{SIGUSR1, SIGTERM, SIGTERM} && onMain ? 0 : 1;
}

int aPollLoopTakesThemFromTheDescriptor()
{
    auto source = DQSignalSource::create({SIGUSR2});
    if (!source) {
        return 2;
    }
    ::kill(::getpid(), SIGUSR2);
    pollfd watched{source->descriptor(), POLLIN, 0};
    if (::poll(&watched, 1, 10000) != 1) {
        return 3;
    }
    const auto pending = source->takePending();
    return pending == std::vector<int>{SIGUSR2} && source->takePending().empty() ? 0 : 1;
}

int noHandlerRunsOnceCancelled()
{
    auto source = DQSignalSource::create({SIGUSR1});
    int calls = 0;
    source->resume([&](int) { ++calls; });
    source->cancel();
    ::kill(::getpid(), SIGUSR1);
    BSRunLoop::main().runFor(0.1);
    return calls == 0 ? 0 : 1;
}

// A stop signal while the main thread is held by work that never ends: the reader thread ends
// the process once the deadline passed.
int aStopSignalEndsABusyProcessAfterItsDeadline()
{
    auto source = DQSignalSource::create({SIGTERM});
    if (!source) {
        return 2;
    }
    source->setExitDeadline({SIGTERM}, 0.2);
    source->resume([](int) { std::_Exit(3); }); // never reached: the main thread does not come back
    ::kill(::getpid(), SIGTERM);
    for (;;) {
        ::pause();
    }
}

} // namespace

TEST(DQSignalSource, AStopSignalEndsABusyProcessAfterItsDeadline)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        aStopSignalEndsABusyProcessAfterItsDeadline(), testing::ExitedWithCode(128 + SIGTERM), "did not stop in time");
}

TEST(DQSignalSource, EverySignalRunsTheHandlerOnTheMainQueue)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(everySignalRunsTheHandlerOnTheMainQueue()), testing::ExitedWithCode(0), "");
}

TEST(DQSignalSource, APollLoopTakesThemFromTheDescriptor)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(aPollLoopTakesThemFromTheDescriptor()), testing::ExitedWithCode(0), "");
}

TEST(DQSignalSource, NoHandlerRunsOnceCancelled)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(noHandlerRunsOnceCancelled()), testing::ExitedWithCode(0), "");
}
