/*
 * Wraps a launch manager code and its description in a BSError.
 */
#include "LMError.h"

#include <utility>

BSErrorRef LMMakeError(LMErrorCode code, std::string description)
{
    return BSError::withDescription(LMErrorDomain, code, std::move(description));
}
