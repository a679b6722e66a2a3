#pragma once

#include "QSGraphSeries.h"
#include "TKImage.h"

// The look of blood-pressure marks: arrows (down for systolic, up for diastolic) and the band
// between them.
class QSBloodPressureSeriesPresentationStyle final {
public:
    QSBloodPressureSeriesPresentationStyle() = default;

    [[nodiscard]] const TKColorRef& arrowColor() const { return _arrowColor; }
    void setArrowColor(TKColorRef color) { _arrowColor = std::move(color); }
    [[nodiscard]] const TKColorRef& fillColor() const { return _fillColor; }
    void setFillColor(TKColorRef color) { _fillColor = std::move(color); }
    [[nodiscard]] TKSize arrowSize() const { return _arrowSize; }
    void setArrowSize(TKSize size) { _arrowSize = size; }
    [[nodiscard]] double arrowStrokeWidth() const { return _arrowStrokeWidth; }
    void setArrowStrokeWidth(double width) { _arrowStrokeWidth = width; }

private:
    TKColorRef _arrowColor = TKColor::blackColor();
    TKColorRef _fillColor = TKColor::clearColor();
    TKSize _arrowSize{8, 5};
    double _arrowStrokeWidth = 2;
};

using QSBloodPressureSeriesPresentationStyleRef = std::shared_ptr<QSBloodPressureSeriesPresentationStyle>;

// A chevron of the style's size, colour and stroke width pointing down (systolic) or up
// (diastolic); null without a size.
[[nodiscard]] TKImageRef QSBloodPressureDownArrowImage(const QSBloodPressureSeriesPresentationStyle& style);
[[nodiscard]] TKImageRef QSBloodPressureUpArrowImage(const QSBloodPressureSeriesPresentationStyle& style);

// Per point a band from the lowest diastolic to the highest systolic value, a down arrow at
// each systolic end and an up arrow at each diastolic end.
class QSBloodPressureSeries final : public QSGraphSeries {
public:
    [[nodiscard]] static std::shared_ptr<QSBloodPressureSeries> create()
    {
        return std::shared_ptr<QSBloodPressureSeries>(new QSBloodPressureSeries());
    }

    [[nodiscard]] const QSBloodPressureSeriesPresentationStyleRef& unselectedPresentationStyle() const
    {
        return _unselected;
    }
    void setUnselectedPresentationStyle(QSBloodPressureSeriesPresentationStyleRef style);
    [[nodiscard]] const QSBloodPressureSeriesPresentationStyleRef& selectedPresentationStyle() const
    {
        return _selected;
    }
    void setSelectedPresentationStyle(QSBloodPressureSeriesPresentationStyleRef style);

    void drawPoints(TKGraphicsContext& context, const QSGraphSeriesPointArray& points,
        const QSGraphSeriesRenderContext& renderContext) const override;
    [[nodiscard]] TKPoint positionOfPoint(
        const QSGraphSeriesPoint& point, const QSGraphSeriesRenderContext& renderContext) const override;

private:
    QSBloodPressureSeries();
    struct Look {
        QSBloodPressureSeriesPresentationStyleRef style;
        TKImageRef down;
        TKImageRef up;
    };
    static Look _lookForStyle(QSBloodPressureSeriesPresentationStyleRef style);
    void _drawPoint(TKGraphicsContext& context, const QSGraphSeriesPoint& point, const Look& look, double alpha,
        const QSGraphSeriesRenderContext& renderContext) const;

    QSBloodPressureSeriesPresentationStyleRef _unselected;
    QSBloodPressureSeriesPresentationStyleRef _selected;
    Look _unselectedLook;
    Look _selectedLook;
};
