/*
 * Finds the night to report before it measures the sleep in it. The most recent matching sample
 * gives a date, the date gives a query range, and the sleep result for that range becomes the
 * value passed to the completion.
 */
#pragma once

#include "KZMostRecentValueDataProvider.h"
#include "_QSQueryUtilities.h"

#include <optional>

// Last night's sleep: the night of the most recent sleep sample (not awake) that started before
// today's noon.
class KZSleepCurrentValueDataProvider final : public KZPortraitDataProvider {
public:
    using KZPortraitDataProvider::KZPortraitDataProvider;

    [[nodiscard]] KZDataProviderValueRef currentValue() override;
    [[nodiscard]] std::string description() const override { return "KZSleepCurrentValueDataProvider"; }
    // Static, so the range depends on the given date alone and not on any state of the provider.
    [[nodiscard]] static BSDateInterval _queryDateRangeFromSampleDate(const BSDate& date);

protected:
    [[nodiscard]] std::shared_ptr<QSFetchOperation> fetchOperationWithCompletion(FetchCompletion completion) override;

private:
    [[nodiscard]] std::shared_ptr<QSQuery> _currentSleepQueryWithCompletion(KZDataProviderValueCompletion completion);
    void _dataProviderValueFromMostRecentSample(const QSSampleRef& sample, KZDataProviderValueCompletion completion);
    // Result and error are separate arguments, so a night without a result can be told apart from
    // a failed query.
    void _fetchQueryResultFromDate(const BSDate& startDate, const BSDate& endDate,
        std::function<void(const std::optional<_QSSleepQueryResult>& result, const BSErrorRef& error)> completion);
};
