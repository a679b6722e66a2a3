#pragma once

#include "BSError.h"

#include <cstdint>
#include <string>

// Errors of the driver's side of the toolkit: scripts, firm presses, the desktop display.
inline constexpr char TKDriverErrorDomain[] = "TKDriverErrorDomain";

enum TKDriverErrorCode : int64_t {
    TKDriverErrorCodeUnreadableScript = 1, // the script file cannot be read
    TKDriverErrorCodeInvalidScript = 2, // a line of the script is not a step
    TKDriverErrorCodeStepFailed = 3, // a step of the script did not do what it says
    TKDriverErrorCodeStopped = 4, // a signal stopped the script
    TKDriverErrorCodeNothingToPress = 5, // a firm press found nothing that previews
    TKDriverErrorCodeNoDisplay = 6, // no desktop display or window can be had
};

// An error of TKDriverErrorDomain whose localized description is `description`.
[[nodiscard]] BSErrorRef TKMakeDriverError(TKDriverErrorCode code, std::string description);
