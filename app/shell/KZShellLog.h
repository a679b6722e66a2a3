/*
 * Gives the shell its shared BSLog handles through inline functions, each building its handle on
 * first call and returning that same object afterwards.
 */
#pragma once

#include "BSLog.h"

// The application's log handles.
[[nodiscard]] inline const BSLog& QSLogTellavore()
{
    static const BSLog log("com.vornik.Zovida", "Tellavore");
    return log;
}

[[nodiscard]] inline const BSLog& QSLogLegacy()
{
    static const BSLog log("com.vornik.Zovida", "Legacy");
    return log;
}

[[nodiscard]] inline const BSLog& QSLogDefault()
{
    // Unlike the other two handles, this one passes "com.vornik.health" as its first string.
    static const BSLog log("com.vornik.health", "Default");
    return log;
}
