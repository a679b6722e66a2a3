/*
 * Tests push connections from delivery to delegate, with their files kept in a runtime directory
 * made for each test. Messages come either from a call in this process or from the push-send tool
 * in another one. Callbacks are collected by a recording delegate, and the tests wait on it before
 * they look at what arrived. Port names, topic files and tokens are checked along the way.
 */
#include "QPNConnection.h"

#include "BSTestSupport.h"
#include "DQQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>

namespace {

// Stores what arrives under a mutex and wakes the waiting test. The tests read the vectors without
// the lock afterwards, so they must first wait for the last callback they expect.
class RecordingDelegate final : public QPNConnectionDelegate {
public:
    void didReceiveToken(QPNConnection&, const BSData& token, const std::string& topic, const std::string&) override
    {
        std::lock_guard lock(mutex);
        // The topic comes first and the token second, so .second in the tests is the token.
        tokens.emplace_back(topic, token);
        changed.notify_all();
    }
    void didReceiveIncomingMessage(QPNConnection&, const QPNIncomingMessage& message) override
    {
        std::lock_guard lock(mutex);
        messages.push_back(message);
        changed.notify_all();
    }

    // Returns false if the condition does not hold within 5 seconds. The predicate runs with the
    // mutex held: it may read the vectors but must not lock the mutex again.
    template <class Predicate> bool waitFor(Predicate predicate)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), predicate);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, BSData>> tokens;
    std::vector<QPNIncomingMessage> messages;
};

class QPNConnectionTest : public ::testing::Test {
protected:
    // Declared before _environment, which needs its path when it is constructed.
    BSTestTemporaryDirectory _runtime{"qpn-test"};
    BSTestScopedEnvironment _environment{"XDG_RUNTIME_DIR", _runtime.path().string()};
};

} // namespace

TEST_F(QPNConnectionTest, MessagesReachOnlyConnectionsWithTheTopic)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto connection
        = QPNConnection::create(QPNEnvironmentProduction, "com.example.port", DQQueue::createSerial("qpn test"));
    ASSERT_TRUE(connection->isListening());
    connection->setDelegate(delegate);
    connection->setEnabledTopics({"com.example.topic"});

    // The result tells how many connections took the message: 0 for a topic that is not enabled, 1
    // for the enabled one. The delegate must then hold just one message, which shows that the
    // first did not slip through.
    EXPECT_EQ(QPNDeliverMessage("com.example.other", BSValue::dictionary()), 0);
    EXPECT_EQ(QPNDeliverMessage("com.example.topic", BSValue::dictionary({{"changed", true}})), 1);
    ASSERT_TRUE(delegate->waitFor([&] { return delegate->messages.size() == 1; }));
    EXPECT_EQ(delegate->messages[0].topic(), "com.example.topic");
    EXPECT_TRUE(delegate->messages[0].userInfo()["changed"].boolValue());

    connection->shutdown();
    // After shutdown the same topic has no taker left, and the socket file must be gone too.
    EXPECT_EQ(QPNDeliverMessage("com.example.topic", BSValue::dictionary()), 0);
    EXPECT_FALSE(std::filesystem::exists(QPNServiceDirectory() + "/com.example.port.sock"));
}

// Another process of the port writes its topics at the same moment: its temporary file (here a
// folder where the old fixed name was) must neither be shared nor crash this one.
TEST_F(QPNConnectionTest, TopicsAreWrittenThroughATemporaryOfTheirOwn)
{
    auto connection
        = QPNConnection::create(QPNEnvironmentProduction, "com.example.busy", DQQueue::createSerial("qpn test"));
    ASSERT_TRUE(connection->isListening());
    // A folder cannot be opened for writing as a file, so the topics below can be saved only by
    // way of a different temporary name.
    std::filesystem::create_directories(QPNServiceDirectory() + "/com.example.busy.topics.tmp");
    connection->setEnabledTopics({"com.example.topic"});
    EXPECT_EQ(BSTestReadFile(QPNServiceDirectory() + "/com.example.busy.topics"), "com.example.topic\n");
    // The mask keeps the permission bits and drops the special ones; the rest must be exactly
    // 0600, with no access for group or others.
    EXPECT_EQ(std::filesystem::status(QPNServiceDirectory() + "/com.example.busy.topics").permissions()
            & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    connection->shutdown();
}

TEST_F(QPNConnectionTest, TokensAreStablePerTopic)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto connection
        = QPNConnection::create(QPNEnvironmentProduction, "com.example.tokens", DQQueue::createSerial("qpn test"));
    connection->setDelegate(delegate);
    // The checks count on callbacks coming in the order of the requests: tokens 0 and 1 belong to
    // "a" and must match, token 2 belongs to "b" and must differ.
    connection->requestTokenForTopic("a", "");
    connection->requestTokenForTopic("a", "");
    connection->requestTokenForTopic("b", "");
    ASSERT_TRUE(delegate->waitFor([&] { return delegate->tokens.size() == 3; }));
    EXPECT_EQ(delegate->tokens[0].second, delegate->tokens[1].second);
    EXPECT_NE(delegate->tokens[0].second, delegate->tokens[2].second);
    EXPECT_EQ(delegate->tokens[0].second.size(), 32u);
}

TEST_F(QPNConnectionTest, PushSendToolDeliversAndReportsNoTaker)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto connection
        = QPNConnection::create(QPNEnvironmentProduction, "com.example.tool", DQQueue::createSerial("qpn test"));
    connection->setDelegate(delegate);
    connection->setEnabledTopics({"com.example.tool.topic"});
    // The variable has to be set when the tests run, since a std::string cannot be made from a
    // null pointer.
    const std::string tool = std::string(std::getenv("ZOVIDA_BUILD_DIR")) + "/bin/push-send";
    // The single quotes are for the shell, so that the JSON reaches the tool as one argument.
    EXPECT_EQ(std::system((tool + " com.example.tool.topic '{\"n\": 1}' >/dev/null").c_str()), 0);
    ASSERT_TRUE(delegate->waitFor([&] { return delegate->messages.size() == 1; }));
    EXPECT_EQ(delegate->messages[0].userInfo()["n"].int64Value(), 1);
    // The tool must fail both when nobody takes the topic and, on the next line, when it gets no
    // arguments.
    EXPECT_NE(std::system((tool + " com.example.nobody >/dev/null").c_str()), 0);
    EXPECT_NE(std::system((tool + " >/dev/null 2>&1").c_str()), 0);
    // A port name that would lead out of the service directory still gives an object, so the call
    // through the pointer is valid, but one that does not listen.
    EXPECT_EQ(
        QPNConnection::create(QPNEnvironmentProduction, "../bad", DQQueue::createSerial("q"))->isListening(), false);
}
