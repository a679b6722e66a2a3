#pragma once

#include "BSDate.h"
#include "BSError.h"

#include <cstdint>
#include <functional>
#include <string>

// What to generate: `days` days of data ending with the day of `endDate`, from `seed`.
struct HDDemoDataOptions {
    std::string profileDirectory;
    int64_t days = 30;
    uint64_t seed = 1;
    BSDate endDate = BSDate::now();
};

// Fills a health profile with a realistic, deterministic set of data: the same options give
// the same samples (values, dates and UUIDs). Writes day by day through the health store, one
// store per source, as the apps would; `progress` hears (days done, days in all).
[[nodiscard]] bool HDGenerateDemoData(
    const HDDemoDataOptions& options, const std::function<void(int64_t, int64_t)>& progress, BSErrorRef* error);

// `days` of demo data ending today, seed 1, for a benchmark: a profile that cannot be filled
// would measure nothing, so the process ends with the reason.
void HDGenerateDemoDataOrAbort(const std::string& profileDirectory, int64_t days);
