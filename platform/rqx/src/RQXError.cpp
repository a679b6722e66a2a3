/*
 * Makes this library's errors, placing every code in one domain.
 */
#include "RQXError.h"

#include <utility>

BSErrorRef RQXMakeError(RQXErrorCode code, std::string description)
{
    return BSError::withDescription(RQXErrorDomain, code, std::move(description));
}
