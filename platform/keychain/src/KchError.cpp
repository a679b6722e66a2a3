/*
 * Converts between status codes and error objects, with success mapped to a null error;
 * KchSucceeded lets status-returning functions report as a bool and an optional error.
 */
#include "KchError.h"

#include "KchItem.h"

BSErrorRef KchMakeError(KchStatus status)
{
    if (status == errKchSuccess) return nullptr;
    return BSError::withDescription(KchStatusCodeErrorDomain, status, KchCopyErrorMessageString(status));
}

KchStatus KchErrorStatus(const BSErrorRef& error)
{
    if (!error) return errKchSuccess;
    // A foreign domain's code has no meaning as a KchStatus.
    if (error->domain() != KchStatusCodeErrorDomain) return errKchInternal;
    return static_cast<KchStatus>(error->code());
}

bool KchSucceeded(KchStatus status, BSErrorRef* error)
{
    if (status == errKchSuccess) return true;
    if (error) *error = KchMakeError(status);
    return false;
}
