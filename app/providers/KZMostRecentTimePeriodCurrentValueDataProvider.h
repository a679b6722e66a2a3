#pragma once

#include "KZMostRecentValueDataProvider.h"
#include "QSValueRange.h"

#include <optional>

// The time covered by the samples of the day of the most recent one (a day of mindful minutes);
// noon-based days for data units charted from noon. Never past the current day.
class KZMostRecentTimePeriodCurrentValueDataProvider final : public KZPortraitDataProvider {
public:
    using KZPortraitDataProvider::KZPortraitDataProvider;

    [[nodiscard]] KZDataProviderValueRef currentValue() override;
    [[nodiscard]] std::string description() const override { return "KZMostRecentTimePeriodCurrentValueDataProvider"; }
    [[nodiscard]] QSValueRange<BSDate> _queryDateRangeFromSampleDate(const BSDate& date) const;

protected:
    [[nodiscard]] std::shared_ptr<QSFetchOperation> fetchOperationWithCompletion(FetchCompletion completion) override;

private:
    [[nodiscard]] std::shared_ptr<QSQuery> _mostRecentValueQueryWithCompletion(
        KZDataProviderValueCompletion completion);
    void _dataProviderValueFromMostRecentSample(const QSSampleRef& sample, KZDataProviderValueCompletion completion);
    void _totalDurationFromDate(const BSDate& startDate, const BSDate& endDate,
        std::function<void(const std::optional<double>& seconds, const BSErrorRef& error)> completion);
};
