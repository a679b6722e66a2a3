#include "BSNoDestructor.h"
#include "BSRunLoop.h"
#include "DQQueue.h"
#include "DQSemaphore.h"
#include "LMLaunch.h"
#include "LVLockState.h"
#include "NTNotify.h"
#include "RQXConnection.h"
#include "RQXHelpers.h"
#include "RQXListener.h"
#include "RQXTransaction.h"
#include "RQXWire.h"
#include "VornikIDAuthd.h"
#include "VornikIDAuthdPrivate.h"
#include "VornikIDAuthenticationDB.h"
#include "VornikIDAuthenticationImpl.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDKeychainItems.h"
#include "VornikIDLogging.h"
#include "VornikIDPreferenceKeys.h"
#include "VornikIDValueHelpers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <getopt.h>
#include <iomanip>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace VornikIDAuthdDetail;

// ---------------------------------------------------------------------------------------------
// Services

namespace {

// The listeners live for the process and are never destroyed, not even while it exits: their
// threads may still report to queues then. Main queue only.
std::shared_ptr<RQXListener>& authenticationListener()
{
    static BSNoDestructor<std::shared_ptr<RQXListener>> listener;
    return *listener;
}

// A new peer gets its own serial queue, "client <pid>": one client's requests run in order,
// different clients' in parallel.
void acceptConnection(const std::shared_ptr<RQXConnection>& connection, VornikIDService service)
{
    auto queue = DQQueue::createSerial("client " + std::to_string(connection->peerPid()));
    connection->setTargetQueue(queue);
    // The dispatchers answer on the connection and never wait on it: the reader can run them.
    connection->setHandlesMessagesOnReader(true);
    connection->setEventHandler([connection, service, queue](const RQXValue& event) mutable {
        if (event.isDictionary()) {
            dispatch(event, connection, service);
            return;
        }
        if (event == RQXErrorConnectionInvalid() || event == RQXErrorConnectionInterrupted()) {
            // Let go of the client's queue from a block on it, once.
            if (auto q = std::exchange(queue, nullptr)) q->async([q] {});
        }
    });
    connection->resume();
}

} // namespace

std::vector<std::shared_ptr<RQXListener>>& VornikIDAuthdDetail::otherListeners()
{
    static BSNoDestructor<std::vector<std::shared_ptr<RQXListener>>> listeners;
    return *listeners;
}

// The authentication listener's handling; `release` lets go of the listener it came from.
void VornikIDAuthdDetail::handleAuthenticationListenerEvent(const RQXValue& event, const std::function<void()>& release)
{
    if (auto connection = event.connectionValue()) {
        acceptConnection(connection, VornikIDServiceAuthentication);
        return;
    }
    if (!event.isError()) return;
    if (!(event == RQXErrorTerminationImminent())) flushAndScheduleNextLaunch();
    __VornikIDDBSynchronize();
    // Connections already open keep being served.
    release();
}

void VornikIDHandleAuthenticationListenerEvent(const RQXValue& event)
{
    handleAuthenticationListenerEvent(event, [] {
        DQQueue::main()->async([] {
            if (auto listener = std::exchange(authenticationListener(), nullptr)) listener->cancel();
        });
    });
}

bool startAuthenticationService(const std::optional<std::string>& serviceName, std::shared_ptr<DQQueue> queue)
{
    RQXTransaction transaction;
    const std::string name = serviceName.value_or(kVornikIDAuthenticationServiceName);
    BSErrorRef error;
    auto listener = RQXListener::create(name, std::move(queue), &error);
    if (!listener) {
        VORNIKID_LOG(3, "Cannot open the service " << name << ": " << error->localizedDescription());
        return false;
    }
    listener->setEventHandler(VornikIDHandleAuthenticationListenerEvent);
    listener->resume();
    authenticationListener() = listener;
    return true;
}

bool startCheckPasswordService(const std::string& serviceName, std::shared_ptr<DQQueue> queue)
{
    RQXTransaction transaction;
    BSErrorRef error;
    auto listener = RQXListener::create(serviceName, std::move(queue), &error);
    if (!listener) {
        VORNIKID_LOG(3, "Cannot open the service " << serviceName << ": " << error->localizedDescription());
        return false;
    }
    listener->setEventHandler([](const RQXValue& event) {
        if (auto connection = event.connectionValue()) acceptConnection(connection, VornikIDServiceCheckPassword);
    });
    listener->resume();
    otherListeners().push_back(listener);
    return true;
}
