#pragma once

#include "QPNConnection.h"

#include <memory>

class DQQueue;

// One push connection for the agent's lifetime: a push message on its topic means the
// account information changed on the server, so every cached account-information reply goes.
// All work runs on the main queue.

inline constexpr const char* kVornikIDPushDelegatePort = "com.vornik.velloran.vornikid.qpn";
inline constexpr const char* kVornikIDPushTopic = "com.vornik.zubsauthagent";
inline constexpr const char* kVornikIDPushAgentEnabledKey = "pushAgentEnabled";

class VornikIDAuthPushAgent final : public QPNConnectionDelegate,
                                    public std::enable_shared_from_this<VornikIDAuthPushAgent> {
public:
    VornikIDAuthPushAgent();
    ~VornikIDAuthPushAgent() override;

    void activate();
    void invalidate();
    [[nodiscard]] bool isActive() const { return static_cast<bool>(_pushConnection); }

    void didReceiveToken(QPNConnection& connection, const BSData& token, const std::string& topic,
        const std::string& identifier) override;
    void didReceivePublicToken(QPNConnection& connection, const BSData& token) override;
    void didReceiveIncomingMessage(QPNConnection& connection, const QPNIncomingMessage& message) override;

private:
    void _activate();
    void _invalidate();

    std::shared_ptr<DQQueue> _dispatchQueue;
    std::shared_ptr<QPNConnection> _pushConnection;
};

// The process's push agent, if one was made.
[[nodiscard]] std::shared_ptr<VornikIDAuthPushAgent> VornikIDCopyPushAgent();
