#pragma once

#include "RQXValue.h"

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

class DQQueue;

// One end of a message-service connection (a Unix-domain stream socket).
//
// A client makes one with `createForService`; a listener hands its handler one per accepted
// peer (an RQXValue of type Connection). Either way: set the target queue and the event
// handler, then `resume()`. The handler receives, in order on the target queue, every
// dictionary the peer sends (requests included) and finally one error event:
// `RQXErrorConnectionInvalid()` (cannot connect, cancelled, the peer of an accepted connection
// went away, or it broke the framing) or `RQXErrorConnectionInterrupted()` (the service a
// client was connected to went away). No event follows the error.
class RQXConnection final : public std::enable_shared_from_this<RQXConnection> {
public:
    using EventHandler = std::function<void(const RQXValue& event)>;
    using ReplyHandler = std::function<void(const RQXValue& reply)>;

    // Connects to the named service in the service directory. Always gives a connection; when
    // the service cannot be reached it reports invalid once resumed and every reply is the
    // invalid error.
    [[nodiscard]] static std::shared_ptr<RQXConnection> createForService(const std::string& serviceName);
    // Connects to an anonymous listener's endpoint (RQXListener::endpoint()).
    [[nodiscard]] static std::shared_ptr<RQXConnection> createForEndpoint(const std::string& endpoint);

    // Without a target queue events go to a private serial queue of the connection.
    void setTargetQueue(std::shared_ptr<DQQueue> queue);
    void setEventHandler(EventHandler handler);
    // With a serial target queue other than the main queue: the thread that reads the peer's
    // messages runs the handler for each of them itself, on the target queue as `sync` would,
    // instead of waking the queue's thread (one thread hand-off less per request). Nothing more
    // is read while a handler runs, so a handler must not wait for a reply on this connection.
    void setHandlesMessagesOnReader(bool onReader);
    // Starts reading. Idempotent. Messages can be sent only after it.
    void resume();
    // Closes the connection; the handler then gets the invalid error. Idempotent.
    void cancel();

    // Sends one dictionary. A reply made with RQXCreateReply answers its request.
    void sendMessage(const RQXValue& message);
    // Sends a request; `handler` gets the reply, or an error event when none can come, on `queue`
    // (the target queue when null).
    void sendMessageWithReply(const RQXValue& message, std::shared_ptr<DQQueue> queue, ReplyHandler handler);
    // Sends a request and waits for its reply on the calling thread (at most `timeoutSeconds`
    // when above 0). Gives the reply dictionary or an error value.
    [[nodiscard]] RQXValue sendMessageWithReplySync(const RQXValue& message, double timeoutSeconds = 0);

    // Credentials of the peer as the kernel recorded them when it connected (SO_PEERCRED);
    // -1 when unknown.
    [[nodiscard]] pid_t peerPid() const;
    [[nodiscard]] uid_t peerUid() const;
    [[nodiscard]] gid_t peerGid() const;
    // The service a client connection was made for ("" for accepted connections).
    [[nodiscard]] const std::string& serviceName() const;

    struct State;
    struct Passkey {
        explicit Passkey() = default;
    };
    RQXConnection(Passkey, std::shared_ptr<State> state);
    ~RQXConnection();
    RQXConnection(const RQXConnection&) = delete;
    RQXConnection& operator=(const RQXConnection&) = delete;

    // Wraps an accepted socket (used by RQXListener).
    [[nodiscard]] static std::shared_ptr<RQXConnection> _createAccepted(int fd);

private:
    std::shared_ptr<State> _state;
};

// The reply to a request that the peer sent with a reply wanted: an empty dictionary bound to
// it. None when `request` expects no reply.
[[nodiscard]] RQXValue RQXCreateReply(const RQXValue& request);
