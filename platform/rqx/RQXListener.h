#pragma once

#include "BSError.h"
#include "RQXValue.h"

#include <functional>
#include <memory>
#include <string>

class DQQueue;

// A named service of the message service: a listening Unix-domain socket in the service
// directory (RQXServiceDirectory.h), or the socket of that name that the launch manager (or a
// socket unit) handed over through LISTEN_FDS / LISTEN_FDNAMES.
//
// The event handler runs on the listener's queue and receives each new peer as an RQXValue
// of type Connection (not yet resumed), and the error events: RQXErrorTerminationImminent()
// when the launch manager is about to end the process, RQXErrorConnectionInvalid() after
// `cancel()`.
class RQXListener final : public std::enable_shared_from_this<RQXListener> {
public:
    using EventHandler = std::function<void(const RQXValue& event)>;

    // nullptr (and a reason in `error`) when the name is not valid, the service directory is
    // unusable or another process serves the name already.
    [[nodiscard]] static std::shared_ptr<RQXListener> create(
        const std::string& serviceName, std::shared_ptr<DQQueue> queue, BSErrorRef* error = nullptr);
    // A listener without a name in the service directory; clients reach it through `endpoint()`.
    [[nodiscard]] static std::shared_ptr<RQXListener> createAnonymous(
        std::shared_ptr<DQQueue> queue, BSErrorRef* error = nullptr);

    void setEventHandler(EventHandler handler);
    // Starts accepting. Idempotent.
    void resume();
    // Stops accepting; the handler then receives the invalid error. Idempotent.
    void cancel();

    [[nodiscard]] const std::string& serviceName() const;
    // What RQXConnection::createForEndpoint takes.
    [[nodiscard]] std::string endpoint() const;
    // Whether the socket came from the launch manager.
    [[nodiscard]] bool isInherited() const;

    struct State;
    struct Passkey {
        explicit Passkey() = default;
    };
    RQXListener(Passkey, std::shared_ptr<State> state);
    ~RQXListener();
    RQXListener(const RQXListener&) = delete;
    RQXListener& operator=(const RQXListener&) = delete;

    // Delivers the termination-imminent event to every resumed listener of the process.
    static void _announceTerminationImminent();

private:
    std::shared_ptr<State> _state;
};
