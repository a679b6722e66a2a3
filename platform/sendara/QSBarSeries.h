/*
 * Draws a graph series as bars standing on the zero line, with separate stroke styles for selected
 * and unselected points. create() takes no styles; they arrive through the setters, and the const
 * drawing methods leave them unchanged.
 */
#pragma once

#include "QSGraphSeries.h"
#include "QSStrokeStyle.h"

// A bar from zero to each point's value, stroked (round caps give the rounded bars).
class QSBarSeries : public QSGraphSeries {
public:
    [[nodiscard]] static std::shared_ptr<QSBarSeries> create()
    {
        // std::make_shared cannot reach the protected constructor, so the object is built with new
        // here.
        return std::shared_ptr<QSBarSeries>(new QSBarSeries());
    }

    [[nodiscard]] const QSStrokeStyleRef& unselectedStrokeStyle() const { return _unselectedStroke; }
    void setUnselectedStrokeStyle(QSStrokeStyleRef style) { _unselectedStroke = std::move(style); }
    [[nodiscard]] const QSStrokeStyleRef& selectedStrokeStyle() const { return _selectedStroke; }
    void setSelectedStrokeStyle(QSStrokeStyleRef style) { _selectedStroke = std::move(style); }

    // Bars start at zero: with values from 60 to 80, a range of just 60 to 80 would leave their
    // bases outside the graph.
    [[nodiscard]] bool includesZeroInYRange() const override { return true; }
    void drawPoints(TKGraphicsContext& context, const QSGraphSeriesPointArray& points,
        const QSGraphSeriesRenderContext& renderContext) const override;
    [[nodiscard]] TKPoint positionOfPoint(
        const QSGraphSeriesPoint& point, const QSGraphSeriesRenderContext& renderContext) const override;

protected:
    QSBarSeries() = default;
    // One bar from `from` to `to` (values) at x.
    void _strokeBar(TKGraphicsContext& context, double x, double from, double to, const QSStrokeStyle& style,
        double alpha, const QSGraphSeriesRenderContext& renderContext) const;

private:
    QSStrokeStyleRef _unselectedStroke;
    QSStrokeStyleRef _selectedStroke;
};
