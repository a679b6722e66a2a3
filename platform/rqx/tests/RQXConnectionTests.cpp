/*
 * Exercises connections and listeners with client and service in one process, mostly against an
 * echo service that records in EchoEvents what it receives. Fixture tests find their services
 * through a temporary RQX_SERVICE_DIR. Most events and replies are delivered on the main queue, so
 * a test advances by running the main run loop until a condition holds or ten seconds pass. Queues
 * and handlers are set before resume, an order new tests should follow.
 */
#include "RQXConnection.h"

#include "BSError.h"
#include "BSLog.h"
#include "BSLogCapture.h"
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "DQQueue.h"
#include "RQXError.h"
#include "RQXListener.h"
#include "RQXServiceDirectory.h"
#include "RQXTransaction.h"
#include "RQXWire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What the echo service saw; shared with its handlers, which may run after a test ended.
struct EchoEvents {
    std::vector<RQXValue> listenerErrors;
    std::vector<RQXValue> connectionErrors;
    std::vector<RQXValue> plainMessages;
    std::vector<std::shared_ptr<RQXConnection>> accepted;
};

class RQXConnectionTest : public testing::Test {
protected:
    // Listeners go first, so the closing run loop turn takes no new connections. That turn
    // delivers late events while the fixture's members, the service directory among them, still
    // exist.
    void TearDown() override
    {
        for (auto& listener : listeners) listener->cancel();
        for (auto& connection : events->accepted) connection->cancel();
        events->accepted.clear();
        BSRunLoop::main().runFor(0.05);
    }

    BSTestTemporaryDirectory directory{"rqx"};
    // Declaration order matters: serviceDir is built from directory and environment from
    // serviceDir, and destruction goes the other way.
    std::string serviceDir = (directory / "services").string();
    BSTestScopedEnvironment environment{"RQX_SERVICE_DIR", serviceDir};

    // An echo service: replies with the request's entries plus the peer's pid and uid.
    std::shared_ptr<RQXListener> startEcho(const std::string& name)
    {
        BSErrorRef error;
        auto listener = RQXListener::create(name, DQQueue::main(), &error);
        EXPECT_TRUE(listener) << (error ? error->description() : "");
        if (!listener) return nullptr;
        // The handler copies the shared pointer instead of capturing the fixture, so an event that
        // comes after the test still has somewhere to go.
        listener->setEventHandler([events = events](const RQXValue& event) {
            if (event.isError()) {
                events->listenerErrors.push_back(event);
                return;
            }
            auto connection = event.connectionValue();
            events->accepted.push_back(connection);
            // A strong pointer here would let the connection's own handler keep it alive; accepted
            // holds the owning one.
            std::weak_ptr<RQXConnection> weak = connection;
            // The echo's events land on the main queue, where the test reads them.
            connection->setTargetQueue(DQQueue::main());
            connection->setEventHandler([events, weak](const RQXValue& message) {
                auto connection = weak.lock();
                // An error has no request to answer. A message whose connection is already gone is
                // filed here too, as there is nothing left to reply through.
                if (message.isError() || !connection) {
                    events->connectionErrors.push_back(message);
                    return;
                }
                // Only a message sent with a reply request yields a reply; the others go to
                // plainMessages, which the order test counts.
                RQXValue reply = RQXCreateReply(message);
                if (reply.isNone()) {
                    events->plainMessages.push_back(message);
                    return;
                }
                for (const auto& [key, value] : message.dictionaryValue()) reply.set(key, value);
                reply.set("pid", RQXValue::int64(connection->peerPid()));
                reply.set("uid", RQXValue::int64(connection->peerUid()));
                connection->sendMessage(reply);
            });
            connection->resume();
        });
        listener->resume();
        listeners.push_back(listener);
        return listener;
    }

    std::shared_ptr<EchoEvents> events = std::make_shared<EchoEvents>();
    std::vector<std::shared_ptr<RQXListener>> listeners;
    // These references point into *events, which must therefore be declared above them and not be
    // replaced during a test.
    std::vector<RQXValue>& listenerErrors = events->listenerErrors;
    std::vector<RQXValue>& connectionErrors = events->connectionErrors;
    std::vector<RQXValue>& plainMessages = events->plainMessages;
};

