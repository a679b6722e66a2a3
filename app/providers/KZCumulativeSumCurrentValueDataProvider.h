#pragma once

#include "KZMostRecentValueDataProvider.h"
#include "QSStatistics.h"

#include <optional>

// The total of the calendar day of the most recent sample (today's steps, or those of the last
// day that has any), dated at that sample.
class KZCumulativeSumCurrentValueDataProvider final : public KZPortraitDataProvider {
public:
    using KZPortraitDataProvider::KZPortraitDataProvider;

    [[nodiscard]] KZDataProviderValueRef currentValue() override;
    [[nodiscard]] std::string description() const override { return "KZCumulativeSumCurrentValueDataProvider"; }

protected:
    [[nodiscard]] std::shared_ptr<QSFetchOperation> fetchOperationWithCompletion(FetchCompletion completion) override;

private:
    [[nodiscard]] std::shared_ptr<QSQuery> _mostRecentValueQueryWithCompletion(
        KZDataProviderValueCompletion completion);
    void _dataProviderValueFromMostRecentSample(const QSSampleRef& sample, KZDataProviderValueCompletion completion);
    void _sumFromDate(const BSDate& startDate, const BSDate& endDate,
        std::function<void(const std::optional<QSStatistics>& statistics, const BSErrorRef& error)> completion);
};
