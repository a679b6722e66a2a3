#pragma once

#include "BSError.h"
#include "KchTypes.h"

// Errors of the keychain and the certificate services carry the failed status as their code,
// so what callers and peers compare (errKchItemNotFound, errKchDuplicateItem...) stays as it is.
inline constexpr char KchStatusCodeErrorDomain[] = "KchStatusCodeErrorDomain";

// An error of KchStatusCodeErrorDomain for a failed status, described by
// KchCopyErrorMessageString; nullptr for errKchSuccess.
[[nodiscard]] BSErrorRef KchMakeError(KchStatus status);
// The status an error carries: errKchSuccess for none, errKchInternal for one of another domain.
[[nodiscard]] KchStatus KchErrorStatus(const BSErrorRef& error);
// Whether `status` is errKchSuccess; otherwise its error goes into `error` (when given).
[[nodiscard]] bool KchSucceeded(KchStatus status, BSErrorRef* error);
