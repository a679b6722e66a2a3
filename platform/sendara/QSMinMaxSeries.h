/*
 * Holds the look of a minimum-maximum series as two independent pairs, a marker image and a stroke
 * style for unselected points and another pair for selected ones. Callers create the series, fill
 * in the pairs through the setters, and the overridden drawing and position methods then work from
 * the points and render context passed to them.
 */
#pragma once

#include "QSGraphSeries.h"
#include "QSStrokeStyle.h"
#include "TKImage.h"

// A bar from each point's minimum to its maximum with a marker at both ends (one marker when
// they coincide).
class QSMinMaxSeries final : public QSGraphSeries {
public:
    [[nodiscard]] static std::shared_ptr<QSMinMaxSeries> create()
    {
        // The constructor is private, so std::make_shared could not reach it; the object is built
        // with new here and is owned by a shared_ptr from the start.
        return std::shared_ptr<QSMinMaxSeries>(new QSMinMaxSeries());
    }

    // Returns a reference to the member, so a later setter call changes what the caller sees; copy
    // it to keep the old image.
    [[nodiscard]] const TKImageRef& unselectedPointMarkerImage() const { return _unselectedMarker; }
    void setUnselectedPointMarkerImage(TKImageRef image) { _unselectedMarker = std::move(image); }
    [[nodiscard]] const TKImageRef& selectedPointMarkerImage() const { return _selectedMarker; }
    void setSelectedPointMarkerImage(TKImageRef image) { _selectedMarker = std::move(image); }
    [[nodiscard]] const QSStrokeStyleRef& unselectedStrokeStyle() const { return _unselectedStroke; }
    void setUnselectedStrokeStyle(QSStrokeStyleRef style) { _unselectedStroke = std::move(style); }
    [[nodiscard]] const QSStrokeStyleRef& selectedStrokeStyle() const { return _selectedStroke; }
    void setSelectedStrokeStyle(QSStrokeStyleRef style) { _selectedStroke = std::move(style); }

    void drawPoints(TKGraphicsContext& context, const QSGraphSeriesPointArray& points,
        const QSGraphSeriesRenderContext& renderContext) const override;
    [[nodiscard]] TKPoint positionOfPoint(
        const QSGraphSeriesPoint& point, const QSGraphSeriesRenderContext& renderContext) const override;

private:
    QSMinMaxSeries() = default;
    TKImageRef _unselectedMarker;
    TKImageRef _selectedMarker;
    QSStrokeStyleRef _unselectedStroke;
    QSStrokeStyleRef _selectedStroke;
};
