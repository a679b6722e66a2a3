#pragma once

#include "QSGraphSeries.h"
#include "TKImage.h"

// Periods on one row at `topInsetPercentage` of the plot's height, optionally joined by a thin
// line from one to the next. A larger value draws a fuller mark (a heavier flow).
class QSHorizontalSingleLineSeries final : public QSGraphSeries {
public:
    [[nodiscard]] static std::shared_ptr<QSHorizontalSingleLineSeries> create()
    {
        return std::shared_ptr<QSHorizontalSingleLineSeries>(new QSHorizontalSingleLineSeries());
    }

    [[nodiscard]] const TKColorRef& baseColor() const { return _baseColor; }
    void setBaseColor(TKColorRef color) { _baseColor = std::move(color); }
    [[nodiscard]] bool shouldConnectPoints() const { return _shouldConnectPoints; }
    void setShouldConnectPoints(bool connect) { _shouldConnectPoints = connect; }
    [[nodiscard]] double topInsetPercentage() const { return _topInset; }
    void setTopInsetPercentage(double percentage) { _topInset = percentage; }
    [[nodiscard]] const TKImageRef& selectedPointMarkerImage() const { return _selectedMarker; }
    void setSelectedPointMarkerImage(TKImageRef image) { _selectedMarker = std::move(image); }

    [[nodiscard]] bool isHorizontal() const override { return true; }
    void drawPoints(TKGraphicsContext& context, const QSGraphSeriesPointArray& points,
        const QSGraphSeriesRenderContext& renderContext) const override;
    [[nodiscard]] TKPoint positionOfPoint(
        const QSGraphSeriesPoint& point, const QSGraphSeriesRenderContext& renderContext) const override;

private:
    QSHorizontalSingleLineSeries() = default;
    TKColorRef _baseColor = TKColor::grayColor();
    bool _shouldConnectPoints = false;
    double _topInset = 0.5;
    TKImageRef _selectedMarker;
};
