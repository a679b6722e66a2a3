#pragma once

#include "BSError.h"
#include "RQXValue.h"

#include <optional>
#include <string>
#include <string_view>

// JSON text of message values, for people and tests (rqx-send). Integers become int64 (uint64
// only above the int64 range), numbers with a fraction or exponent doubles. Kinds JSON lacks
// are one-key objects: {"$data": "<base64>"}, {"$date": <seconds since 1970>},
// {"$uuid": "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"}, {"$uint64": <n>}, and on output
// {"$error": {...}}.
[[nodiscard]] std::optional<RQXValue> RQXValueFromJSON(std::string_view json, BSErrorRef* error = nullptr);
[[nodiscard]] std::string RQXValueToJSON(const RQXValue& value);
