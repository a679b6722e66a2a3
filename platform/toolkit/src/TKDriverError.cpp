/*
 * Builds a driver error by putting code and description under the driver's own domain.
 */
#include "TKDriverError.h"

#include <utility>

BSErrorRef TKMakeDriverError(TKDriverErrorCode code, std::string description)
{
    return BSError::withDescription(TKDriverErrorDomain, code, std::move(description));
}
