#pragma once

// Shared by the agent's parts (start-up, requests, services, the check loop); not for other
// files.

#include "RQXValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class RQXConnection;
class RQXListener;

namespace VornikIDAuthdDetail {

enum VornikIDService { VornikIDServiceAuthentication = 1, VornikIDServiceCheckPassword = 2 };

// Reads one request of a service, runs its command and sends the reply.
void dispatch(const RQXValue& message, const std::shared_ptr<RQXConnection>& connection, VornikIDService service);

// Blocks the calling thread for `seconds` (<= 0: not at all) of BSClock's monotonic time, as a
// sleep would; a test that controls the clock ends it by advancing the clock.
void sleepOnClock(double seconds);

// Ends the process at once, output flushed.
[[noreturn]] void exitNow(int status);

// The listeners other than the authentication service's. They live for the process and are
// never destroyed, not even while it exits: their threads may still report to queues then.
// Main queue only.
std::vector<std::shared_ptr<RQXListener>>& otherListeners();

// The authentication listener's handling; `release` lets go of the listener it came from.
void handleAuthenticationListenerEvent(const RQXValue& event, const std::function<void()>& release);

} // namespace VornikIDAuthdDetail
