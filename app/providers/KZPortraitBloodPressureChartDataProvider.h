#pragma once

#include "KZPortraitChartDataProvider.h"
#include "QSStatistics.h"

// The blood-pressure chart: per interval the range of systolic and of diastolic readings, two
// min/max series (systolic first), from two statistics collection queries run as one fetch.
//
// The stored value is the statistics themselves (`Statistics`), not points: the points are made
// from them in the unit preferred at the time, so a unit change redraws the chart in the unit its
// labels show without a new fetch.
class KZPortraitBloodPressureChartDataProvider final : public KZPortraitChartDataProvider {
public:
    using KZPortraitChartDataProvider::KZPortraitChartDataProvider;

    struct Statistics {
        std::vector<QSStatistics> systolic;
        std::vector<QSStatistics> diastolic;
    };

    [[nodiscard]] std::string description() const override { return "KZPortraitBloodPressureChartDataProvider"; }

protected:
    [[nodiscard]] std::shared_ptr<QSFetchOperation> fetchOperationWithCompletion(FetchCompletion completion) override;
    [[nodiscard]] KZDataProviderValueRef generateSecondaryValue() override;
    [[nodiscard]] std::vector<KZChartSeriesRef> generateChartSeries() override;
    [[nodiscard]] std::optional<KZChartPointArrays> generateChartPoints() override;

private:
    [[nodiscard]] std::vector<std::shared_ptr<QSQuery>> _queriesWithCompletion(
        std::function<void(const std::optional<Statistics>& statistics, const BSErrorRef& error)> completion);
    [[nodiscard]] KZChartSeriesRef _generateMinMaxSeriesWithPointStyle(KZChartPointMarkerStyle style) const;
    [[nodiscard]] KZChartPointArray _chartPointsFromStatisticsCollection(
        const std::vector<QSStatistics>& statistics) const;
    [[nodiscard]] KZChartPointRef _chartPointForStatistics(
        const QSStatistics& statistics, const QSDataUnitRef& dataUnit) const;
};
