#pragma once

#include "BSValue.h"
#include "RQXValue.h"

#include <optional>

// Conversion between message values and the base library's property-list values. Dates map
// between BSDate and nanoseconds since 1970; a UUID becomes its 16 bytes as data. Errors,
// connections and none have no base-library form (nullopt), nor does anything nested deeper
// than kRQXMaxNestingDepth.
[[nodiscard]] std::optional<RQXValue> RQXValueCreateFromBSValue(const BSValue& value);
[[nodiscard]] std::optional<BSValue> BSValueCreateFromRQXValue(const RQXValue& value);
