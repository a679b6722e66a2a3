#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DQQueue.h"
#include "RQXTransaction.h"
#include "RQXValue.h"
#include "RQXWire.h"

#include <memory>
#include <mutex>

struct RQXValueWireAccess {
    static uint64_t requestId(const RQXValue& v) { return v._wireRequestId; }
    static uint64_t replyTo(const RQXValue& v) { return v._wireReplyTo; }
    static void setRequestId(RQXValue& v, uint64_t id) { v._wireRequestId = id; }
    static void setReplyTo(RQXValue& v, uint64_t id) { v._wireReplyTo = id; }
};

// Writes all bytes (MSG_NOSIGNAL); false on any failure.
bool RQXWriteAll(int fd, const uint8_t* bytes, size_t size);
// Reads exactly `size` bytes; false on end of file or failure.
bool RQXReadExactly(int fd, uint8_t* bytes, size_t size);
// Reads one whole frame; nullopt on end of file, failure or a frame the decoder refuses.
std::optional<RQXFrame> RQXReadFrame(int fd, std::string* error);

// The file descriptor the launch manager handed over for a service name, or -1.
int RQXInheritedListenerFd(const std::string& serviceName);
// Starts the control channel's reader (idempotent); it announces termination to listeners.
void RQXLaunchChannelStart();

// Hands one event to the handler of `state` (a connection's or a listener's: anything with a
// `mutex` and a `handler`) on `queue`. The event counts as work from the moment it arrived
// until its handler returned, so an idle exit never drops a message that was already read.
// After the last event (an error) the handler is let go of, with what it holds (often the
// owner itself), outside the lock that its destruction may take.
template <class State>
void RQXDeliverEvent(const std::shared_ptr<DQQueue>& queue, std::shared_ptr<State> state, const RQXValue& event, bool last)
{
    RQXTransactionBegin();
    queue->async([state = std::move(state), event, last] {
        decltype(state->handler) handler;
        {
            std::lock_guard lock(state->mutex);
            handler = state->handler;
        }
        if (handler)
            handler(event);
        if (last) {
            decltype(state->handler) dropped;
            {
                std::lock_guard lock(state->mutex);
                dropped = std::move(state->handler);
                state->handler = nullptr;
            }
            handler = nullptr;
            dropped = nullptr;
        }
        RQXTransactionEnd();
    });
}
