// The agent's services in this process: clients' requests in order and in parallel.

#include "BSLog.h"
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "DQQueue.h"
#include "RQXConnection.h"
#include "VornikIDAuthd.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// Holds the request whose log line contains `marker` until released.
class HoldingSink final : public BSLogSink {
public:
    explicit HoldingSink(std::string marker)
        : _marker(std::move(marker))
    {
    }

    // Blocks the thread that logs the line and thereby stalls the request being handled there.
    // Lines without the marker return before the lock is taken, so other requests can log while
    // one is held.
    void receive(const BSLogEntry& entry) override
    {
        if (entry.message.find(_marker) == std::string::npos) return;
        std::unique_lock lock(_mutex);
        _held = true;
        _condition.notify_all();
        // The limit lets the blocked thread go on after 30 seconds even if a failed assertion ends
        // the test before release() is called. Once _released is set it stays set, so later lines
        // with the marker pass straight through.
        _condition.wait_for(lock, std::chrono::seconds(30), [&] { return _released; });
    }

    bool isHolding()
    {
        std::lock_guard lock(_mutex);
        return _held;
    }

    void release()
    {
        std::lock_guard lock(_mutex);
        _released = true;
        _condition.notify_all();
    }

private:
    std::string _marker;
    std::mutex _mutex;
    std::condition_variable _condition;
    bool _held = false;
    bool _released = false;
};

std::shared_ptr<RQXConnection> connect(const std::string& service)
{
    auto connection = RQXConnection::createForService(service);
    connection->setEventHandler([](const RQXValue&) {});
    connection->resume();
    return connection;
}

} // namespace

TEST(VornikIDAuthdService, OneClientInOrderTwoClientsInParallel)
{
    BSTestTemporaryDirectory directory("pellamon-service");
    // Must be set before the service starts and the clients connect. Being declared after the
    // directory, it is also undone before the directory goes away.
    BSTestScopedEnvironment environment("RQX_SERVICE_DIR", (directory / "services").string());
    const std::string service = "test.pellamon.parallel";
    startAuthenticationService(service, DQQueue::main());

    // Matches the log line of command 1, which only A1 sends; A2 and B1 send command 255 and pass
    // the sink freely.
    auto sink = std::make_shared<HoldingSink>("Auth Command 0x1 (InitializeConnection)");
    BSLog::addSink(sink);

    std::mutex mutex;
    std::vector<std::string> replies; // in arrival order
    auto record = [&](const std::string& what) {
        return [&, what](const RQXValue& reply) {
            std::lock_guard lock(mutex);
            replies.push_back(what + (reply["success"].boolValue() ? ":ok" : ":fail"));
        };
    };
    auto count = [&] {
        std::lock_guard lock(mutex);
        return replies.size();
    };
    // Replies arrive away from the main thread, which is busy in the run loop, so the list and its
    // count are guarded by the mutex.
    auto replyQueue = DQQueue::createSerial("replies");

    auto first = connect(service);
    first->sendMessageWithReply(RQXValue::dictionary({{"command", RQXValue::int64(1)}}), replyQueue, record("A1"));
    first->sendMessageWithReply(RQXValue::dictionary({{"command", RQXValue::int64(255)}}), replyQueue, record("A2"));
    // The second client may connect only once A1 is known to be held; otherwise B1 could come
    // first by mere luck and prove nothing.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return sink->isHolding(); }, 20));

    auto second = connect(service);
    second->sendMessageWithReply(RQXValue::dictionary({{"command", RQXValue::int64(255)}}), replyQueue, record("B1"));
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return count() == 1; }, 20));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(replies, std::vector<std::string>{"B1:ok"})
            << "the second client is answered while the first one is held";
    }
    sink->release();
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return count() == 3; }, 20));
    {
        std::lock_guard lock(mutex);
        // A2 was never held by the sink itself, so its place after A1 shows that one connection's
        // requests are handled in order.
        EXPECT_EQ(replies, (std::vector<std::string>{"B1:ok", "A1:ok", "A2:ok"}));
    }
    BSLog::removeSink(sink);
    first->cancel();
    second->cancel();
    BSRunLoop::main().runFor(0.05);
}

// An unknown command gives the text "?", but an unknown state gives a null pointer, so callers
// must check a state name before they print it. A peer is accepted for the agent's own effective
// user, and the next user number is refused.
TEST(VornikIDAuthdService, CommandNamesAndStates)
{
    EXPECT_STREQ(VornikIDCommandName(0x9999), "TerminateServer");
    EXPECT_STREQ(VornikIDCommandName(0x501), "CheckAccount");
    EXPECT_STREQ(VornikIDCommandName(0x1234), "?");
    EXPECT_STREQ(VornikIDAccountStateName(10), "CertificatePending");
    EXPECT_STREQ(VornikIDAccountStateName(5), "VornikIDValidationRecordNeedsToBeUpdated");
    EXPECT_EQ(VornikIDAccountStateName(7), nullptr);
    EXPECT_TRUE(VornikIDPeerIsAuthorized(::geteuid()));
    EXPECT_FALSE(VornikIDPeerIsAuthorized(::geteuid() + 1));
}