// Connects without the client classes, so a test can send bytes they would not produce. The caller
// closes the descriptor; -1 means no connection.
int rawConnect(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address and the - 1 keep the path null-terminated, so it must fit in the
    // remaining bytes, 107 on Linux.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Client and service share this process, so the peer's pid and uid must be the test's own.
TEST_F(RQXConnectionTest, RequestGetsItsReplyWithPeerCredentials)
{
    auto listener = startEcho("test.echo");
    ASSERT_TRUE(listener);
    auto connection = RQXConnection::createForService("test.echo");
    connection->setEventHandler([](const RQXValue&) {});
    connection->resume();
    std::optional<RQXValue> reply;
    connection->sendMessageWithReply(RQXValue::dictionary({{"command", RQXValue::int64(1)}}), DQQueue::main(),
        [&](const RQXValue& r) { reply = r; });
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return reply.has_value(); }, 10));
    EXPECT_EQ((*reply)["command"].int64Value(), 1);
    EXPECT_EQ((*reply)["pid"].int64Value(), ::getpid());
    EXPECT_EQ((*reply)["uid"].int64Value(), static_cast<int64_t>(::getuid()));
    EXPECT_EQ(connection->peerPid(), ::getpid());
    connection->cancel();
    EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return !connectionErrors.empty(); }, 10));
    EXPECT_EQ(connectionErrors.front(), RQXErrorConnectionInvalid());
}

TEST_F(RQXConnectionTest, MessagesOfOneConnectionArriveInOrder)
{
    auto listener = startEcho("test.order");
    auto connection = RQXConnection::createForService("test.order");
    connection->setEventHandler([](const RQXValue&) {});
    connection->resume();
    for (int i = 0; i < 50; ++i) connection->sendMessage(RQXValue::dictionary({{"n", RQXValue::int64(i)}}));
    // A lost message keeps the size under 50 and fails here by time-out, before the indexing below
    // could pass the end.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return plainMessages.size() == 50; }, 10));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(plainMessages[size_t(i)]["n"].int64Value(), i);
}

TEST_F(RQXConnectionTest, MissingServiceIsInvalid)
{
    auto connection = RQXConnection::createForService("test.nobody");
    std::optional<RQXValue> event;
    connection->setTargetQueue(DQQueue::main());
    connection->setEventHandler([&](const RQXValue& e) { event = e; });
    connection->resume();
    // The failure is reported twice: as the result of the synchronous call and as an event. The
    // event goes to the main queue, so the run loop has to run before it is seen.
    EXPECT_EQ(connection->sendMessageWithReplySync(RQXValue::dictionary(), 5), RQXErrorConnectionInvalid());
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return event.has_value(); }, 10));
    EXPECT_EQ(*event, RQXErrorConnectionInvalid());
}

TEST_F(RQXConnectionTest, ClientSeesInterruptedWhenTheServiceHangsUp)
{
    auto listener = startEcho("test.gone");
    auto connection = RQXConnection::createForService("test.gone");
    std::optional<RQXValue> event;
    connection->setTargetQueue(DQQueue::main());
    connection->setEventHandler([&](const RQXValue& e) { event = e; });
    connection->resume();
    std::optional<RQXValue> reply;
    connection->sendMessageWithReply(RQXValue::dictionary(), DQQueue::main(), [&](const RQXValue& r) { reply = r; });
    // The round trip proves that the service has accepted the connection; without it accepted
    // could still be empty.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return reply.has_value(); }, 10));
    ASSERT_EQ(events->accepted.size(), 1u);
    events->accepted.front()->cancel();
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return event.has_value(); }, 10));
    // The hang-up itself is reported as interrupted; the connection is not made anew, so a later
    // request on it gets invalid.
    EXPECT_EQ(*event, RQXErrorConnectionInterrupted());
    EXPECT_EQ(connection->sendMessageWithReplySync(RQXValue::dictionary(), 5), RQXErrorConnectionInvalid());
    listener->cancel();
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return !listenerErrors.empty(); }, 10));
    EXPECT_EQ(listenerErrors.front(), RQXErrorConnectionInvalid());
    // A cancelled listener frees its name.
    EXPECT_TRUE(RQXListener::create("test.gone", DQQueue::main()));
}

TEST_F(RQXConnectionTest, SecondListenerForALiveNameIsRefused)
{
    auto listener = startEcho("test.once");
    BSErrorRef error;
    EXPECT_FALSE(RQXListener::create("test.once", DQQueue::main(), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), RQXErrorDomain);
    EXPECT_EQ(error->code(), RQXErrorCodeServiceInUse);
    EXPECT_NE(error->localizedDescription().find("another process"), std::string::npos)
        << (error ? error->description() : "");
    // This name would lead out of the service directory. error still holds the earlier failure, so
    // the code checked below shows that it was replaced.
    EXPECT_FALSE(RQXListener::create("../x", DQQueue::main(), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), RQXErrorCodeInvalidServiceName);
}

