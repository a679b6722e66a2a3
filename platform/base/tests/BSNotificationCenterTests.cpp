/*
 * Tests which observers a posted notification reaches, on which thread they run, and when they
 * stop being called. Without an executor the block runs inside post; with one, post hands over a
 * block that checks again at run time whether the observer is still registered and its owner
 * alive. Two small executors make this visible: one queues blocks until told to run them, the
 * other starts a thread for each. The last tests change the observer list during delivery and from
 * several threads.
 */
#include "BSNotificationCenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

namespace {

// Holds blocks until the test runs them, so delivery order and timing are explicit.
class ManualExecutor final : public BSExecutor {
public:
    void execute(std::function<void()> block) override { blocks.push_back(std::move(block)); }
    // Each block is taken off the queue before it runs, so it may queue further blocks, which this
    // loop then runs as well. There is no lock, so everything has to happen on one thread.
    void runAll()
    {
        while (!blocks.empty()) {
            auto block = std::move(blocks.front());
            blocks.pop_front();
            block();
        }
    }
    std::deque<std::function<void()>> blocks;
};

// Runs each block on a thread of its own.
class ThreadExecutor final : public BSExecutor {
public:
    void execute(std::function<void()> block) override { threads.emplace_back(std::move(block)); }
    // Has to be called before the executor is destroyed, because destroying a std::thread that is
    // still joinable terminates the program. A thread can be joined just once, so call it a single
    // time.
    void joinAll()
    {
        for (auto& thread : threads) {
            thread.join();
        }
    }
    std::vector<std::thread> threads;
};

struct Listener {
    void didChange(const BSNotification& notification) { names.push_back(notification.name()); }
    std::vector<std::string> names;
};

struct Sender {
    int identifier = 3;
};

} // namespace

TEST(BSNotificationCenter, DeliversSynchronouslyByNameAndObject)
{
    BSNotificationCenter center;
    const auto sender = std::make_shared<Sender>();
    const auto otherSender = std::make_shared<Sender>();
    std::vector<std::string> heard;
    // A null object accepts notifications from any sender. The second post carries no user info,
    // so its value reads as empty text and the entry is "any:".
    center.addObserver("Changed", nullptr,
        [&](const BSNotification& n) { heard.push_back("any:" + n.userInfo().get("k").stringValue()); });
    center.addObserver("Changed", sender.get(), [&](const BSNotification& n) {
        // A failed ASSERT leaves just this block, not the test, but it does prevent the null
        // dereference below.
        ASSERT_EQ(n.objectAs<Sender>(), sender);
        // Asking for a type the sender does not have gives null instead of a wrong cast.
        EXPECT_EQ(n.objectAs<Listener>(), nullptr);
        heard.push_back("sender:" + std::to_string(n.objectAs<Sender>()->identifier));
    });
    center.addObserver("", nullptr, [&](const BSNotification& n) { heard.push_back("all:" + n.name()); });

    center.post("Changed", sender, BSValue::dictionary({{"k", "v"}}));
    center.post("Changed", otherSender);
    center.post("Other");
    // Within a post, observers run in the order of registration. The first post reaches all three,
    // the second skips the sender-bound one, and the third reaches just the nameless one: 3 + 2 +
    // 1 = 6 entries.
    EXPECT_EQ(
        heard, (std::vector<std::string>{"any:v", "sender:3", "all:Changed", "any:", "all:Changed", "all:Other"}));
}

TEST(BSNotificationCenter, DeliversOnTheRegisteredExecutor)
{
    BSNotificationCenter center;
    const auto executor = std::make_shared<ManualExecutor>();
    int calls = 0;
    center.addObserver("Tick", nullptr, executor, [&](const BSNotification& n) {
        // The count has to match the number of calls so far plus one, which also proves that the
        // blocks run in posting order.
        EXPECT_EQ(n.userInfo().get("count"), BSValue(calls + 1));
        ++calls;
    });
    center.post("Tick", BSValue::dictionary({{"count", 1}}));
    center.post("Tick", BSValue::dictionary({{"count", 2}}));
    // Nothing may run inside post; the two deliveries wait in the queue until runAll.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(executor->blocks.size(), 2u);
    executor->runAll();
    EXPECT_EQ(calls, 2);
}

