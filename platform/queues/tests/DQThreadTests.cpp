/*
 * Checks the threads made by DQStartThread, the DQThread handle that joins them, and the
 * DQThreadOwner that holds several. Semaphores keep a thread from ending or dropping its state
 * until the test has reached the right point, and joins make the results readable. Starting,
 * replacing and destroying handles are thus observed in a fixed order.
 */
#include "DQThread.h"

#include "DQSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <thread>

namespace {

std::string currentThreadName()
{
    // Linux thread names hold 15 characters and a terminator, so the longer name given below comes
    // back as "dq.test.thread.".
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

bool currentThreadBlocks(int signal)
{
    // Passing no new set makes the call below just read the calling thread's mask, whatever the
    // first argument says.
    sigset_t mask;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

} // namespace

TEST(DQThread, RunsTheBodyNamedWithTheAsynchronousSignalsBlocked)
{
    std::string name;
    bool blocksTerm = false;
    bool blocksUsr1 = false;
    bool blocksSegv = true;
    bool blocksAbrt = true;
    DQThread thread = DQStartThread("dq.test.thread.long.name", [&] {
        name = currentThreadName();
        blocksTerm = currentThreadBlocks(SIGTERM);
        blocksUsr1 = currentThreadBlocks(SIGUSR1);
        blocksSegv = currentThreadBlocks(SIGSEGV);
        blocksAbrt = currentThreadBlocks(SIGABRT);
    });
    EXPECT_TRUE(thread.joinable());
    EXPECT_FALSE(thread.isCurrent());
    // The join also makes the plain variables written by the thread readable here.
    thread.join();
    EXPECT_FALSE(thread.joinable());
    EXPECT_EQ(name, "dq.test.thread.");
    EXPECT_TRUE(blocksTerm);
    EXPECT_TRUE(blocksUsr1);
    EXPECT_FALSE(blocksSegv);
    EXPECT_FALSE(blocksAbrt);
    // The starting thread keeps its own mask.
    EXPECT_FALSE(currentThreadBlocks(SIGUSR1));
}

TEST(DQThread, TheHandleJoinsWhenItGoesAndWhenItIsReplaced)
{
    std::atomic<int> finished = 0;
    DQSemaphore go(0);
    {
        DQThread thread = DQStartThread("dq.test", [&] { ++finished; });
        // The new thread starts first, then the assignment joins the old one. The new thread is
        // held on the semaphore, so the count is exactly 1 after this statement.
        thread = DQStartThread("dq.test", [&] {
            go.wait();
            ++finished;
        });
        EXPECT_EQ(finished.load(), 1);
        // Must come before the scope ends: the handle's destructor joins, and without the signal
        // it would wait forever.
        go.signal();
    }
    EXPECT_EQ(finished.load(), 2);
}

// A thread whose shared state, holding the handle, goes away on the thread itself: the handle
// cannot wait for its own thread, and lets it go as it ends.
TEST(DQThread, AHandleReleasedOnItsOwnThreadLetsItGo)
{
    struct Shared {
        DQThread thread;
    };
    auto shared = std::make_shared<Shared>();
    auto released = std::make_shared<DQSemaphore>(0);
    bool wasCurrent = false;
    auto started = std::make_shared<DQSemaphore>(0);
    shared->thread = DQStartThread("dq.test.self", [keep = shared, started, released, &wasCurrent]() mutable {
        // Waits until the test has stored the handle and dropped its own reference, which leaves
        // keep as the last owner.
        started->wait();
        wasCurrent = keep->thread.isCurrent();
        // Destroys Shared, and the handle in it, on the very thread the handle stands for; joining
        // here would be a thread waiting for itself.
        keep.reset();
        released->signal();
    });
    std::weak_ptr<Shared> weak = shared;
    shared.reset();
    started->signal();
    released->wait();
    EXPECT_TRUE(wasCurrent);
    EXPECT_TRUE(weak.expired());
}

TEST(DQThreadOwner, JoinsTheEndedAsItStartsMoreAndTheRestWhenAsked)
{
    DQThreadOwner owner;
    DQThread ended = DQStartThread("dq.test.ended", [] {});
    // Makes sure the thread has ended before it is adopted; otherwise the next start might find it
    // still running and the count below would vary.
    while (!ended.hasEnded()) {
        std::this_thread::yield();
    }
    owner.adopt(std::move(ended));
    EXPECT_EQ(owner.count(), 1u);
    auto go = std::make_shared<DQSemaphore>(0);
    std::atomic<int> finished = 0;
    for (int index = 0; index < 3; ++index) {
        owner.start("dq.test.waiting", [go, &finished] {
            go->wait();
            ++finished;
        });
    }
    // The ended one went as the next started; the waiting ones stay until joined.
    EXPECT_EQ(owner.count(), 3u);
    for (int index = 0; index < 3; ++index) {
        go->signal();
    }
    owner.joinAll();
    EXPECT_EQ(owner.count(), 0u);
    EXPECT_EQ(finished.load(), 3);
}
