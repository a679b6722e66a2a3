/*
 * Listens for push messages and answers each by dropping cached account information, without
 * reading more of the message than its topic. The free functions manage one shared agent under a
 * mutex, while the agent does its connection work on the main queue. Activation and invalidation
 * are queued there, so they take effect in the order they were called.
 */
#include "VornikIDAuthPushAgent.h"

#include "BSPreferences.h"
#include "DQQueue.h"
#include "VornikIDAccountOperations.h"
#include "VornikIDAuthenticationImpl.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDLogging.h"

#include <cassert>
#include <mutex>

namespace {

// Guards both the cached preference and the shared agent pointer below.
std::mutex gPushMutex;
std::optional<bool> gPushEnabled;
std::shared_ptr<VornikIDAuthPushAgent> gPushAgent;

} // namespace

VornikIDAuthPushAgent::VornikIDAuthPushAgent()
    : _dispatchQueue(DQQueue::main())
{
}

VornikIDAuthPushAgent::~VornikIDAuthPushAgent()
{
    if (_pushConnection) _pushConnection->shutdown();
}

void VornikIDAuthPushAgent::activate()
{
    // The captured pointer keeps the agent alive until the block has run, so the agent must
    // already be owned by a shared_ptr.
    _dispatchQueue->async([self = shared_from_this()] { self->_activate(); });
}

void VornikIDAuthPushAgent::invalidate()
{
    _dispatchQueue->async([self = shared_from_this()] { self->_invalidate(); });
}

void VornikIDAuthPushAgent::_activate()
{
    assert(_dispatchQueue->isCurrent());
    getLogHandle().log("Activate push agent\n");
    if (_pushConnection) return;
    _pushConnection = QPNConnection::create(QPNEnvironmentProduction, kVornikIDPushDelegatePort, _dispatchQueue);
    if (!_pushConnection) return;
    // Held weakly because the agent owns the connection; a strong reference back would keep both
    // alive.
    _pushConnection->setDelegate(weak_from_this());
    _pushConnection->setEnabledTopics({kVornikIDPushTopic});
    _pushConnection->requestTokenForTopic(kVornikIDPushTopic, "");
}

void VornikIDAuthPushAgent::_invalidate()
{
    assert(_dispatchQueue->isCurrent());
    if (!_pushConnection) return;
    _pushConnection->shutdown();
    _pushConnection->setDelegate({});
    _pushConnection.reset();
    getLogHandle().log("Invalidated push agent\n");
}

// Tokens identify the device to the push service: only their arrival is logged.
void VornikIDAuthPushAgent::didReceiveToken(QPNConnection&, const BSData&, const std::string& topic, const std::string&)
{
    getLogHandle().log("Received push token, topic '%{private}@'\n", topic);
}

void VornikIDAuthPushAgent::didReceivePublicToken(QPNConnection&, const BSData&)
{
    getLogHandle().log("Received public push token\n");
}

void VornikIDAuthPushAgent::didReceiveIncomingMessage(QPNConnection&, const QPNIncomingMessage& message)
{
    assert(_dispatchQueue->isCurrent());
    getLogHandle().log("Received push notification topic '%{public}@'\n", message.topic());
    removeMyInfoCacheEntry(std::nullopt);
}

std::shared_ptr<VornikIDAuthPushAgent> VornikIDCopyPushAgent()
{
    std::lock_guard lock(gPushMutex);
    return gPushAgent;
}

bool isPushAgentEnabled()
{
    std::lock_guard lock(gPushMutex);
    if (!gPushEnabled) {
        const BSValue value = BSPreferencesCopyValue(
            kVornikIDPushAgentEnabledKey, kVornikIDAuthPreferencesDomain, BSPreferencesCurrentUserAnyHost);
        // A missing or non-boolean preference means enabled. The answer is kept, so a later change
        // of the preference goes unnoticed until the reset below.
        gPushEnabled = value.isBool() ? value.requireBool() : true;
    }
    return *gPushEnabled;
}

void activatePushAgent()
{
    std::shared_ptr<VornikIDAuthPushAgent> agent;
    {
        std::lock_guard lock(gPushMutex);
        if (!gPushAgent) gPushAgent = std::make_shared<VornikIDAuthPushAgent>();
        agent = gPushAgent;
    }
    agent->activate();
}

void invalidatePushAgent()
{
    std::shared_ptr<VornikIDAuthPushAgent> agent;
    {
        std::lock_guard lock(gPushMutex);
        // The move leaves the shared pointer empty, so a later activatePushAgent creates a new
        // agent.
        agent = std::move(gPushAgent);
    }
    if (agent) agent->invalidate();
}

void VornikIDPushAgentResetForTesting()
{
    std::lock_guard lock(gPushMutex);
    gPushEnabled.reset();
}
