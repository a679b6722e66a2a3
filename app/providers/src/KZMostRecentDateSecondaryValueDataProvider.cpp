/*
 * Reports the date of the newest matching sample as a secondary value, with a caption that depends
 * on the data unit. The fetch operation settles the caption and dot flag up front, runs a single
 * query, and builds the value in that query's handler. For two of the units a predicate also
 * narrows the search, so that the date found fits what the caption says. Units without a predicate
 * accept any sample of their type.
 */
#include "KZMostRecentDateSecondaryValueDataProvider.h"

#include "KZControllerManager.h"
#include "KZExtensions.h"
#include "KZShellBundle.h"
#include "QSMetadata.h"
#include "QSQuery.h"
#include "QSSampleQuery.h"
#include "_KZMostRecentDateSecondaryValueDataProviderValue.h"

namespace {

// Compared with the data unit's identifier in three separate places: the caption, the dot and the
// predicate. Support for another unit may need a change in each.
enum : int64_t {
    KZOvulationTestResultDataUnit = 78,
    KZSexualActivityDataUnit = 79,
    KZMenstruationDataUnit = 80,
    KZSpottingDataUnit = 82,
};
constexpr int64_t KZOvulationTestResultPositive = 2;

} // namespace

KZDataProviderValueRef KZMostRecentDateSecondaryValueDataProvider::secondaryValue() { return _storedValueObject(); }

std::shared_ptr<QSFetchOperation> KZMostRecentDateSecondaryValueDataProvider::fetchOperationWithCompletion(
    FetchCompletion completion)
{
    auto manager = controllerManager();
    auto operation = std::make_shared<QSHealthQueryFetchOperation>(manager->healthStore(), std::move(completion));
    // Weak, because the operation holds the query and the query's handler holds this pointer; a
    // strong one would form a cycle that is never freed.
    std::weak_ptr<QSHealthQueryFetchOperation> weakOperation = operation;
    // Both are worked out before the query starts, so the handler doesn't touch the provider and
    // still works after it is gone.
    const std::string format = _secondaryValueFormatString();
    const bool dot = _shouldPrefixSecondaryValueWithDot();
    operation->setQueries({_mostRecentValueQueryWithCompletion(
        [weakOperation, format, dot](const std::optional<BSDate>& date, const BSErrorRef& error) {
            // Made even without a sample, so that the line reads the caption with the no-data text.
            auto value = std::make_shared<_KZMostRecentDateSecondaryValueDataProviderValue>();
            value->setDate(date);
            value->setSecondaryValueFormatString(format);
            value->setShouldPrefixSecondaryValueWithDot(dot);
            // The value is sent along with any error, so a failed query also delivers the caption,
            // without a date.
            if (auto strong = weakOperation.lock())
                strong->completedWithResults(std::any(KZDataProviderValueRef(value)), error);
        })});
    return operation;
}

std::shared_ptr<QSQuery> KZMostRecentDateSecondaryValueDataProvider::_mostRecentValueQueryWithCompletion(
    std::function<void(const std::optional<BSDate>& date, const BSErrorRef& error)> completion)
{
    return queryForMostRecentSampleOfType(dataUnit()->sampleType(), _mostRecentPredicate(),
        [completion = std::move(completion)](const QSSampleRef& sample, const BSErrorRef& error) {
            // No date means that no sample was delivered; the error tells a failed query from an
            // empty result.
            completion(sample ? std::optional<BSDate>(sample->endDate()) : std::nullopt, error);
        });
}

std::string KZMostRecentDateSecondaryValueDataProvider::_secondaryValueFormatString() const
{
    switch (dataUnit()->dataUnitIdentifier()) {
    case KZOvulationTestResultDataUnit: return KZLocalizedString("LAST_POSITIVE %@");
    case KZSexualActivityDataUnit: return KZLocalizedString("LAST_ACTIVITY %@");
    case KZMenstruationDataUnit: return KZLocalizedString("START_OF_CYCLE %@");
    case KZSpottingDataUnit: return KZLocalizedString("LAST_RECORDED %@");
    default: return "%@";
    }
}

// The dot goes with the same two units that have a predicate. The other two captioned units go
// without it.
bool KZMostRecentDateSecondaryValueDataProvider::_shouldPrefixSecondaryValueWithDot() const
{
    const int64_t identifier = dataUnit()->dataUnitIdentifier();
    return identifier == KZOvulationTestResultDataUnit || identifier == KZMenstruationDataUnit;
}

// For the ovulation test unit, a newest sample with value 1 is passed over, and an older one with
// value 2 supplies the date.
QSPredicateRef KZMostRecentDateSecondaryValueDataProvider::_mostRecentPredicate() const
{
    switch (dataUnit()->dataUnitIdentifier()) {
    case KZOvulationTestResultDataUnit:
        return QSQuery::predicateForCategorySamplesWithOperatorType(
            QSEqualToPredicateOperatorType, KZOvulationTestResultPositive);
    // Only samples flagged as the start of a cycle count, so the date is that of the cycle's start
    // and not of the latest day recorded.
    case KZMenstruationDataUnit:
        return QSQuery::predicateForObjectsWithMetadataKey(
            QSMetadataKeyMenstrualCycleStart, QSEqualToPredicateOperatorType, BSValue(true));
    default: return nullptr;
    }
}
