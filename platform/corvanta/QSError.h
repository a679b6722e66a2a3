#pragma once

#include "BSError.h"

#include <cstdint>
#include <string>

// The health store's error domain and codes.
inline constexpr char QSErrorDomain[] = "com.vornik.corvanta";

enum QSErrorCode : int64_t {
    QSErrorCodeNoError = 0,
    QSErrorCodeHealthDataUnavailable = 1,
    QSErrorCodeHealthDataRestricted = 2,
    QSErrorCodeInvalidArgument = 3,
    QSErrorCodeAuthorizationDenied = 4,
    QSErrorCodeAuthorizationNotDetermined = 5,
    QSErrorCodeDatabaseInaccessible = 6,
    QSErrorCodeUserCanceled = 7,
    QSErrorCodeAnotherWorkoutSessionStarted = 8,
    QSErrorCodeUserExitedWorkoutSession = 9,
    QSErrorCodeNotFound = 11,
    QSErrorCodeDatabaseError = 100,
};

// An error of the store's domain with a description (the design's `qs_error:description:`).
[[nodiscard]] BSErrorRef qs_error(int64_t code, const std::string& description, const BSErrorRef& underlying = nullptr);
// Whether the error says that the health database cannot be read now (locked device, a file
// that is not there, a database refused).
[[nodiscard]] bool qs_isDatabaseAccessibilityError(const BSErrorRef& error);
