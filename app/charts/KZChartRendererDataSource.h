#pragma once

#include "KZChartPoint.h"
#include "KZChartSeries.h"

#include <cstdint>
#include <memory>

class KZChartRenderer;
class QSDataUnit;
class QSUnitController;

// How a chart provider feeds a chart renderer. Called on the renderer's client queue only.
class KZChartRendererDataSource {
public:
    virtual ~KZChartRendererDataSource() = default;

    // Taken once per drawing and handed to its completion.
    [[nodiscard]] virtual bool dataForChartRendererIsFinishedLoading(const KZChartRenderer& renderer) = 0;
    // Also the number of data sets of the renderer's group.
    [[nodiscard]] virtual uint64_t numberOfSeriesInChartRenderer(const KZChartRenderer& renderer) = 0;
    [[nodiscard]] virtual KZChartSeriesRef seriesAtIndex(const KZChartRenderer& renderer, uint64_t index) = 0;
    [[nodiscard]] virtual uint64_t numberOfDataPointsForSeriesAtIndex(const KZChartRenderer& renderer, uint64_t index)
        = 0;
    [[nodiscard]] virtual KZChartPointRef dataPointAtIndex(
        const KZChartRenderer& renderer, uint64_t pointIndex, uint64_t seriesIndex)
        = 0;
    // Writes the bounds the chart is drawn with and the precision of the bound labels; the outs
    // hold min, max and 0 on entry.
    virtual void adjustChartBoundsWithMin(
        double min, double max, double* minOut, double* maxOut, int64_t* decimalPrecision)
        = 0;
    [[nodiscard]] virtual std::shared_ptr<const QSDataUnit> dataUnit() const = 0;
    [[nodiscard]] virtual std::shared_ptr<QSUnitController> unitController() = 0;
};
