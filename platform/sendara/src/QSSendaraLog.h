#pragma once

#include "BSLog.h"

// The framework's log handle.
[[nodiscard]] inline const BSLog& QSSendaraLog()
{
    static const BSLog log("com.vornik.sendara", "Sendara");
    return log;
}
