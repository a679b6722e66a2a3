#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

// The shortest decimal text that reads back as the same double ("0.1", "2.5", "1e+300").
inline std::string BSShortestDoubleText(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    char buffer[40];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value) {
            break;
        }
    }
    return buffer;
}
