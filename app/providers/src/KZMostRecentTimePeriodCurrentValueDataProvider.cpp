/*
 * Finds the newest sample of the data unit's type and reports the total time that samples cover on
 * that sample's day. The first query belongs to the fetch operation; its handler works out the
 * bounds of the day and starts a second query for the samples within them. Those are coalesced
 * into periods whose lengths are added up, and a total of zero becomes the no-data value.
 * Depending on the unit's charting rules, a day starts at midnight or at noon.
 */
#include "KZMostRecentTimePeriodCurrentValueDataProvider.h"

#include "BSCalendar.h"
#include "KZControllerManager.h"
#include "KZDataProviderNoDataCurrentValue.h"
#include "KZExtensions.h"
#include "KZGenericDataProviderCurrentValue.h"
#include "QSAdditions.h"
#include "QSHealthStore.h"
#include "QSQuery.h"
#include "QSQueryAnchor.h"
#include "QSSampleQuery.h"
#include "QSUIFunctions.h"
#include "_QSQueryUtilities.h"

KZDataProviderValueRef KZMostRecentTimePeriodCurrentValueDataProvider::currentValue() { return _storedValueObject(); }

std::shared_ptr<QSFetchOperation> KZMostRecentTimePeriodCurrentValueDataProvider::fetchOperationWithCompletion(
    FetchCompletion completion)
{
    return KZValueObjectFetchOperation(
        controllerManager(), std::move(completion), [this](KZDataProviderValueCompletion report) {
            return _mostRecentValueQueryWithCompletion(std::move(report));
        });
}

std::shared_ptr<QSQuery> KZMostRecentTimePeriodCurrentValueDataProvider::_mostRecentValueQueryWithCompletion(
    KZDataProviderValueCompletion completion)
{
    // The provider may go away while the query runs. The handler then reports a null value, with a
    // null error if the query itself succeeded, so the operation still finishes.
    std::weak_ptr<KZPortraitDataProvider> weakSelf = weak_from_this();
    // The duration query uses this predicate as well, so the sample that picks the day passes the
    // same filter as those that count towards its total.
    return queryForMostRecentSampleOfType(dataUnit()->sampleType(), dataUnit()->defaultValuePredicate(),
        [weakSelf, completion = std::move(completion)](const QSSampleRef& sample, const BSErrorRef& error) {
            auto self = std::static_pointer_cast<KZMostRecentTimePeriodCurrentValueDataProvider>(weakSelf.lock());
            if (error || !self) {
                completion(nullptr, error);
                return;
            }
            self->_dataProviderValueFromMostRecentSample(sample, completion);
        });
}

// Gives the bounds of the day that the date belongs to. With noon-based days, a sample ending at
// 07:00 on the 5th belongs to the day named the 5th, while one ending at 14:00 on the 5th belongs
// to the 6th.
QSValueRange<BSDate> KZMostRecentTimePeriodCurrentValueDataProvider::_queryDateRangeFromSampleDate(
    const BSDate& date) const
{
    const BSCalendar calendar = BSCalendar::currentCalendar();
    const BSDate dayStart = QSStartOfDayForDate(date, false);
    const BSDate dayEnd = QSEndOfDayWithStart(dayStart);
    // The calendar sets noon by the clock, and adding 12 hours is just the fallback. On a day that
    // loses an hour in the morning, 12 hours after midnight would be 13:00.
    const BSDate noon = calendar.dateBySettingHour(12, 0, 0, dayStart).value_or(dayStart + 12 * 3600.0);
    const bool noonDays = dataUnit()->chartingRules() && dataUnit()->chartingRules()->shouldStartDayAtNoon();
    BSDate start = dayStart;
    BSDate end = dayEnd;
    // The comparison is strict: a sample that ends at exactly 12:00:00 still takes the branch for
    // its own date.
    if (noonDays && date > noon) {
        // A noon-based day is named by the day it ends on: after noon the sample counts in the next one.
        const BSDate nextDay = calendar.dateByAddingComponents(qs_oneDay(), dayStart).value_or(dayEnd);
        start = QSStartOfDayForDate(nextDay, true);
        end = QSEndOfDayWithStart(start);
    } else if (noonDays) {
        start = QSStartOfDayForDate(date, true);
        end = QSEndOfDayWithStart(start);
    }
    if (auto manager = controllerManager()) {
        // Caps both bounds at the date cache's day. A sample from an earlier day keeps its own
        // bounds, as they are the smaller ones; one that falls in a later day is pulled back to
        // the cached day.
        start = std::min(manager->dateCache()->startOfDay(noonDays), start);
        end = std::min(manager->dateCache()->endOfDay(noonDays), end);
    }
    return QSValueRange<BSDate>::valueRangeWithMinValue(start, end);
}

