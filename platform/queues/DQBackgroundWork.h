#pragma once

#include <cstddef>

// Work under way off the main thread: blocks handed to serial and concurrent queues (and
// delayed blocks once due) that have not finished yet. Whoever waits for the effects of work
// it started elsewhere (a headless driver drawing until a screen's data arrived) waits for this
// to reach 0; blocks on the main queue and delays not yet due do not count.
[[nodiscard]] size_t DQUnfinishedBackgroundBlockCount();