TEST(BSNotificationCenter, DeliversOnAnotherThread)
{
    BSNotificationCenter center;
    std::mutex mutex;
    std::condition_variable condition;
    std::thread::id deliveredOn;
    bool delivered = false;
    const auto executor = std::make_shared<ThreadExecutor>();
    const auto token = center.addObserver("Ping", nullptr, executor, [&](const BSNotification&) {
        // The block runs on another thread, so the lock protects both variables that the test
        // reads afterwards.
        std::lock_guard lock(mutex);
        deliveredOn = std::this_thread::get_id();
        delivered = true;
        condition.notify_all();
    });
    center.post("Ping");
    {
        std::unique_lock lock(mutex);
        // The predicate covers a delivery that came before the wait began as well as spurious
        // wake-ups. The time limit turns a lost delivery into a failure instead of a hang.
        EXPECT_TRUE(condition.wait_for(lock, std::chrono::seconds(10), [&] { return delivered; }));
        EXPECT_NE(deliveredOn, std::this_thread::get_id());
    }
    center.removeObserver(token);
    // The wait can end while the delivering thread is still finishing its block, so it is joined
    // before the mutex and condition go out of scope. The lock was released above, because a late
    // block needs it to finish.
    executor->joinAll();
}

TEST(BSNotificationCenter, RemovedObserverIsNotCalledEvenWhenAlreadyQueued)
{
    BSNotificationCenter center;
    const auto executor = std::make_shared<ManualExecutor>();
    int calls = 0;
    const auto token = center.addObserver("Tick", nullptr, executor, [&](const BSNotification&) { ++calls; });
    center.post("Tick");
    // The block is already queued and will still run, so it must notice the removal itself.
    center.removeObserver(token);
    executor->runAll();
    EXPECT_EQ(calls, 0);
    center.post("Tick");
    // A post after the removal does not even queue a block.
    EXPECT_TRUE(executor->blocks.empty());
}

TEST(BSNotificationCenter, WeakObserverExpires)
{
    BSNotificationCenter center;
    auto listener = std::make_shared<Listener>();
    center.addObserver(listener, &Listener::didChange, "Changed");
    center.post("Changed");
    EXPECT_EQ(listener->names, std::vector<std::string>{"Changed"});

    const std::weak_ptr<Listener> weakListener = listener;
    // This was the last strong reference; the expired weak pointer shows that the center does not
    // keep the listener alive.
    listener.reset();
    EXPECT_TRUE(weakListener.expired());
    // A dead observer is still counted until the next post finds it and clears it out.
    EXPECT_EQ(center.observerCount(), 1u);
    center.post("Changed");
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST(BSNotificationCenter, WeakObserverQueuedOnAnExecutorSkipsADeadOwner)
{
    BSNotificationCenter center;
    const auto executor = std::make_shared<ManualExecutor>();
    auto owner = std::make_shared<int>(1);
    int calls = 0;
    center.addWeakObserver(owner, "Changed", nullptr, executor, [&](const BSNotification&) { ++calls; });
    center.post("Changed");
    // The owner was alive when the notification was posted, so a check made just at that time
    // would let the call through.
    owner.reset();
    executor->runAll();
    EXPECT_EQ(calls, 0);
}

TEST(BSNotificationCenter, ObserverMayRemoveItselfAndOthersWhileCalled)
{
    BSNotificationCenter center;
    // Declared ahead of the blocks, which capture them by reference and read the tokens when
    // called, after both have been assigned.
    BSNotificationObserverToken first = 0;
    BSNotificationObserverToken second = 0;
    int firstCalls = 0;
    int secondCalls = 0;
    first = center.addObserver("Once", nullptr, [&](const BSNotification&) {
        ++firstCalls;
        // Removing and posting from inside a delivery must not deadlock, so the center has to
        // tolerate calls back into itself here.
        center.removeObserver(first);
        // The second observer matched the same post but has not been called yet; its count of 0
        // shows that removal takes effect within a running post.
        center.removeObserver(second);
        center.post("Nested");
    });
    second = center.addObserver("Once", nullptr, [&](const BSNotification&) { ++secondCalls; });
    center.post("Once");
    center.post("Once");
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST(BSNotificationCenter, ConcurrentPostsAndRemovals)
{
    BSNotificationCenter center;
    // Blocks run on whichever thread posts, so several threads may increment this at once.
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const auto token = center.addObserver("Load", nullptr, [&](const BSNotification&) { ++calls; });
                center.post("Load");
                center.removeObserver(token);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Four threads post 200 times each, and each post reaches at least the thread's own observer,
    // giving 800. Observers registered by other threads at that moment may hear it too, so the
    // total can be higher.
    EXPECT_GE(calls.load(), 800);
    EXPECT_EQ(center.observerCount(), 0u);
}
