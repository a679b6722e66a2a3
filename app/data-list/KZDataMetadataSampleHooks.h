#pragma once

#include "BSError.h"
#include "BSValue.h"
#include "KZDetailRowData.h"
#include "QSObjectType.h"
#include "QSPredicate.h"
#include "QSQuantity.h"
#include "QSSample.h"
#include "TKActivityViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class KZControllerManager;
class QSHealthStore;

// Texts of a sub-sample type that the screen shows without asking the store (a workout's energy
// and distance totals), in the order given.
using KZFixedAggregateValues = std::vector<std::pair<QSSampleTypeRef, std::string>>;

// What the sample-details screen asks of the sample it shows. The base answers for every sample;
// quantity samples, category samples, workouts and correlations have their own (in src/), and a
// later subsystem registers its own for its kind of sample (clinical documents) with
// KZRegisterDataMetadataSampleHooks. An override of the detail rows puts its own rows first and
// then calls the base's. Everything on the main queue except the two fetch completions, which
// may run on any queue.
class KZDataMetadataSampleHooks {
public:
    using SampleTypesBlock
        = std::function<void(const std::optional<std::vector<QSSampleTypeRef>>& sampleTypes, const BSErrorRef& error)>;
    using ReportDataBlock = std::function<void(const std::optional<BSData>& reportData, const BSErrorRef& error)>;

    virtual ~KZDataMetadataSampleHooks() = default;

    // The date (or start and end), source and date-added rows.
    [[nodiscard]] virtual std::vector<KZDetailRowData> kz_defaultDetailValuesWithControllerManager(
        const QSSampleRef& sample, const std::shared_ptr<KZControllerManager>& controllerManager) const;
    [[nodiscard]] virtual QSQuantityTypeRef kz_defaultDistanceQuantityType(const QSSampleRef& sample) const;
    // A distance in the preferred unit of the data unit of kz_defaultDistanceQuantityType.
    [[nodiscard]] std::string kz_localizedStringForAssociatedDistanceQuantity(const QSSampleRef& sample,
        const QSQuantity& quantity, const std::shared_ptr<KZControllerManager>& controllerManager) const;
    virtual void fetchSubSampleTypesWithControllerManager(const QSSampleRef& sample,
        const std::shared_ptr<KZControllerManager>& controllerManager, SampleTypesBlock sampleTypesBlock) const;
    [[nodiscard]] virtual QSPredicateRef subSamplePredicate(const QSSampleRef& sample) const;
    [[nodiscard]] virtual std::optional<KZFixedAggregateValues> fixedAggregateValuesWithControllerManager(
        const QSSampleRef& sample, const std::shared_ptr<KZControllerManager>& controllerManager) const;
    // Something to share shows the share button.
    [[nodiscard]] virtual std::optional<TKActivityItemOrSource> dataForSharingWithHealthStore(
        const QSSampleRef& sample, const std::shared_ptr<QSHealthStore>& healthStore) const;
    [[nodiscard]] virtual std::optional<std::vector<TKActivityType>> excludedShareActivityNames(
        const QSSampleRef& sample) const;
    // A name shows the detailed-report row and the access row.
    [[nodiscard]] virtual std::optional<std::string> detailedReportName(const QSSampleRef& sample) const;
    virtual void fetchDetailedReportWithHealthStore(const QSSampleRef& sample,
        const std::shared_ptr<QSHealthStore>& healthStore, ReportDataBlock reportDataBlock) const;
};

using KZDataMetadataSampleHooksRef = std::shared_ptr<const KZDataMetadataSampleHooks>;

// Hooks for the samples that `matches` accepts; the latest registration that accepts a sample wins
// over earlier ones and over the built-in kinds.
void KZRegisterDataMetadataSampleHooks(
    std::function<bool(const QSSample& sample)> matches, KZDataMetadataSampleHooksRef hooks);
// The hooks that answer for the sample (never null).
[[nodiscard]] KZDataMetadataSampleHooksRef KZDataMetadataSampleHooksForSample(const QSSample& sample);

// The total a sub-sample type gets: 0 none (any object type), 1 sum, 2 average (quantity types
// by their aggregation style).
enum KZAssociatedSampleAggregationStyle : int64_t {
    KZAssociatedSampleAggregationStyleNone = 0,
    KZAssociatedSampleAggregationStyleSum = 1,
    KZAssociatedSampleAggregationStyleAverage = 2,
};
[[nodiscard]] KZAssociatedSampleAggregationStyle _associatedSampleAggregationStyle(const QSObjectType& objectType);
