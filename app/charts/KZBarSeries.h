#pragma once

#include "KZVerticalSegmentSeries.h"

// One vertical bar per chart point, from a baseline near the bottom of the image up to the
// point's value.
class KZBarSeries : public KZVerticalSegmentSeries {
public:
    KZBarSeries() = default;

    [[nodiscard]] std::shared_ptr<KZChartSeries> copyWithZone() const override;
    void prepareForRenderingWithSize(TKSize size, std::optional<BSDate> minXValue, std::optional<BSDate> maxXValue,
        std::optional<double> minYValue, std::optional<double> maxYValue, TKEdgeInsets insets,
        KZChartDataSetRef dataSet) override;
    // Base point and top point of every bar; a top below the base is lifted to the base.
    void _enumerateChartPointsWithHandler(const SegmentHandler& handler) const override;
    [[nodiscard]] TKPoint _basePointForPoint(TKPoint point) const;
    [[nodiscard]] std::vector<TKPoint> _getPointsFromDataSet() const;
};
