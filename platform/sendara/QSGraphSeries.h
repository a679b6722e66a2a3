#pragma once

#include "BSDate.h"
#include "BSUUID.h"
#include "QSGraphSeriesDataSource.h"
#include "QSGraphSeriesPoint.h"
#include "QSNumericAxis.h"
#include "TKColor.h"
#include "TKGeometry.h"
#include "TKGraphicsContext.h"

#include <memory>
#include <optional>
#include <vector>

class QSAxisScalingRule;

// Where and how a series draws one frame: the plot rectangle, the visible dates and values, and
// whether the series is the selected one.
struct QSGraphSeriesRenderContext {
    enum SelectionState { SelectionStateNone, SelectionStateSelected, SelectionStateUnselected };

    TKRect plotRect{};
    BSDate startDate;
    BSDate endDate;
    double minYValue = 0;
    double maxYValue = 1;
    int64_t zoom = 0;
    SelectionState selectionState = SelectionStateNone;
    // The selected point (index into the points handed to the series).
    std::optional<size_t> selectedPointIndex;
    double unselectedAlpha = 1;

    [[nodiscard]] double xForDate(const BSDate& date) const
    {
        const double span = endDate - startDate;
        return plotRect.origin.x + (span > 0 ? (date - startDate) / span : 0) * plotRect.size.width;
    }
    [[nodiscard]] double yForValue(double value) const
    {
        const double span = maxYValue - minYValue;
        return plotRect.origin.y + plotRect.size.height * (1 - (span > 0 ? (value - minYValue) / span : 0));
    }
};

// A series of the graph view: its identity, value axis, data source, scaling rule and the
// colour of the marks that show data lying beyond the visible values. Subclasses draw points.
class QSGraphSeries : public std::enable_shared_from_this<QSGraphSeries> {
public:
    virtual ~QSGraphSeries() = default;
    QSGraphSeries(const QSGraphSeries&) = delete;
    QSGraphSeries& operator=(const QSGraphSeries&) = delete;

    [[nodiscard]] const BSUUID& UUID() const { return _UUID; }
    [[nodiscard]] const std::shared_ptr<QSNumericAxis>& yAxis() const { return _yAxis; }
    void setYAxis(std::shared_ptr<QSNumericAxis> axis) { _yAxis = std::move(axis); }
    [[nodiscard]] const std::shared_ptr<QSGraphSeriesDataSource>& dataSource() const { return _dataSource; }
    void setDataSource(std::shared_ptr<QSGraphSeriesDataSource> dataSource) { _dataSource = std::move(dataSource); }
    [[nodiscard]] const std::shared_ptr<QSAxisScalingRule>& axisScalingRule() const { return _axisScalingRule; }
    void setAxisScalingRule(std::shared_ptr<QSAxisScalingRule> rule) { _axisScalingRule = std::move(rule); }
    [[nodiscard]] const TKColorRef& offScreenIndicatorColor() const { return _offScreenIndicatorColor; }
    void setOffScreenIndicatorColor(TKColorRef color) { _offScreenIndicatorColor = std::move(color); }

    // Rows of labelled periods that do not use the value axis.
    [[nodiscard]] virtual bool isHorizontal() const { return false; }
    // Bars grow from zero, so their axis always shows it.
    [[nodiscard]] virtual bool includesZeroInYRange() const { return false; }
    // Draws the points (those of the visible range and one either side of it).
    virtual void drawPoints(TKGraphicsContext& context, const QSGraphSeriesPointArray& points,
        const QSGraphSeriesRenderContext& renderContext) const = 0;
    // Where the point's mark is, for selection: its x, and for value series its y.
    [[nodiscard]] virtual TKPoint positionOfPoint(
        const QSGraphSeriesPoint& point, const QSGraphSeriesRenderContext& renderContext) const;

    // The value range the series shows (set by the graph view's auto scaling).
    [[nodiscard]] const std::optional<double>& _minYValue() const { return _yMin; }
    [[nodiscard]] const std::optional<double>& _maxYValue() const { return _yMax; }
    void _setYRange(std::optional<double> minValue, std::optional<double> maxValue)
    {
        _yMin = minValue;
        _yMax = maxValue;
    }

protected:
    QSGraphSeries();
    [[nodiscard]] static double _alphaFor(const QSGraphSeriesRenderContext& renderContext)
    {
        return renderContext.selectionState == QSGraphSeriesRenderContext::SelectionStateUnselected
            ? renderContext.unselectedAlpha
            : 1;
    }

private:
    BSUUID _UUID;
    std::shared_ptr<QSNumericAxis> _yAxis;
    std::shared_ptr<QSGraphSeriesDataSource> _dataSource;
    std::shared_ptr<QSAxisScalingRule> _axisScalingRule;
    TKColorRef _offScreenIndicatorColor = TKColor::grayColor();
    std::optional<double> _yMin;
    std::optional<double> _yMax;
};

using QSGraphSeriesRef = std::shared_ptr<QSGraphSeries>;
