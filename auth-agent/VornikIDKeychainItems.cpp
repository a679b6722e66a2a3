/*
 * Holds one process-wide atomic switch, initially on, that threads can read or flip without a
 * lock.
 */
#include "VornikIDKeychainItems.h"

#include <atomic>

namespace {
std::atomic<bool> keychainEnabled{true};
}

void setKeychainEnabled(bool enabled)
{
    keychainEnabled = enabled;
}

bool isKeychainEnabled()
{
    return keychainEnabled;
}
