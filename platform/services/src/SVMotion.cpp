/*
 * Reports step counting as available unless the environment variable holds one of five exact "off"
 * spellings; "False" does not count.
 */
#include "SVMotion.h"

#include <cstdlib>
#include <string>

bool SVStepCountingIsAvailable()
{
    const char* setting = std::getenv("ZOVIDA_STEP_COUNTING_AVAILABLE");
    if (!setting) return true;
    const std::string value(setting);
    return !(value == "0" || value == "no" || value == "false" || value == "NO" || value == "FALSE");
}
