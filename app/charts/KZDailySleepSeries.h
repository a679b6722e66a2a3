#pragma once

#include "KZVerticalSegmentSeries.h"

// For each sleep day one vertical bar per sleep interval, from its start down to its end, on an
// inverted time-of-day axis (earlier offsets higher).
class KZDailySleepSeries : public KZVerticalSegmentSeries {
public:
    KZDailySleepSeries() = default;

    [[nodiscard]] std::shared_ptr<KZChartSeries> copyWithZone() const override;
    void prepareForRenderingWithSize(TKSize size, std::optional<BSDate> minXValue, std::optional<BSDate> maxXValue,
        std::optional<double> minYValue, std::optional<double> maxYValue, TKEdgeInsets insets,
        KZChartDataSetRef dataSet) override;
    [[nodiscard]] bool shouldInvertAxis() const override { return true; }
    // The positions in pairs (start, end); an unpaired last one is dropped.
    void _enumerateChartPointsWithHandler(const SegmentHandler& handler) const override;
    [[nodiscard]] std::vector<TKPoint> _getPointsFromDataSet() const;
};
