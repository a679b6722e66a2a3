/*
 * Reads the shared count of unfinished pool jobs with acquire ordering.
 */
#include "DQBackgroundWork.h"

#include "DQThreadState.h"

size_t DQUnfinishedBackgroundBlockCount() { return DQUnfinishedPoolJobs.load(std::memory_order_acquire); }
