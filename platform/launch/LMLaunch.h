#pragma once

#include <cstdint>

// What a job asks of the launch manager that started it.

// Key of the start interval (LMSetStartInterval).
inline constexpr const char* kLMStartIntervalKey = "StartInterval";
// The largest start interval, in whole seconds.
inline constexpr uint64_t kLMMaximumStartInterval = 4294967295u;

// Asks the launch manager to start the job again every `seconds` (whole seconds, at most
// kLMMaximumStartInterval; 0 removes the interval) whenever it is not running then. Returns 0,
// or -1 when the key is unknown, the value too large, or the process was not started by a
// launch manager.
int LMSetStartInterval(const char* key, uint64_t seconds);