TEST_F(RQXConnectionTest, BrokenFramesEndTheConnectionNotTheService)
{
    auto listener = startEcho("test.fuzz");
    const std::string path = serviceDir + "/test.fuzz";
    const std::vector<std::vector<uint8_t>> garbage = {
        {0x7F, 0xFF, 0xFF, 0xFF}, // longer than the limit
        {0, 0, 0, 1, 9}, // shorter than a header
        {0, 0, 0, 21, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 99}, // bad type
    };
    for (const auto& bytes : garbage) {
        const size_t before = connectionErrors.size();
        int fd = rawConnect(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        // The client keeps its end open while it waits, so the error must come from the bytes sent
        // and not from an end of stream.
        EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return connectionErrors.size() > before; }, 10));
        char byte;
        // 0 is an orderly close; -1 is accepted too, since closing a socket with unread data can
        // reset the other end.
        EXPECT_LE(::recv(fd, &byte, 1, 0), 0); // the service hung up
        ::close(fd);
    }
    // The service still answers.
    auto connection = RQXConnection::createForService("test.fuzz");
    connection->setEventHandler([](const RQXValue&) {});
    connection->resume();
    std::optional<RQXValue> reply;
    connection->sendMessageWithReply(RQXValue::dictionary({{"ok", RQXValue::boolean(true)}}), DQQueue::main(),
        [&](const RQXValue& r) { reply = r; });
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return reply.has_value(); }, 10));
    EXPECT_TRUE((*reply)["ok"].boolValue());
}

// One client waits in the listen queue while the process has no descriptor left to accept it with.
// A loop that retried at once would keep a core busy and log each failure, so the test measures
// processor time and counts log lines.
TEST_F(RQXConnectionTest, RunningOutOfDescriptorsPausesAcceptingInsteadOfSpinning)
{
#if defined(__SANITIZE_THREAD__)
    // The thread checker's own descriptors and slower main thread change what this measures:
    // the accept thread takes the client before the limit is set, and processor time is the
    // checker's. The other builds run it.
    GTEST_SKIP() << "not meaningful under ThreadSanitizer";
#endif
    BSLogCapture capture;
    // The sanitizers check a sink's type with a pipe the first time they meet it: meet it now.
    BSLog("com.zovida.rqx.tests", "Descriptors").error("before the limit");
    ASSERT_TRUE(startEcho("test.descriptors"));
    // The kernel completes a connect to a listening socket before accept is called. The client's
    // descriptor has to be made here, ahead of the limit.
    const int client = rawConnect(serviceDir + "/test.descriptors");
    ASSERT_GE(client, 0);
    // From here on no descriptor can be made: the lowest free one is the limit.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free descriptor. If that is 12, then 0 to 11 are in use, and a limit
    // of 12 makes the next accept fail while open descriptors keep working.
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit exhausted = saved;
    exhausted.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    timespec before{};
    timespec after{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    // The clock counts all threads of the process, so a spinning accept thread would show up as
    // nearly 0.5 s, well over the 0.2 s allowed.
    BSRunLoop::main().runFor(0.5);
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    // Restored before the checks, so that a failed one does not leave later tests without
    // descriptors.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    // The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s is 1 - 0.8 = 0.2.
    const double cpuSeconds = double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
    EXPECT_LT(cpuSeconds, 0.2) << "the accept loop spins";
    const auto messages = capture.messages();
    // Exactly one line for the whole half second: further attempts in that time must stay silent.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                  [](const std::string& m) { return m.find("Cannot accept") != std::string::npos; }),
        1);
    // With descriptors back, the waiting connection is taken.
    EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return !events->accepted.empty(); }, 10));
    ::close(client);
}

TEST_F(RQXConnectionTest, AnonymousListenerIsReachedThroughItsEndpoint)
{
    auto listener = RQXListener::createAnonymous(DQQueue::main());
    ASSERT_TRUE(listener);
    listeners.push_back(listener);
    listener->setEventHandler([](const RQXValue& event) {
        if (auto connection = event.connectionValue()) {
            connection->setEventHandler([connection](const RQXValue& message) {
                RQXValue reply = RQXCreateReply(message);
                if (!reply.isNone()) connection->sendMessage(reply.withValue("anonymous", RQXValue::boolean(true)));
            });
            connection->resume();
        }
    });
    listener->resume();
    // No service name is involved: the endpoint string is all the client needs to connect.
    EXPECT_EQ(listener->endpoint().front(), '@');
    auto connection = RQXConnection::createForEndpoint(listener->endpoint());
    connection->setEventHandler([](const RQXValue&) {});
    connection->resume();
    std::optional<RQXValue> reply;
    connection->sendMessageWithReply(RQXValue::dictionary(), DQQueue::main(), [&](const RQXValue& r) { reply = r; });
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return reply.has_value(); }, 10));
    EXPECT_TRUE((*reply)["anonymous"].boolValue());
}

