#pragma once

#include "DQQueue.h"
#include "RQXTransaction.h"
#include "RQXValue.h"
#include "RQXWire.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
// Bytes of messages a process holds at most while they are read or wait for their handler (one
// message of any size is always let in), overall and per connection.
inline constexpr size_t kRQXMaxBytesInFlight = 16u * 1024u * 1024u;
inline constexpr size_t kRQXMaxBytesInFlightPerConnection = kRQXMaxMessageSize;
// A peer silent this long in the middle of a frame is disconnected.
inline constexpr int kRQXFrameStallSeconds = 10;

// What the fixed header of a frame says, before its body is read.
struct RQXFrameHead {
    size_t totalSize = 0;
    RQXFrameKind kind = RQXFrameKind::Message;
};

// Reads one whole frame; nullopt on end of file, failure or a frame the decoder refuses. Once
// the header is in, `admit` (when given) may wait for room for the frame; what it returns is
// handed back in `admission` and holds that room until it is dropped.
[[nodiscard]] std::optional<RQXFrame> RQXReadFrame(int fd, BSErrorRef* error,
    const std::function<std::shared_ptr<void>(const RQXFrameHead&)>& admit = nullptr,
    std::shared_ptr<void>* admission = nullptr);

// The file descriptor the launch manager handed over for a service name, or -1.
int RQXInheritedListenerFd(const std::string& serviceName);
// Starts the control channel's reader (idempotent); it announces termination to listeners.
void RQXLaunchChannelStart();

// Hands one event to the handler of `state` (a connection's or a listener's: anything with a
// `mutex` and a `handler`) on `queue`. The event counts as work from the moment it arrived
// until its handler returned, so an idle exit never drops a message that was already read.
// After the last event (an error) the handler is let go of, with what it holds (often the
// owner itself), outside the lock that its destruction may take.
// `hold` (when given) is let go of as soon as the handler returned.
// With `here`, on a serial queue other than the main queue, the calling thread runs the handler
// itself as `sync` would (after every block before it, alone, with the queue current), and
// returns once it ran: no other thread is woken for it.
template <class State>
void RQXDeliverEvent(const std::shared_ptr<DQQueue>& queue, std::shared_ptr<State> state, const RQXValue& event,
    bool last, std::shared_ptr<void> hold = nullptr, bool here = false)
{
    RQXTransactionBegin();
    auto run = [state = std::move(state), event, last, hold = std::move(hold)]() mutable {
        decltype(state->handler) handler;
        {
            std::lock_guard lock(state->mutex);
            handler = state->handler;
        }
        if (handler) handler(event);
        hold = nullptr;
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
    };
    if (here && queue->isSerial() && queue != DQQueue::main())
        queue->sync(run);
    else
        queue->async(std::move(run));
}