void KZMostRecentTimePeriodCurrentValueDataProvider::_dataProviderValueFromMostRecentSample(
    const QSSampleRef& sample, KZDataProviderValueCompletion completion)
{
    // An empty result completes without an error and needs no second query.
    if (!sample) {
        completion(std::make_shared<KZDataProviderNoDataCurrentValue>(), nullptr);
        return;
    }
    const auto range = _queryDateRangeFromSampleDate(sample->endDate());
    const BSDate sampleDate = sample->endDate();
    _totalDurationFromDate(*range.minValue(), *range.maxValue(),
        [completion = std::move(completion), sampleDate](
            const std::optional<double>& seconds, const BSErrorRef& error) {
            if (seconds) {
                auto value = std::make_shared<KZGenericDataProviderCurrentValue>(*seconds);
                // Dated by the newest sample's end, so the last-updated text refers to the sample
                // and not to the bounds of the day.
                value->setDate(sampleDate);
                completion(value, nullptr);
                return;
            }
            completion(std::make_shared<KZDataProviderNoDataCurrentValue>(), error);
        });
}

void KZMostRecentTimePeriodCurrentValueDataProvider::_totalDurationFromDate(const BSDate& startDate,
    const BSDate& endDate,
    std::function<void(const std::optional<double>& seconds, const BSErrorRef& error)> completion)
{
    auto manager = controllerManager();
    // Without a manager there is no store to query. Calling completion here still lets the
    // operation finish, with the no-data value.
    if (!manager) {
        completion(std::nullopt, nullptr);
        return;
    }
    auto predicate = QSUIPredicateMatchingPredicates(
        dataUnit()->defaultValuePredicate(), QSQuery::predicateForSamplesWithStartDate(startDate, endDate, 0));
    // No limit is set, because a cut-off result would make the total too small. Sorting by
    // ascending start date hands the samples to the coalescing step in time order.
    auto query = std::make_shared<QSSampleQuery>(dataUnit()->sampleType(), predicate, QSObjectQueryNoLimit,
        std::vector<QSSortDescriptor>{QSSortDescriptor::sortDescriptorWithKey(QSSampleSortIdentifierStartDate, true)},
        [completion = std::move(completion), startDate, endDate](
            const std::shared_ptr<QSSampleQuery>&, const std::vector<QSSampleRef>& samples, const BSErrorRef& error) {
            // The periods are built with the same bounds as the predicate, so the two must stay in
            // step. Coalescing has to come first, since the total is taken from the periods and
            // not from the separate samples.
            const auto periods = _QSQueryUtilities::coalesceTimePeriodsFromSamples(samples, startDate, endDate);
            const double total = _QSQueryUtilities::totalDurationFromCoalescedDateIntervals(periods);
            // Zero becomes nullopt, so the caller shows no data instead of a duration of zero.
            completion(total > 0 ? std::optional<double>(total) : std::nullopt, error);
        });
    // Runs directly on the store and isn't one of the operation's queries; its result reaches the
    // operation through the completion chain.
    manager->healthStore()->executeQuery(query);
}
