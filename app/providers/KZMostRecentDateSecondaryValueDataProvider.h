#pragma once

#include "KZPortraitDataProvider.h"
#include "QSPredicate.h"

// For data types of events (a positive ovulation test, a cycle start): when the event last
// happened, as a caption with a date under the chart.
class KZMostRecentDateSecondaryValueDataProvider final : public KZPortraitDataProvider {
public:
    using KZPortraitDataProvider::KZPortraitDataProvider;

    [[nodiscard]] KZDataProviderValueRef secondaryValue() override;
    [[nodiscard]] std::string description() const override { return "KZMostRecentDateSecondaryValueDataProvider"; }

protected:
    [[nodiscard]] std::shared_ptr<QSFetchOperation> fetchOperationWithCompletion(FetchCompletion completion) override;

private:
    [[nodiscard]] std::shared_ptr<QSQuery> _mostRecentValueQueryWithCompletion(
        std::function<void(const std::optional<BSDate>& date, const BSErrorRef& error)> completion);
    [[nodiscard]] std::string _secondaryValueFormatString() const;
    [[nodiscard]] bool _shouldPrefixSecondaryValueWithDot() const;
    [[nodiscard]] QSPredicateRef _mostRecentPredicate() const;
};
