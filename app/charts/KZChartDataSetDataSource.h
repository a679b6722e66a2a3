#pragma once

#include "KZChartPoint.h"

#include <cstdint>
#include <optional>

class KZChartDataSet;

// Where a data set's points come from (its group, in this application).
class KZChartDataSetDataSource {
public:
    virtual ~KZChartDataSetDataSource() = default;

    [[nodiscard]] virtual uint64_t numberOfDataPointsForDataSet(const KZChartDataSet& dataSet) = 0;
    [[nodiscard]] virtual KZChartPointRef chartPointForIndex(const KZChartDataSet& dataSet, uint64_t index) = 0;
    // Optional: all points at once; nullopt when not implemented.
    [[nodiscard]] virtual std::optional<KZChartPointArray> dataPointsForSet(const KZChartDataSet&)
    {
        return std::nullopt;
    }
    // Optional: nullopt when not implemented.
    [[nodiscard]] virtual std::optional<KZChartPointAnnotationRef> annotationForPointAtIndex(
        const KZChartDataSet&, uint64_t)
    {
        return std::nullopt;
    }
};
