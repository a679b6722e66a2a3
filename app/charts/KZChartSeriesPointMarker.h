#pragma once

#include "KZChartSeries.h"
#include "TKColor.h"
#include "TKImage.h"

// Images of point markers.
class KZChartSeriesPointMarker final {
public:
    KZChartSeriesPointMarker() = delete;

    // A transparent square of side 2 x radius at the main screen's scale with the marker drawn
    // in the colour; null for KZChartPointMarkerStyleNone or a radius of 0, blank for an unknown
    // style.
    [[nodiscard]] static TKImageRef chartPointWithColor(
        const TKColorRef& color, double radius, double lineWidth, KZChartPointMarkerStyle style);
};
