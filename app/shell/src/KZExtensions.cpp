/*
 * Adds convenience operations on the health store: latest sample, average quantity, body mass
 * index and deletion. The typed latest-sample helpers share one query builder and narrow its
 * result by a cast, and the BMI calculation joins two such lookups. Results arrive through
 * completions, which may be empty; apart from BMI, they run wherever the store calls back.
 */
#include "KZExtensions.h"

#include "DQQueue.h"
#include "QSAdditions.h"
#include "QSCategorySample.h"
#include "QSCorrelation.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"
#include "QSSampleQuery.h"
#include "QSSortDescriptor.h"
#include "QSStatistics.h"
#include "QSStatisticsQuery.h"

// Builds the query without running it. The day bound is fixed here, so a query kept past midnight
// still uses the day on which it was built.
std::shared_ptr<QSSampleQuery> queryForMostRecentSampleOfType(
    const QSSampleTypeRef& sampleType, const QSPredicateRef& predicate, KZMostRecentSampleCompletion completion)
{
    const BSDate endOfToday = QSEndOfDayWithStart(QSStartOfDayForDate(BSDate::now(), false));
    // Samples ending at or after the end of today are left out, so an entry dated in the future
    // does not count as the latest.
    auto bound = QSPredicate::predicateWithKeyPath(
        QSPredicateKeyPathEndDate, QSLessThanPredicateOperatorType, BSValue(endOfToday));
    auto combined = predicate ? QSPredicate::andPredicateWithSubpredicates({predicate, bound}) : bound;
    // Newest end date first; between samples with equal end dates, the data ID decides, which
    // keeps the choice stable.
    std::vector<QSSortDescriptor> sort = {QSSortDescriptor::sortDescriptorWithKey(QSSampleSortIdentifierEndDate, false),
        QSSortDescriptor::sortDescriptorWithKey(QSObjectSortIdentifierDataID, false)};
    return std::make_shared<QSSampleQuery>(sampleType, combined, 1, sort,
        [completion = std::move(completion)](
            const std::shared_ptr<QSSampleQuery>&, const std::vector<QSSampleRef>& results, const BSErrorRef& error) {
            // The limit is 1, so back() is the sole result. A null sample with a null error means
            // that nothing matched.
            if (completion) completion(results.empty() ? nullptr : results.back(), error);
        });
}

void mostRecentSampleOfType(QSHealthStore& healthStore, const QSSampleTypeRef& sampleType,
    const QSPredicateRef& predicate, KZMostRecentSampleCompletion completion)
{
    healthStore.executeQuery(queryForMostRecentSampleOfType(sampleType, predicate, std::move(completion)));
}

void mostRecentQuantitySampleOfType(QSHealthStore& healthStore, const QSSampleTypeRef& sampleType,
    const QSPredicateRef& predicate,
    std::function<void(const std::shared_ptr<const QSQuantitySample>&, const BSErrorRef&)> completion)
{
    mostRecentSampleOfType(healthStore, sampleType, predicate,
        [completion = std::move(completion)](const QSSampleRef& sample, const BSErrorRef& error) {
            // A sample of another class becomes null through the cast, while the error is passed
            // on unchanged.
            if (completion) completion(std::dynamic_pointer_cast<const QSQuantitySample>(sample), error);
        });
}

void mostRecentCategorySampleOfType(QSHealthStore& healthStore, const QSSampleTypeRef& sampleType,
    const QSPredicateRef& predicate,
    std::function<void(const std::shared_ptr<const QSCategorySample>&, const BSErrorRef&)> completion)
{
    mostRecentSampleOfType(healthStore, sampleType, predicate,
        [completion = std::move(completion)](const QSSampleRef& sample, const BSErrorRef& error) {
            if (completion) completion(std::dynamic_pointer_cast<const QSCategorySample>(sample), error);
        });
}

void averageQuantityForType(QSHealthStore& healthStore, const QSQuantityTypeRef& quantityType, const QSUnit& unit,
    const QSPredicateRef& predicate, std::function<void(const std::optional<double>&, const BSErrorRef&)> completion)
{
    constexpr uint64_t KZDiscreteAverageOption = 2;
    healthStore.executeQuery(std::make_shared<QSStatisticsQuery>(quantityType, predicate, KZDiscreteAverageOption,
        [unit, completion = std::move(completion)](const std::shared_ptr<QSStatisticsQuery>&,
            const std::optional<QSStatistics>& result, const BSErrorRef& error) {
            std::optional<double> average;
            // Both the statistics and their average can be absent, for example when no samples
            // match. The completion then gets nullopt, not 0, along with any error.
            if (result && result->averageQuantity()) average = result->averageQuantity()->doubleValueForUnit(unit);
            if (completion) completion(average, error);
        }));
}

// Runs two independent lookups and answers once, on the main queue, after both have reported.
// Errors are not passed on: a failed or missing height or mass gives nullopt. healthStore must not
// be null.
void calculateBMIWithCompletion(
    const std::shared_ptr<QSHealthStore>& healthStore, std::function<void(const std::optional<double>&)> completion)
{
    // Shared by both lookups and kept alive by their callbacks. After setup its fields are touched
    // just on the main queue, so the counter needs no lock.
    struct State {
        double height = 0;
        double mass = 0;
        int answers = 0;
        std::function<void(const std::optional<double>&)> completion;
    };
    auto state = std::make_shared<State>();
    state->completion = std::move(completion);
    auto answered = [state] {
        // The first answer merely counts; the second computes, whichever lookup finishes first.
        if (++state->answers < 2) return;
        std::optional<double> bmi;
        // Zero marks a missing measurement, and the check also prevents division by zero. For
        // example, 70 kg and 1.75 m give 70 / 3.0625, about 22.9.
        if (state->height > 0 && state->mass > 0) bmi = state->mass / (state->height * state->height);
        if (state->completion) state->completion(bmi);
    };
    mostRecentQuantitySampleOfType(*healthStore,
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeight), nullptr,
        [state, answered](const std::shared_ptr<const QSQuantitySample>& sample, const BSErrorRef&) {
            const double metres = sample ? sample->quantity().doubleValueForUnit(QSUnit::meterUnit()) : 0;
            DQQueue::main()->async([state, answered, metres] {
                // The value must be stored before answered() runs, because this may be the second
                // answer and the calculation reads it at once.
                state->height = metres;
                answered();
            });
        });
    mostRecentQuantitySampleOfType(*healthStore,
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBodyMass), nullptr,
        [state, answered](const std::shared_ptr<const QSQuantitySample>& sample, const BSErrorRef&) {
            const double kilograms = sample ? sample->quantity().doubleValueForUnit(QSUnit::unitFromString("kg")) : 0;
            DQQueue::main()->async([state, answered, kilograms] {
                state->mass = kilograms;
                answered();
            });
        });
}

// A correlation is deleted together with the objects it contains, in one request; any other object
// is deleted alone.
void deleteObjectWithHealthStore(const QSObjectRef& object, QSHealthStore& healthStore, uint64_t options,
    std::function<void(bool, const BSErrorRef&)> completion)
{
    auto done = [completion = std::move(completion)](bool success, const BSErrorRef& error) {
        if (completion) completion(success, error);
    };
    if (auto correlation = std::dynamic_pointer_cast<const QSCorrelation>(object)) {
        std::vector<QSObjectRef> objects(correlation->objects().begin(), correlation->objects().end());
        // The contained objects do not include the correlation itself, so it is appended to the
        // same list.
        objects.push_back(object);
        healthStore._deleteObjects(objects, options, done);
        return;
    }
    healthStore.deleteObject(object, options, done);
}
