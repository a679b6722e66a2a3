/*
 * Builds errors in ZEErrorDomain and stores them through an out-pointer, which callers may leave
 * null.
 */
#include "ZEError.h"

#include <utility>

BSErrorRef ZEMakeError(ZEErrorCode code, std::string description)
{
    return BSError::withDescription(ZEErrorDomain, code, std::move(description));
}

void ZESetError(BSErrorRef* error, ZEErrorCode code, std::string description)
{
    if (error) {
        *error = ZEMakeError(code, std::move(description));
    }
}
