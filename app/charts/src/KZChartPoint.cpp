/*
 * Describes a point as text through its own x and y accessors.
 */
#include "KZChartPoint.h"

std::string KZChartPoint::description() const
{
    return "<KZChartPoint x=" + xValue().description() + " y=" + yValue().description() + ">";
}
