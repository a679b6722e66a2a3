#pragma once

#include "BSDate.h"

#include <cstdint>

class QSHealthStore;

// The benchmarks' long histories: `count` heart-rate readings without duration, evenly spread
// over the `days` days before `end`, from one source (the store's), saved through the store's
// API in batches. Values cycle over 52-142 count/min. A save that fails ends the process: a
// profile that cannot be filled would measure nothing.
void QSSaveHeartRateReadings(QSHealthStore& store, int64_t days, int64_t count, const BSDate& end);
