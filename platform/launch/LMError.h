#pragma once

#include "BSError.h"

#include <cstdint>
#include <string>

// Errors of the launch manager.
inline constexpr char LMErrorDomain[] = "LMErrorDomain";

enum LMErrorCode : int64_t {
    LMErrorCodeUnreadableJob = 1, // the job file cannot be read
    LMErrorCodeInvalidJob = 2, // the job file is not a valid job
    LMErrorCodeCannotOpen = 3, // a service socket or the signal source cannot be made
};

// An error of LMErrorDomain whose localized description is `description`.
[[nodiscard]] BSErrorRef LMMakeError(LMErrorCode code, std::string description);
