/*
 * Checks the key and range, then sends a record such as "interval 86400" to the launch manager.
 */
#include "LMLaunch.h"

#include "RQXTransaction.h"

#include <cstring>
#include <string>

int LMSetStartInterval(const char* key, uint64_t seconds)
{
    if (!key || std::strcmp(key, kLMStartIntervalKey) != 0 || seconds > kLMMaximumStartInterval) return -1;
    return RQXLaunchChannelSend("interval " + std::to_string(seconds)) ? 0 : -1;
}
