#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The platform's usage counters (scalar values by name), kept for the process.
void KZUsageCounterSetValue(const std::string& name, int64_t value);
[[nodiscard]] std::optional<int64_t> KZUsageCounterValue(const std::string& name);
