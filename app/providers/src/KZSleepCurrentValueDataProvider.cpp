/*
 * Produces the current sleep value in two chained queries. The first finds the most recent sample
 * that is not awake time and starts before the date cache's noon limit; its start date then picks
 * the sleep day that the second query summarises. The summary becomes a value object for the fetch
 * operation's completion. currentValue() only returns what is already stored and starts no query.
 */
#include "KZSleepCurrentValueDataProvider.h"

#include "BSCalendar.h"
#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZDataProviderNoDataCurrentValue.h"
#include "KZExtensions.h"
#include "KZSleepDataProviderCurrentValue.h"
#include "QSAdditions.h"
#include "QSCategorySample.h"
#include "QSHealthStore.h"
#include "QSQuery.h"
#include "QSSampleQuery.h"

namespace {
constexpr int64_t KZSleepAnalysisAwake = 2;
} // namespace

KZDataProviderValueRef KZSleepCurrentValueDataProvider::currentValue() { return _storedValueObject(); }

std::shared_ptr<QSFetchOperation> KZSleepCurrentValueDataProvider::fetchOperationWithCompletion(
    FetchCompletion completion)
{
    return KZValueObjectFetchOperation(controllerManager(), std::move(completion),
        [this](KZDataProviderValueCompletion report) { return _currentSleepQueryWithCompletion(std::move(report)); });
}

std::shared_ptr<QSQuery> KZSleepCurrentValueDataProvider::_currentSleepQueryWithCompletion(
    KZDataProviderValueCompletion completion)
{
    auto manager = controllerManager();
    // Without a controller manager there is no date cache, so the present moment serves as the
    // upper limit.
    const BSDate endOfDayNoon = manager ? manager->dateCache()->endOfDayNoon() : BSDate::now();
    auto startsBeforeNoon = QSPredicate::predicateWithKeyPath(
        QSPredicateKeyPathStartDate, QSLessThanPredicateOperatorType, BSValue(endOfDayNoon));
    // Filtering awake samples here keeps a lone awake entry from deciding which sleep day gets
    // summarised.
    auto notAwake
        = QSQuery::predicateForCategorySamplesWithOperatorType(QSNotEqualToPredicateOperatorType, KZSleepAnalysisAwake);
    // The query handler may outlive the provider, so it holds a weak reference and checks it on
    // arrival.
    std::weak_ptr<KZPortraitDataProvider> weakSelf = weak_from_this();
    return queryForMostRecentSampleOfType(
        QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierSleepAnalysis),
        QSPredicate::andPredicateWithSubpredicates({startsBeforeNoon, notAwake}),
        [weakSelf, completion = std::move(completion)](const QSSampleRef& sample, const BSErrorRef& error) {
            // The reply moves to the main queue before the provider is locked and used.
            DQQueue::main()->async([weakSelf, completion, sample, error] {
                auto self = std::static_pointer_cast<KZSleepCurrentValueDataProvider>(weakSelf.lock());
                // The completion is called even when the provider is gone; in that case value and
                // error may both be null.
                if (error || !self) {
                    completion(nullptr, error);
                    return;
                }
                self->_dataProviderValueFromMostRecentSample(sample, completion);
            });
        });
}

BSDateInterval KZSleepCurrentValueDataProvider::_queryDateRangeFromSampleDate(const BSDate& date)
{
    const BSCalendar calendar = BSCalendar::currentCalendar();
    const BSDate start = qs_startOfSleepDayForDate(calendar, date);
    // Adding a calendar day instead of 24 hours matters when the clocks change, as such a day
    // lasts 23 or 25 hours. The fixed 24 hours are used only if the calendar returns no date.
    const BSDate next = calendar.dateByAddingComponents(qs_oneDay(), start).value_or(start + 24 * 3600.0);
    // The second argument is a length, not an end date, hence the subtraction.
    return BSDateInterval(start, qs_startOfSleepDayForDate(calendar, next) - start);
}

void KZSleepCurrentValueDataProvider::_dataProviderValueFromMostRecentSample(
    const QSSampleRef& sample, KZDataProviderValueCompletion completion)
{
    if (!sample) {
        // Having no sample is a normal answer: a no-data value with a null error.
        completion(std::make_shared<KZDataProviderNoDataCurrentValue>(), nullptr);
        return;
    }
    const BSDateInterval night = _queryDateRangeFromSampleDate(sample->startDate());
    _fetchQueryResultFromDate(night.startDate, night.endDate(),
        [completion = std::move(completion)](
            const std::optional<_QSSleepQueryResult>& result, const BSErrorRef& error) {
            // A missing result turns into a no-data value here, so an error arrives together with
            // a value object, not with null.
            completion(KZSleepDataProviderCurrentValue::dataProviderValueWithSleepQueryResult(result), error);
        });
}

void KZSleepCurrentValueDataProvider::_fetchQueryResultFromDate(const BSDate& startDate, const BSDate& endDate,
    std::function<void(const std::optional<_QSSleepQueryResult>& result, const BSErrorRef& error)> completion)
{
    auto manager = controllerManager();
    if (!manager) {
        completion(std::nullopt, nullptr);
        return;
    }
    auto query = _QSQueryUtilities::sleepQueryWithStartDate(startDate, endDate, qs_oneDay(),
        BSCalendar::currentCalendar(), manager->healthStore(),
        [completion = std::move(completion)](const std::vector<_QSSleepQueryResult>& results, const BSErrorRef& error) {
            // The range covers one sleep day and the step is one day, so the first result is the
            // one wanted; an empty list becomes nullopt.
            completion(results.empty() ? std::nullopt : std::optional<_QSSleepQueryResult>(results.front()), error);
        });
    manager->healthStore()->executeQuery(query);
}
