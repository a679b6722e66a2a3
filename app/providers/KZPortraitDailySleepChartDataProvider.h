#pragma once

#include "KZDailySleepSeriesChartPoint.h"
#include "KZPortraitChartDataProvider.h"
#include "_QSQueryUtilities.h"

// The daily-sleep chart: per sleep day the periods the sleep query reports, and in the year one
// averaged bar per month (average start of the first period to average end of the last). The
// stored value is the `std::vector<_QSSleepQueryResult>`, one per sleep day.
class KZPortraitDailySleepChartDataProvider final : public KZPortraitChartDataProvider {
public:
    using KZPortraitChartDataProvider::KZPortraitChartDataProvider;

    [[nodiscard]] std::string description() const override { return "KZPortraitDailySleepChartDataProvider"; }

    [[nodiscard]] static std::shared_ptr<KZDailySleepSeriesChartPoint> _chartPointFromQueryResult(
        const _QSSleepQueryResult& result);
    [[nodiscard]] static KZChartPointArray _dailyChartPointsFromQueryResults(
        const std::vector<_QSSleepQueryResult>& results);
    [[nodiscard]] static KZChartPointArray _monthlyChartPointsFromQueryResults(
        const std::vector<_QSSleepQueryResult>& results, const BSDate& startDate);

protected:
    [[nodiscard]] std::shared_ptr<QSFetchOperation> fetchOperationWithCompletion(FetchCompletion completion) override;
    [[nodiscard]] std::optional<KZChartPointArrays> generateChartPoints() override;
    // The mean total time of a day's periods (0 when no day has any).
    [[nodiscard]] std::optional<double> generateAverageValue() override;
    [[nodiscard]] std::optional<std::string> averageSecondaryValueFormatString() override;

private:
    [[nodiscard]] std::vector<std::shared_ptr<QSQuery>> _queriesWithCompletion(
        _QSQueryUtilities::SleepCompletion completion);
    [[nodiscard]] const std::vector<_QSSleepQueryResult>* _storedResults();
};
