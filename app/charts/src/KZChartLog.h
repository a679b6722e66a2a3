#pragma once

#include "BSLog.h"

// The chart engine's log.
inline const BSLog& KZChartLog()
{
    static const BSLog log("com.vornik.Zovida", "Charts");
    return log;
}
