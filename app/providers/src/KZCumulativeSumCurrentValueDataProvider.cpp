/*
 * Finds the newest sample of the data unit's type and reports the sum over that sample's day as
 * the current value. Two queries run in sequence: the fetch operation holds the first, whose
 * handler works out the day and starts a statistics query on the health store. The result travels
 * back through the same completion, which finishes the operation, so a new early return must call
 * it too.
 */
#include "KZCumulativeSumCurrentValueDataProvider.h"

#include "KZControllerManager.h"
#include "KZDataProviderNoDataCurrentValue.h"
#include "KZExtensions.h"
#include "KZGenericQuantityDataProviderCurrentValue.h"
#include "QSAdditions.h"
#include "QSHealthStore.h"
#include "QSSampleQuery.h"
#include "QSStatisticsQuery.h"

KZDataProviderValueRef KZCumulativeSumCurrentValueDataProvider::currentValue() { return _storedValueObject(); }

std::shared_ptr<QSFetchOperation> KZCumulativeSumCurrentValueDataProvider::fetchOperationWithCompletion(
    FetchCompletion completion)
{
    return KZValueObjectFetchOperation(
        controllerManager(), std::move(completion), [this](KZDataProviderValueCompletion report) {
            return _mostRecentValueQueryWithCompletion(std::move(report));
        });
}

std::shared_ptr<QSQuery> KZCumulativeSumCurrentValueDataProvider::_mostRecentValueQueryWithCompletion(
    KZDataProviderValueCompletion completion)
{
    // Held weakly, so that a pending query doesn't keep the provider alive.
    std::weak_ptr<KZPortraitDataProvider> weakSelf = weak_from_this();
    return queryForMostRecentSampleOfType(dataUnit()->sampleType(), nullptr,
        [weakSelf, completion = std::move(completion)](const QSSampleRef& sample, const BSErrorRef& error) {
            auto self = std::static_pointer_cast<KZCumulativeSumCurrentValueDataProvider>(weakSelf.lock());
            if (error || !self) {
                // A provider that is gone still completes its operation, freeing the fetch slot.
                completion(nullptr, error);
                return;
            }
            self->_dataProviderValueFromMostRecentSample(sample, completion);
        });
}

void KZCumulativeSumCurrentValueDataProvider::_dataProviderValueFromMostRecentSample(
    const QSSampleRef& sample, KZDataProviderValueCompletion completion)
{
    // Having no sample is a normal result, reported as a no-data value without an error; a failed
    // first query reports a null value instead.
    if (!sample) {
        completion(std::make_shared<KZDataProviderNoDataCurrentValue>(), nullptr);
        return;
    }
    // The sample's end picks the day, so one that runs from 23:50 to 00:10 selects the day it ends
    // on.
    const BSDate start = QSStartOfDayForDate(sample->endDate(), false);
    const BSDate end = QSEndOfDayWithStart(start);
    const BSDate sampleDate = sample->endDate();
    _sumFromDate(start, end,
        [completion = std::move(completion), sampleDate](
            const std::optional<QSStatistics>& statistics, const BSErrorRef& error) {
            // The value is dated by the newest sample, not by the bounds of the day. Without a sum
            // the no-data value is reported, together with the error if there is one.
            if (statistics && statistics->sumQuantity()) {
                auto value = std::make_shared<KZGenericQuantityDataProviderCurrentValue>(*statistics->sumQuantity());
                value->setDate(sampleDate);
                completion(value, nullptr);
                return;
            }
            completion(std::make_shared<KZDataProviderNoDataCurrentValue>(), error);
        });
}

void KZCumulativeSumCurrentValueDataProvider::_sumFromDate(const BSDate& startDate, const BSDate& endDate,
    std::function<void(const std::optional<QSStatistics>& statistics, const BSErrorRef& error)> completion)
{
    auto manager = controllerManager();
    auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(dataUnit()->sampleType());
    // Only a quantity type can be summed. For another type, or without a manager, completion runs
    // at once with neither result nor error, which the caller above turns into the no-data value.
    if (!manager || !quantityType) {
        completion(std::nullopt, nullptr);
        return;
    }
    auto query = std::make_shared<QSStatisticsQuery>(quantityType, nullptr, QSStatisticsOptionCumulativeSum,
        [completion = std::move(completion)](const std::shared_ptr<QSStatisticsQuery>&,
            const std::optional<QSStatistics>& result, const BSErrorRef& error) { completion(result, error); });
    // The interval is built from a start and a length, hence the subtraction.
    query->setDateInterval(BSDateInterval(startDate, endDate - startDate));
    manager->healthStore()->executeQuery(query);
}
