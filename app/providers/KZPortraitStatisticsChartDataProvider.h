#pragma once

#include "KZPortraitChartDataProvider.h"
#include "QSStatistics.h"

#include <functional>

class QSStatisticsCollection;

// The chart of a quantity type from the store's statistics: one statistics collection query over
// the period of the time scope, the intervals wholly inside it, regrouped into daily averages
// where the chart shows them, and one point per interval. The stored value is the
// `std::vector<QSStatistics>` inside the period.
class KZPortraitStatisticsChartDataProvider final : public KZPortraitChartDataProvider {
public:
    using KZPortraitChartDataProvider::KZPortraitChartDataProvider;
    using StatisticsCompletion
        = std::function<void(const std::optional<std::vector<QSStatistics>>& statistics, const BSErrorRef& error)>;

    [[nodiscard]] KZChartStyle chartStyle() const { return _chartStyle; }
    void setChartStyle(KZChartStyle style) { _chartStyle = style; }
    [[nodiscard]] uint64_t statisticsOptions() const { return _statisticsOptions; }
    void setStatisticsOptions(uint64_t options) { _statisticsOptions = options; }
    [[nodiscard]] std::string description() const override { return "KZPortraitStatisticsChartDataProvider"; }

    // The statistics that lie wholly in start..end, in the collection's order.
    [[nodiscard]] static std::optional<std::vector<QSStatistics>>
    _statisticsByRejectingOutlyingStatisticsFromCollection(
        const std::optional<QSStatisticsCollection>& collection, const BSDate& startDate, const BSDate& endDate);

protected:
    [[nodiscard]] std::shared_ptr<QSFetchOperation> fetchOperationWithCompletion(FetchCompletion completion) override;
    [[nodiscard]] std::optional<double> generateAverageValue() override;
    [[nodiscard]] std::optional<std::string> averageSecondaryValueFormatString() override;
    [[nodiscard]] std::optional<KZChartPointArrays> generateChartPoints() override;

private:
    [[nodiscard]] bool _shouldUseDailyAverageForTimeScope(int64_t timeScope) const;
    [[nodiscard]] std::optional<QSValueRange<BSDate>> _period() const;
    [[nodiscard]] std::shared_ptr<QSQuery> _queryWithCompletion(StatisticsCompletion completion);
    [[nodiscard]] std::vector<QSStatistics> _averageByInterval(
        const BSDateComponents& interval, const BSDate& startDate, const std::vector<QSStatistics>& statistics) const;
    [[nodiscard]] std::shared_ptr<QSQuery> _queryWithStartDate(const BSDate& startDate, const BSDate& endDate,
        const BSDateComponents& statisticsInterval, StatisticsCompletion completion);
    [[nodiscard]] const std::vector<QSStatistics>* _storedStatistics();
    [[nodiscard]] std::optional<std::vector<QSStatistics>> _generateStatisticsFromValue();
    [[nodiscard]] std::optional<KZChartPointArray> _chartPointsFromStatistics(
        const std::optional<std::vector<QSStatistics>>& statistics);
    [[nodiscard]] std::function<KZChartPointRef(const QSStatistics&)> _chartPointCreationBlock();

    KZChartStyle _chartStyle = KZChartStyleLine;
    uint64_t _statisticsOptions = 0;
};

// A quantity in the data unit's preferred unit, as the chart plots it.
[[nodiscard]] std::optional<double> KZChartValueForQuantity(
    const std::optional<QSQuantity>& quantity, const QSDataUnitRef& dataUnit, const QSUnitController& unitController);
