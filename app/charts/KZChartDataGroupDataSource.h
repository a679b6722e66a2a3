#pragma once

#include "KZChartPoint.h"

#include <cstdint>
#include <optional>

class KZChartDataGroup;

// Where a data group's sets and points come from (the chart renderers).
class KZChartDataGroupDataSource {
public:
    virtual ~KZChartDataGroupDataSource() = default;

    [[nodiscard]] virtual uint64_t numberOfDataSetsInGroup(const KZChartDataGroup& group) = 0;
    [[nodiscard]] virtual uint64_t numberOfPointsInSetAtIndex(const KZChartDataGroup& group, uint64_t setIndex) = 0;
    [[nodiscard]] virtual KZChartPointRef pointForSetAtIndex(
        const KZChartDataGroup& group, uint64_t setIndex, uint64_t pointIndex)
        = 0;
    // Optional: nullopt when not implemented.
    [[nodiscard]] virtual std::optional<KZChartPointAnnotationRef> annotationForPointInSetAtIndex(
        const KZChartDataGroup&, uint64_t, uint64_t)
    {
        return std::nullopt;
    }
    // Optional: nullopt when not implemented.
    [[nodiscard]] virtual std::optional<KZChartPointArray> dataPointsForSetAtIndex(const KZChartDataGroup&, uint64_t)
    {
        return std::nullopt;
    }
};
