#pragma once

#include "QSGraphEnumerations.h"
#include "TKColor.h"
#include "TKGeometry.h"
#include "TKGraphicsContext.h"
#include "TKImage.h"

#include <vector>

// Images of point markers (styles: QSChartPointMarkerStyle).
class QSChartSeriesPointMarker final {
public:
    QSChartSeriesPointMarker() = delete;

    // A transparent square of side 2 x radius at the main screen's scale with the marker in the
    // colour; null for the style "none" or a radius of 0. Rings and chevrons are stroked a third
    // of the radius wide (at least one point).
    [[nodiscard]] static TKImageRef chartPointWithColor(const TKColorRef& color, double radius, int64_t style);
};

// Draws the image at its own size centred on each position, in one call.
void QSChartDrawImagesCentered(
    TKGraphicsContext& context, const TKImageRef& image, const std::vector<TKPoint>& positions);

// A chevron filling a square of the side, stroked with round joins and caps: pointing down, or
// up when `upward`. Markers of both chart kinds share it.
void QSChartStrokeChevron(TKGraphicsContext& context, double side, double lineWidth, bool upward);
