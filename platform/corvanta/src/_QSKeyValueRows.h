#pragma once

#include "BSError.h"
#include "BSValue.h"

#include <optional>
#include <string>

class JMDatabaseConnection;

// Rows of the key-value tables ("unprotected.key_value", "protected_key_value"): one property
// list per (domain, key). `table` is one of those two names, never outside input.

// Writes the value (binary property list), or removes the row for none.
[[nodiscard]] bool QSWriteKeyValueRow(JMDatabaseConnection& connection, const char* table, const std::string& domain,
    const std::string& key, const std::optional<BSValue>& value, BSErrorRef* error);
// The stored value; nullopt for no row (error unset) or a failure (error set, also for a damaged value).
[[nodiscard]] std::optional<BSValue> QSReadKeyValueRow(JMDatabaseConnection& connection, const char* table,
    const std::string& domain, const std::string& key, BSErrorRef* error);
