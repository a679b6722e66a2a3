#pragma once

#include "BSExecutor.h"
#include "BSValue.h"
#include "DQThread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The push service. A connection listens on a socket named after its delegate port in
// QPNServiceDirectory() and publishes the topics it has enabled beside it; `push-send` (or
// QPNDeliverMessage) hands a message to every connection of the user that enabled its topic.
// Only processes of the same user can deliver (the sender's uid is checked on the socket).

inline constexpr char QPNEnvironmentProduction[] = "production";
inline constexpr char QPNEnvironmentDevelopment[] = "development";

class QPNConnection;

class QPNIncomingMessage final {
public:
    QPNIncomingMessage(std::string topic, BSValue userInfo)
        : _topic(std::move(topic))
        , _userInfo(std::move(userInfo))
    {
    }
    [[nodiscard]] const std::string& topic() const { return _topic; }
    [[nodiscard]] const BSValue& userInfo() const { return _userInfo; }

private:
    std::string _topic;
    BSValue _userInfo;
};

class QPNConnectionDelegate {
public:
    virtual ~QPNConnectionDelegate() = default;
    virtual void didReceivePublicToken(QPNConnection& connection, const BSData& token)
    {
        (void)connection;
        (void)token;
    }
    virtual void didReceiveToken(
        QPNConnection& connection, const BSData& token, const std::string& topic, const std::string& identifier)
    {
        (void)connection;
        (void)token;
        (void)topic;
        (void)identifier;
    }
    virtual void didReceiveIncomingMessage(QPNConnection& connection, const QPNIncomingMessage& message)
    {
        (void)connection;
        (void)message;
    }
};

// "$XDG_RUNTIME_DIR/zovida/qpn" (see SVRuntimeDirectory), made with owner-only access.
[[nodiscard]] std::string QPNServiceDirectory();

class QPNConnection final : public std::enable_shared_from_this<QPNConnection> {
public:
    // Callbacks run on `queue`. The port is one file-name component ("com.example.port").
    [[nodiscard]] static std::shared_ptr<QPNConnection> create(
        std::string environmentName, std::string namedDelegatePort, std::shared_ptr<BSExecutor> queue);
    ~QPNConnection();
    QPNConnection(const QPNConnection&) = delete;
    QPNConnection& operator=(const QPNConnection&) = delete;

    void setDelegate(std::weak_ptr<QPNConnectionDelegate> delegate);
    void setEnabledTopics(std::vector<std::string> topics);
    [[nodiscard]] std::vector<std::string> enabledTopics() const;
    // The token arrives through the delegate; it is stable for environment, port and topic.
    void requestTokenForTopic(const std::string& topic, const std::string& identifier);
    // Stops listening; no callback starts afterwards.
    void shutdown();

    [[nodiscard]] const std::string& environmentName() const { return _environmentName; }
    [[nodiscard]] const std::string& namedDelegatePort() const { return _port; }
    [[nodiscard]] bool isListening() const { return _listenFd >= 0; }

private:
    QPNConnection(std::string environmentName, std::string port, std::shared_ptr<BSExecutor> queue);
    bool _listen();
    void _run();
    void _receive(int fd);
    void _publishTopics();
    [[nodiscard]] BSData _token(const std::string& topic) const;
    void _deliver(std::function<void(QPNConnectionDelegate&)> call);

    std::string _environmentName;
    std::string _port;
    std::shared_ptr<BSExecutor> _queue;
    mutable std::mutex _mutex;
    std::weak_ptr<QPNConnectionDelegate> _delegate;
    std::vector<std::string> _topics;
    std::atomic<bool> _shutdown{false};
    int _listenFd = -1;
    int _wakeFds[2] = {-1, -1};
    DQThread _thread;
};

// Delivers a message to every listening connection that enabled `topic`; answers how many
// took it (negative when the service folder cannot be read).
int QPNDeliverMessage(const std::string& topic, const BSValue& userInfo);
