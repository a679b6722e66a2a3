#pragma once

#include "BSError.h"

#include <cstdint>
#include <string>

// Errors of the message service's own calls (not the error values a message carries).
inline constexpr char RQXErrorDomain[] = "RQXErrorDomain";

enum RQXErrorCode : int64_t {
    RQXErrorCodeMalformed = 1, // bytes or JSON text that are not a valid message
    RQXErrorCodeInvalidServiceName = 2, // a service name outside the allowed characters
    RQXErrorCodeServiceDirectory = 3, // the service directory cannot be made or is not private
    RQXErrorCodeServiceInUse = 4, // another process serves the name, or a file holds its path
    RQXErrorCodeCannotListen = 5, // a socket cannot be made, bound or listened on
    RQXErrorCodePeerStalled = 6, // a peer stopped in the middle of a frame
};

// An error of RQXErrorDomain whose localized description is `description`.
[[nodiscard]] BSErrorRef RQXMakeError(RQXErrorCode code, std::string description);
