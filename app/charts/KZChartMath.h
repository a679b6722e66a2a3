#pragma once

#include "TKGeometry.h"

class TKView;

// Chart math shared by the series, the chart views and their backgrounds.

// (value - min) / (max - min); 0.5 when the range is empty.
[[nodiscard]] double KZRelativePositionForValue(double value, double min, double max);
// Not inverted, max lies at the top (0) and min at the bottom (1); inverted, min lies at the top.
[[nodiscard]] double KZRelativeYPositionForValue(bool inverted, double value, double min, double max);
[[nodiscard]] double KZFlooredPixelOffset(double relativePosition, double length);
// The floored offset kept within [0, length]; a product that is not a number gives the length.
[[nodiscard]] double KZClampedPixelOffset(double relativePosition, double length);
// Positions inside a rectangle, rounded to the pixel grid of the view's screen.
[[nodiscard]] double KZAbsoluteXPositionInRect(const TKView* view, double relativePosition, const TKRect& rect);
[[nodiscard]] double KZAbsoluteYPositionInRect(const TKView* view, double relativePosition, const TKRect& rect);
[[nodiscard]] double KZClampValue(double value, double low, double high);
