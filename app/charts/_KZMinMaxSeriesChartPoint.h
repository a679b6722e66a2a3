#pragma once

#include "TKGeometry.h"

#include <cstdint>

// What the min/max series keeps per point after its preparation.
class _KZMinMaxSeriesChartPoint {
public:
    // Bit 0: the minimum lies above the series' upper bound; bit 1: the maximum does.
    [[nodiscard]] uint64_t minMaxOptions() const { return _minMaxOptions; }
    void setMinMaxOptions(uint64_t options) { _minMaxOptions = options; }
    [[nodiscard]] TKPoint absoluteMinPoint() const { return _absoluteMinPoint; }
    void setAbsoluteMinPoint(TKPoint point) { _absoluteMinPoint = point; }
    [[nodiscard]] TKPoint absoluteMaxPoint() const { return _absoluteMaxPoint; }
    void setAbsoluteMaxPoint(TKPoint point) { _absoluteMaxPoint = point; }

private:
    uint64_t _minMaxOptions = 0;
    TKPoint _absoluteMinPoint;
    TKPoint _absoluteMaxPoint;
};
