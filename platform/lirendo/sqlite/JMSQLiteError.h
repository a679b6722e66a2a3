#pragma once

#include "BSError.h"

#include <string>

// Errors of the database layer: the code is SQLite's (extended) result code, the description
// SQLite's error text. Misuse of the layer itself (a closed database, an unknown property)
// uses the codes below, outside SQLite's range.
inline constexpr char JMSQLiteErrorDomain[] = "JMSQLiteErrorDomain";

enum JMSQLiteErrorCode : int64_t {
    JMSQLiteErrorDatabaseNotOpen = 1001,
    JMSQLiteErrorUnknownProperty = 1002,
};

[[nodiscard]] BSErrorRef JMSQLiteMakeError(int64_t code, std::string description);

// Stores `error` through the out-parameter when there is one.
inline void JMSQLiteSetError(BSErrorRef* out, BSErrorRef error)
{
    if (out != nullptr) {
        *out = std::move(error);
    }
}
