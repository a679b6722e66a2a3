#pragma once

#include "BSError.h"

#include <cstdint>
#include <string>

// Errors of the health daemon's database layer.
inline constexpr char JMErrorDomain[] = "JMErrorDomain";

enum JMErrorCode : int64_t {
    JMErrorCodeSQLite = 1, // a SQLite call failed; "JMSQLiteResultCode" holds its code
    JMErrorCodeSchemaTooNew = 2, // written by a newer version: refused, never rewritten
    JMErrorCodeNotADatabase = 3, // the file is not a SQLite database
    JMErrorCodeProfileUnavailable = 4, // the profile directory cannot be made or used
    JMErrorCodeInjectedFailure = 5, // a test made the statement fail
};

inline constexpr char JMSQLiteResultCodeKey[] = "JMSQLiteResultCode";

[[nodiscard]] BSErrorRef JMMakeError(JMErrorCode code, std::string description);
