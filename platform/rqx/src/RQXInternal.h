#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RQXValue.h"
#include "RQXWire.h"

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