TEST_F(RQXConnectionTest, ServiceDirectoryAdmitsOnlyItsUser)
{
    BSErrorRef error;
    const std::string dir = RQXServiceDirectory(&error);
    ASSERT_EQ(dir, serviceDir) << (error ? error->description() : "");
    struct stat info { };
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ::chmod(dir.c_str(), 0755);
    // The mode is checked again at this call, not only when the directory is made: read and search
    // rights for others, as in 0755, are enough for an empty result.
    EXPECT_TRUE(RQXServiceDirectory(&error).empty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), RQXErrorDomain);
    EXPECT_EQ(error->code(), RQXErrorCodeServiceDirectory);
    EXPECT_NE(error->localizedDescription().find("0700"), std::string::npos);
    // Cleared so that the check below passes only if create sets the error itself.
    error = nullptr;
    EXPECT_FALSE(RQXListener::create("test.open", DQQueue::main(), &error));
    EXPECT_TRUE(error);
    ::chmod(dir.c_str(), 0700);
}

TEST(RQXTransaction, CountsNestedTransactions)
{
    // The count belongs to the process and may not start at zero, so the test compares with it:
    // from 0, two begins give 2 and two ends give 0 again.
    const int64_t before = RQXTransactionCount();
    RQXTransactionBegin();
    RQXTransactionBegin();
    EXPECT_EQ(RQXTransactionCount(), before + 2);
    RQXTransactionEnd();
    RQXTransactionEnd();
    EXPECT_EQ(RQXTransactionCount(), before);
    EXPECT_FALSE(RQXLaunchChannelAvailable());
    EXPECT_FALSE(RQXLaunchChannelSend("interval 1"));
}

TEST_F(RQXConnectionTest, HandlersRunByTheReaderStayOnTheirQueueInOrder)
{
    // An accepted connection whose reader runs the handler, on a serial queue and on the main
    // queue (where the reader hands each message over as before).
    for (const bool onMain : {false, true}) {
        SCOPED_TRACE(onMain ? "main queue" : "serial queue");
        auto listener = RQXListener::createAnonymous(DQQueue::main());
        ASSERT_TRUE(listener);
        listeners.push_back(listener);
        auto queue = onMain ? DQQueue::main() : DQQueue::createSerial("client");
        // Shared ownership lets the handler outlive one pass of the loop. The mutex is needed
        // because a serial queue may run the handler on another thread than the test.
        struct Seen {
            std::mutex mutex;
            std::vector<int64_t> order;
            bool allOnQueue = true;
        };
        auto seen = std::make_shared<Seen>();
        listener->setEventHandler([this, queue, seen](const RQXValue& event) {
            auto connection = event.connectionValue();
            if (!connection) return;
            events->accepted.push_back(connection);
            std::weak_ptr<RQXConnection> weak = connection;
            connection->setTargetQueue(queue);
            connection->setHandlesMessagesOnReader(true);
            connection->setEventHandler([weak, queue, seen](const RQXValue& message) {
                auto connection = weak.lock();
                // Error events, such as one after a cancel, are no dictionaries and must not enter
                // order.
                if (!connection || !message.isDictionary()) return;
                {
                    std::lock_guard lock(seen->mutex);
                    // Recorded before the reply is sent, so twenty replies mean that order is
                    // complete.
                    seen->order.push_back(message["n"].int64Value());
                    // Once false it stays false, so a single message handled off the queue still
                    // shows at the end.
                    seen->allOnQueue = seen->allOnQueue && queue->isCurrent();
                }
                RQXValue reply = RQXCreateReply(message);
                if (!reply.isNone()) connection->sendMessage(reply.withValue("n", message["n"]));
            });
            connection->resume();
        });
        listener->resume();
        auto connection = RQXConnection::createForEndpoint(listener->endpoint());
        connection->setEventHandler([](const RQXValue&) {});
        connection->resume();
        std::vector<int64_t> replies;
        for (int i = 0; i < 20; ++i) {
            // Replies come back on the main queue, which the test itself runs, so the replies
            // vector needs no lock.
            connection->sendMessageWithReply(RQXValue::dictionary({{"n", RQXValue::int64(i)}}), DQQueue::main(),
                [&replies](const RQXValue& reply) { replies.push_back(reply["n"].int64Value()); });
        }
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return replies.size() == 20; }, 10));
        std::vector<int64_t> expected(20);
        for (int i = 0; i < 20; ++i) expected[size_t(i)] = i;
        EXPECT_EQ(replies, expected);
        std::lock_guard lock(seen->mutex);
        EXPECT_EQ(seen->order, expected);
        EXPECT_TRUE(seen->allOnQueue);
        connection->cancel();
    }
}
