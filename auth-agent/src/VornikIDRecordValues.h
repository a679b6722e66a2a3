#pragma once

#include "BSDate.h"
#include "BSValue.h"
#include "VornikIDAuthenticationDB.h"
#include "VornikIDValueHelpers.h"

#include <optional>
#include <string>

// Typed reads of record values: a value of the wrong type counts as absent.

[[nodiscard]] inline std::optional<BSDate> VornikIDRecordDate(const BSValue& record, const char* key)
{
    const BSValue& value = record.get(key);
    return value.isDate() ? std::optional<BSDate>(value.requireDate()) : std::nullopt;
}

[[nodiscard]] inline std::optional<std::string> VornikIDRecordString(const BSValue& record, const char* key)
{
    const BSValue& value = record.get(key);
    return value.isString() ? std::optional<std::string>(value.requireString()) : std::nullopt;
}

[[nodiscard]] inline std::optional<double> VornikIDRecordNumber(const BSValue& record, const char* key)
{
    const BSValue& value = record.get(key);
    return value.isNumber() ? value.asDouble() : std::nullopt;
}

// An interval of the meta information (options, the account's entry, the top level, the
// built-in defaults); `fallback` when found nowhere, 0 for a value that is no number.
[[nodiscard]] inline double VornikIDMetaInfoInterval(const std::optional<std::string>& accountName,
    const std::optional<BSValue>& options, const char* key, double fallback)
{
    auto value = __VornikIDDBCopyMetaInfoValue(accountName, options, key, std::nullopt);
    if (!value) return fallback;
    if (value->isNumber()) return value->doubleValue(0);
    if (value->isString()) {
        try {
            return std::stod(value->requireString());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}
