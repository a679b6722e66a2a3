#pragma once

#include "BSError.h"
#include "QSObject.h"
#include "QSObjectType.h"
#include "QSPredicate.h"
#include "QSSample.h"
#include "QSUnit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QSCategorySample;
class QSHealthStore;
class QSQuantitySample;
class QSSampleQuery;

// Store operations several screens and providers share. Completions run on a queue of the
// store unless stated.
using KZMostRecentSampleCompletion = std::function<void(const QSSampleRef& sample, const BSErrorRef& error)>;

// The latest sample of the type ending before the end of today (of two ending together, the
// later stored one); built, not executed.
[[nodiscard]] std::shared_ptr<QSSampleQuery> queryForMostRecentSampleOfType(
    const QSSampleTypeRef& sampleType, const QSPredicateRef& predicate, KZMostRecentSampleCompletion completion);
void mostRecentSampleOfType(QSHealthStore& healthStore, const QSSampleTypeRef& sampleType,
    const QSPredicateRef& predicate, KZMostRecentSampleCompletion completion);
void mostRecentQuantitySampleOfType(QSHealthStore& healthStore, const QSSampleTypeRef& sampleType,
    const QSPredicateRef& predicate,
    std::function<void(const std::shared_ptr<const QSQuantitySample>& sample, const BSErrorRef& error)> completion);
void mostRecentCategorySampleOfType(QSHealthStore& healthStore, const QSSampleTypeRef& sampleType,
    const QSPredicateRef& predicate,
    std::function<void(const std::shared_ptr<const QSCategorySample>& sample, const BSErrorRef& error)> completion);
// The discrete average in the unit; none when the statistics hold no average.
void averageQuantityForType(QSHealthStore& healthStore, const QSQuantityTypeRef& quantityType, const QSUnit& unit,
    const QSPredicateRef& predicate,
    std::function<void(const std::optional<double>& average, const BSErrorRef& error)> completion);
// Mass over height squared from the latest height and body mass; on the main queue, once.
void calculateBMIWithCompletion(const std::shared_ptr<QSHealthStore>& healthStore,
    std::function<void(const std::optional<double>& bmi)> completion);
// Deletes the object; a correlation goes with its members in the same store call.
void deleteObjectWithHealthStore(const QSObjectRef& object, QSHealthStore& healthStore, uint64_t options,
    std::function<void(bool success, const BSErrorRef& error)> completion);
