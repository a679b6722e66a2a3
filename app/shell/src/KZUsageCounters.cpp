/*
 * Keeps named integer counters for the whole process behind one mutex; setting a name replaces its
 * value, and a name that was never set reads as nullopt, not zero.
 */
#include "KZUsageCounters.h"

#include <map>
#include <mutex>

namespace {
std::mutex& countersMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::map<std::string, int64_t>& counters()
{
    static std::map<std::string, int64_t> values;
    return values;
}
} // namespace

void KZUsageCounterSetValue(const std::string& name, int64_t value)
{
    std::lock_guard lock(countersMutex());
    counters()[name] = value;
}

std::optional<int64_t> KZUsageCounterValue(const std::string& name)
{
    std::lock_guard lock(countersMutex());
    auto it = counters().find(name);
    if (it == counters().end()) return std::nullopt;
    return it->second;
}
