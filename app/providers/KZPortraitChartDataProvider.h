#pragma once

#include "KZChartPoint.h"
#include "KZChartRendererDataSource.h"
#include "KZChartSeries.h"
#include "KZPortraitDataProvider.h"
#include "QSValueRange.h"

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class KZLineSeries;
class QSQuery;
class QSUnitController;

// How a data unit is drawn at a time scope (the value of the charting rules' chart style).
enum KZChartStyle : int64_t {
    KZChartStyleLine = 1,
    KZChartStyleScatter = 2,
    KZChartStyleMinMax = 3,
    KZChartStyleBar = 4,
    KZChartStyleHorizontalTimePeriod = 5,
    KZChartStyleStacked = 6,
    KZChartStyleHorizontalLine = 7,
    KZChartStyleDailySleep = 8,
};

// What the line under a dashboard chart shows.
enum KZSecondaryValueType : int64_t {
    KZSecondaryValueTypeNone = 0,
    KZSecondaryValueTypeMinMax = 1,
    KZSecondaryValueTypeAverage = 2,
};

// One array of points per series, in series order.
using KZChartPointArrays = std::vector<KZChartPointArray>;

// Reports a fetch's result to its operation.
using KZFetchResultReport = std::function<void(const std::any& result, const BSErrorRef& error)>;
// A fetch over store queries whose handlers report the result through the block they are given
// (which holds the operation weakly: the operation holds the queries, they hold the block).
[[nodiscard]] std::shared_ptr<QSFetchOperation> KZHealthQueryFetchOperation(
    const std::shared_ptr<KZControllerManager>& controllerManager, QSFetchOperation::Completion completion,
    const std::function<std::vector<std::shared_ptr<QSQuery>>(const KZFetchResultReport&)>& makeQueries);

// The base of every provider behind a small dashboard chart: one data unit at one time scope.
// It turns the fetched result into point arrays, configures the series that draw them from the
// data unit's chart style, feeds the chart renderer, and computes the line under the chart
// (min and max of the visible points, or their average). Main thread.
class KZPortraitChartDataProvider : public KZPortraitDataProvider, public KZChartRendererDataSource {
public:
    using KZPortraitDataProvider::KZPortraitDataProvider;

    // Set before the first read of the series (they are made once).
    [[nodiscard]] int64_t timeScope() const { return _timeScope; }
    void setTimeScope(int64_t timeScope) { _timeScope = timeScope; }
    [[nodiscard]] KZSecondaryValueType secondaryValueType() const { return _secondaryValueType; }
    void setSecondaryValueType(KZSecondaryValueType type) { _secondaryValueType = type; }
    // nullopt before the first delivery.
    [[nodiscard]] const std::optional<KZChartPointArrays>& chartPoints() const { return _chartPoints; }
    // Made on first read, never again.
    [[nodiscard]] const std::vector<KZChartSeriesRef>& chartSeries();

    [[nodiscard]] KZDataProviderValueRef secondaryValue() override;

    // The smallest minimum and the largest maximum y of the points (both ends empty for none).
    [[nodiscard]] static QSValueRange<double> minMaxRangeForChartPoints(const KZChartPointArray& points);

    [[nodiscard]] bool dataForChartRendererIsFinishedLoading(const KZChartRenderer& renderer) override;
    [[nodiscard]] uint64_t numberOfSeriesInChartRenderer(const KZChartRenderer& renderer) override;
    [[nodiscard]] KZChartSeriesRef seriesAtIndex(const KZChartRenderer& renderer, uint64_t index) override;
    [[nodiscard]] uint64_t numberOfDataPointsForSeriesAtIndex(const KZChartRenderer& renderer, uint64_t index) override;
    [[nodiscard]] KZChartPointRef dataPointAtIndex(
        const KZChartRenderer& renderer, uint64_t pointIndex, uint64_t seriesIndex) override;
    // The rules choose the bounds on the labelled scale; the renderer gets them on the plotted one.
    void adjustChartBoundsWithMin(
        double min, double max, double* minOut, double* maxOut, int64_t* decimalPrecision) override;
    [[nodiscard]] std::shared_ptr<const QSDataUnit> dataUnit() const override
    {
        return KZPortraitDataProvider::dataUnit();
    }
    [[nodiscard]] std::shared_ptr<QSUnitController> unitController() override;

protected:
    // The point arrays of the stored result.
    [[nodiscard]] virtual std::optional<KZChartPointArrays> generateChartPoints() = 0;
    void didUpdateValue() override;
    void unitPreferencesDidUpdate() override;
    [[nodiscard]] virtual KZDataProviderValueRef generateSecondaryValue();
    // The mean of the points' average y values (nullopt without points).
    [[nodiscard]] virtual std::optional<double> generateAverageValue();
    // nullopt keeps the default caption.
    [[nodiscard]] virtual std::optional<std::string> averageSecondaryValueFormatString() { return std::nullopt; }
    [[nodiscard]] virtual std::vector<KZChartSeriesRef> generateChartSeries();

    void _regenerateChartPoints();
    [[nodiscard]] KZDataProviderValueRef _minMaxSecondaryValue() const;
    [[nodiscard]] KZDataProviderValueRef _averageSecondaryValue();
    [[nodiscard]] std::optional<QSValueRange<double>> _overallMinMaxRange() const;
    [[nodiscard]] std::shared_ptr<KZLineSeries> _generateLineSeriesWithLine(bool withLine) const;
    [[nodiscard]] KZChartSeriesRef _generateMinMaxSeries() const;
    [[nodiscard]] KZChartSeriesRef _generateBarSeries() const;
    [[nodiscard]] static KZChartPointMarkerStyle _pointMarkerStyle() { return KZChartPointMarkerStyleRing; }
    [[nodiscard]] KZChartSeriesRef _generateCenteredHorizontalLineSeries() const;
    [[nodiscard]] KZChartSeriesRef _generateStackedSeries() const;
    [[nodiscard]] KZChartSeriesRef _generateDailySleepSeries() const;
    [[nodiscard]] KZChartSeriesRef _generateStackedDotSeries() const;

private:
    std::optional<std::vector<KZChartSeriesRef>> _chartSeries;
    KZDataProviderValueRef _secondaryValue;
    int64_t _timeScope = 0;
    std::optional<KZChartPointArrays> _chartPoints;
    KZSecondaryValueType _secondaryValueType = KZSecondaryValueTypeNone;
};
