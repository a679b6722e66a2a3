/*
 * Runs a one-shot statistics query over the quantity samples that match a predicate and hands the
 * result or an error to the completion handler. The options are validated before the store is
 * touched. One backend read then finds the time range and computes over it, so both see the same
 * snapshot. Failures inside the read arrive through the shared error variable, which is why its
 * return value is dropped.
 */
#include "QSStatisticsQuery.h"

#include "QSStoreBackend.h"
#include "_QSStatisticsCalculation.h"

#include <stdexcept>

QSStatisticsQuery::QSStatisticsQuery(QSQuantityTypeRef quantityType, QSPredicateRef quantitySamplePredicate,
    uint64_t options, CompletionHandler completionHandler)
    : QSQuery(std::move(quantityType), std::move(quantitySamplePredicate))
    , _options(options)
    , _completionHandler(std::move(completionHandler))
{
    // The static casts to QSQuantityType during execution rely on this check.
    if (!std::dynamic_pointer_cast<const QSQuantityType>(objectType())) {
        throw std::invalid_argument("QSStatisticsQuery needs a quantity type");
    }
}

void QSStatisticsQuery::_executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend)
{
    const auto type = std::static_pointer_cast<const QSQuantityType>(objectType());
    std::optional<QSStatistics> result;
    BSErrorRef error = QSValidateStatisticsOptions(type, _options);
    if (!error) {
        (void)backend->read(
            [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
                std::vector<BSDate> boundaries;
                if (_dateInterval) {
                    boundaries = {_dateInterval->startDate, _dateInterval->endDate()};
                } else {
                    auto extent = QSExtentOfSamples(connection, type, predicate(), readError);
                    if (!extent) {
                        if (*readError) {
                            return false;
                        }
                        const auto bounds = QSDateBoundsOfPredicate(predicate());
                        // With no matching sample the result is empty but still dated from the
                        // predicate. If only an end date E is given, start and end are both E;
                        // with neither bound, both are a default BSDate.
                        const BSDate start = bounds.startDate.value_or(bounds.endDate.value_or(BSDate()));
                        result = QSStatistics(type, start, bounds.endDate.value_or(start));
                        return true;
                    }
                    boundaries = {extent->startDate, extent->endDate};
                }
                auto computed = QSComputeStatistics(connection, type, predicate(), _options, boundaries, readError);
                if (!computed) {
                    return false;
                }
                // Two boundaries enclose one interval, so the first entry is the whole answer.
                result = computed->front();
                return true;
            },
            &error);
    }
    auto self = std::static_pointer_cast<QSStatisticsQuery>(shared_from_this());
    _deliver([&] {
        if (_completionHandler) {
            _completionHandler(self, error ? std::nullopt : result, error);
        }
    });
}

void QSStatisticsQuery::_deliverError(const BSErrorRef& error)
{
    auto self = std::static_pointer_cast<QSStatisticsQuery>(shared_from_this());
    _deliver([&] {
        if (_completionHandler) {
            _completionHandler(self, std::nullopt, error);
        }
    });
}
