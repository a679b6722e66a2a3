#pragma once

#include <sstream>
#include <string>

// Numbers as descriptions of points and sets show them.
inline std::string KZChartDescriptionOfNumber(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}
