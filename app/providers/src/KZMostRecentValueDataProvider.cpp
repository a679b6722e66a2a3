/*
 * Reports the newest sample of the data unit's type as the current value.
 * KZValueObjectFetchOperation, which other providers use as well, wraps a query in an operation
 * and passes the reported value on as its result. dataProviderValue picks the value class that
 * suits the kind of sample. The provider joins the two: its query handler converts the sample and
 * reports it, and that report completes the operation.
 */
#include "KZMostRecentValueDataProvider.h"

#include "KZBloodPressureDataProviderCurrentValue.h"
#include "KZControllerManager.h"
#include "KZDataProviderNoDataCurrentValue.h"
#include "KZExtensions.h"
#include "KZGenericDataProviderCurrentValue.h"
#include "KZGenericQuantityDataProviderCurrentValue.h"
#include "QSCategorySample.h"
#include "QSCorrelation.h"
#include "QSQuantitySample.h"
#include "QSSampleQuery.h"

namespace {
constexpr int64_t KZBloodPressureCorrelationTypeCode = 80;
} // namespace

// Null means that the sample's kind has no value class here. That includes a correlation whose
// type code isn't 80.
KZDataProviderValueRef dataProviderValue(const QSSampleRef& sample)
{
    if (auto category = std::dynamic_pointer_cast<const QSCategorySample>(sample)) {
        // The raw category value is stored as a double, without looking up its label.
        auto value = std::make_shared<KZGenericDataProviderCurrentValue>(static_cast<double>(category->value()));
        value->setDate(category->endDate());
        return value;
    }
    if (auto quantity = std::dynamic_pointer_cast<const QSQuantitySample>(sample)) {
        // The quantity is kept whole, so the choice of unit waits until text is requested.
        auto value = std::make_shared<KZGenericQuantityDataProviderCurrentValue>(quantity->quantity());
        value->setDate(quantity->endDate());
        return value;
    }
    if (auto correlation = std::dynamic_pointer_cast<const QSCorrelation>(sample)) {
        if (correlation->sampleType() && correlation->sampleType()->code() == KZBloodPressureCorrelationTypeCode) {
            return std::make_shared<KZBloodPressureDataProviderCurrentValue>(*correlation);
        }
    }
    return nullptr;
}

// makeFirstQuery receives the report function and returns the query to run. The query's handler
// must call report when the work is done, directly or after further queries, because nothing else
// here delivers a result. A null value arrives as an empty std::any, so whoever reads the result
// must check for content before casting.
std::shared_ptr<QSFetchOperation> KZValueObjectFetchOperation(
    const std::shared_ptr<KZControllerManager>& controllerManager, QSFetchOperation::Completion completion,
    const std::function<std::shared_ptr<QSQuery>(KZDataProviderValueCompletion)>& makeFirstQuery)
{
    auto operation
        = std::make_shared<QSHealthQueryFetchOperation>(controllerManager->healthStore(), std::move(completion));
    // Weak: the operation holds the query, whose handler holds this block.
    std::weak_ptr<QSHealthQueryFetchOperation> weakOperation = operation;
    // The operation must exist before the query is made, since the report function needs a pointer
    // to it. If the operation is gone by the time of the report, the result is dropped.
    auto query = makeFirstQuery([weakOperation](const KZDataProviderValueRef& value, const BSErrorRef& error) {
        if (auto strong = weakOperation.lock())
            strong->completedWithResults(value ? std::any(value) : std::any(), error);
    });
    operation->setQueries({query});
    return operation;
}

KZDataProviderValueRef KZMostRecentValueDataProvider::currentValue() { return _storedValueObject(); }

std::shared_ptr<QSFetchOperation> KZMostRecentValueDataProvider::fetchOperationWithCompletion(
    FetchCompletion completion)
{
    // The lambda can capture a plain this because it is called before KZValueObjectFetchOperation
    // returns and isn't kept afterwards.
    return KZValueObjectFetchOperation(
        controllerManager(), std::move(completion), [this](KZDataProviderValueCompletion report) {
            return _mostRecentValueQueryWithCompletion(std::move(report));
        });
}

std::shared_ptr<QSQuery> KZMostRecentValueDataProvider::_mostRecentValueQueryWithCompletion(
    KZDataProviderValueCompletion completion)
{
    // The handler uses no members, so it needs no weak pointer to the provider, unlike the
    // providers that start a second query.
    return queryForMostRecentSampleOfType(dataUnit()->sampleType(), nullptr,
        [completion = std::move(completion)](const QSSampleRef& sample, const BSErrorRef& error) {
            if (error) {
                completion(nullptr, error);
                return;
            }
            // No sample gives the no-data value, whereas a sample of an unsupported kind gives
            // null; neither counts as an error.
            completion(
                sample ? dataProviderValue(sample) : std::make_shared<KZDataProviderNoDataCurrentValue>(), nullptr);
        });
}
