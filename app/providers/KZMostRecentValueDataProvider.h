#pragma once

#include "KZPortraitDataProvider.h"
#include "QSSample.h"

#include <functional>

class QSQuery;

// The value object of a most recent sample: categories and quantities by value, blood-pressure
// correlations by both halves; nullptr for any other kind (workouts, other correlations).
[[nodiscard]] KZDataProviderValueRef dataProviderValue(const QSSampleRef& sample);

// The current-value providers share one fetch shape: the data unit's most recent sample ending
// before the end of today, then whatever further store query the value needs.
using KZDataProviderValueCompletion = std::function<void(const KZDataProviderValueRef& value, const BSErrorRef& error)>;

// The most recent sample's value (the latest weight).
class KZMostRecentValueDataProvider : public KZPortraitDataProvider {
public:
    using KZPortraitDataProvider::KZPortraitDataProvider;

    [[nodiscard]] KZDataProviderValueRef currentValue() override;
    [[nodiscard]] std::string description() const override { return "KZMostRecentValueDataProvider"; }

protected:
    [[nodiscard]] std::shared_ptr<QSFetchOperation> fetchOperationWithCompletion(FetchCompletion completion) override;
    [[nodiscard]] std::shared_ptr<QSQuery> _mostRecentValueQueryWithCompletion(
        KZDataProviderValueCompletion completion);
};

// The fetch operation of a current-value provider: one first query whose answer, reported
// through the block it is given, completes the operation. Shared by every provider of a value
// object.
[[nodiscard]] std::shared_ptr<QSFetchOperation> KZValueObjectFetchOperation(
    const std::shared_ptr<KZControllerManager>& controllerManager, QSFetchOperation::Completion completion,
    const std::function<std::shared_ptr<QSQuery>(KZDataProviderValueCompletion)>& makeFirstQuery);
