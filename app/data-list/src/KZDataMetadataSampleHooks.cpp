/*
 * Supplies the rows, queries and totals behind a sample's details screen, varying them by kind of
 * sample. A lookup tries the registered matchers first, then built-in hooks for quantities,
 * categories, workouts and correlations, then the plain base. The built-in detail methods put
 * their own value rows first and append the base rows for dates and source. Values pass from the
 * sample through a data unit and the unit controller to a formatter. The registration list is
 * shared mutable state, guarded by one mutex.
 */
#include "KZDataMetadataSampleHooks.h"

#include "BSDateFormatter.h"
#include "DQQueue.h"
#include "KZCategoryValues.h"
#include "KZControllerManager.h"
#include "KZFormatters.h"
#include "KZFormatting.h"
#include "KZNumberFormatters.h"
#include "KZShellBundle.h"
#include "QSCategorySample.h"
#include "QSCorrelation.h"
#include "QSDataUnitController.h"
#include "QSFormatting.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"
#include "QSQuery.h"
#include "QSUnitController.h"
#include "QSWorkout.h"
#include "QSWorkoutActivityType.h"
#include "_QSSampleTypeQuery.h"

#include <mutex>

namespace {

// Two separate numberings meet here: the data unit identifiers select data units, the type codes
// select object types. Active energy is 8 in one and 10 in the other.
constexpr int64_t KZHeightDataUnitIdentifier = 3;
constexpr int64_t KZActiveEnergyDataUnitIdentifier = 8;
constexpr int64_t KZBloodPressureDataUnitIdentifier = 13;
constexpr int64_t KZActiveEnergyTypeCode = 10;
constexpr int64_t KZBloodPressureTypeCode = 80;
// Totals at or below this are nothing to show.
constexpr double KZFixedTotalEpsilon = 1.1920928955078125e-7;

// Prefers the manager's own controller and falls back to the shared one, so a null manager is
// accepted. Callers dereference the result straight away.
std::shared_ptr<QSDataUnitController> dataUnitControllerOf(
    const std::shared_ptr<KZControllerManager>& controllerManager)
{
    if (controllerManager && controllerManager->dataUnitController()) return controllerManager->dataUnitController();
    return QSDataUnitController::sharedInstance();
}

// The quantity in the data unit's preferred unit, adjusted for display, with the unit's name:
// what the value rows of quantities and blood pressure show. None without a unit.
std::optional<std::string> valueText(
    const QSQuantity& quantity, const QSDataUnitRef& dataUnit, const std::shared_ptr<QSUnitController>& unitController)
{
    if (!dataUnit || !unitController) return std::nullopt;
    const auto unit = unitController->unitForDataUnit(dataUnit);
    if (!unit) return std::nullopt;
    const auto daemonValue = quantity.tryDoubleValueForUnit(*unit);
    if (!daemonValue) return std::nullopt;
    const double value = dataUnit->adjustedValueForDaemonValue(*daemonValue);
    const std::string number = KZStringForValueWithFormattingContext(
        value, dataUnit, unitController, false, nullptr, KZValueFormattingContextList)
                                   .value_or(std::string());
    // Some formatters already write the unit into the number; adding the name again would show it
    // twice.
    if (KZFormatterIncludesUnit(dataUnit, KZValueFormattingContextList, unitController)) return number;
    // Feet and inches carry their own marks: the number alone, with no space left for a unit.
    if (dataUnit->dataUnitIdentifier() == KZHeightDataUnitIdentifier && *unit == QSUnit::footUnit()) return number;
    return KZStringForValueAndUnit(number, unitController->localizedDisplayNameForDataUnit(dataUnit, value));
}

// Puts the measured value ahead of the base rows. That row needs a data unit for the type and a
// manager to supply the unit controller; otherwise the base rows stand alone.
class KZQuantitySampleHooks final : public KZDataMetadataSampleHooks {
public:
    std::vector<KZDetailRowData> kz_defaultDetailValuesWithControllerManager(
        const QSSampleRef& sample, const std::shared_ptr<KZControllerManager>& controllerManager) const override
    {
        std::vector<KZDetailRowData> rows;
        const auto* quantitySample = dynamic_cast<const QSQuantitySample*>(sample.get());
        const auto dataUnit = dataUnitControllerOf(controllerManager)->dataUnitForType(sample->sampleType());
        if (quantitySample && dataUnit && controllerManager) {
            if (auto text = valueText(quantitySample->quantity(), dataUnit, controllerManager->unitController())) {
                rows.emplace_back(dataUnit->displayName(), *text);
            }
        }
        // The qualified name calls the base version directly; an unqualified call would dispatch
        // back to this override and recurse without end.
        auto base = KZDataMetadataSampleHooks::kz_defaultDetailValuesWithControllerManager(sample, controllerManager);
        rows.insert(rows.end(), base.begin(), base.end());
        return rows;
    }
};

// Shows a category value by its label, the stored value being a key into the label map. No unit is
// involved, so this row does not need a manager. A value with a missing or empty label adds no
// row.
class KZCategorySampleHooks final : public KZDataMetadataSampleHooks {
public:
    std::vector<KZDetailRowData> kz_defaultDetailValuesWithControllerManager(
        const QSSampleRef& sample, const std::shared_ptr<KZControllerManager>& controllerManager) const override
    {
        std::vector<KZDetailRowData> rows;
        const auto* categorySample = dynamic_cast<const QSCategorySample*>(sample.get());
        const auto dataUnit = dataUnitControllerOf(controllerManager)->dataUnitForType(sample->sampleType());
        if (categorySample && dataUnit) {
            if (const auto labels = kz_enumeratedValueLabels(*dataUnit)) {
                if (auto found = labels->find(categorySample->value());
                    found != labels->end() && !found->second.empty()) {
                    rows.emplace_back(dataUnit->displayName(), found->second);
                }
            }
        }
        auto base = KZDataMetadataSampleHooks::kz_defaultDetailValuesWithControllerManager(sample, controllerManager);
        rows.insert(rows.end(), base.begin(), base.end());
        return rows;
    }
};

class KZWorkoutHooks final : public KZDataMetadataSampleHooks {
public:
    std::vector<KZDetailRowData> kz_defaultDetailValuesWithControllerManager(
        const QSSampleRef& sample, const std::shared_ptr<KZControllerManager>& controllerManager) const override
    {
        std::vector<KZDetailRowData> rows;
        if (const auto* workout = dynamic_cast<const QSWorkout*>(sample.get())) {
            rows.emplace_back(
                KZLocalizedString("WORKOUT_TYPE"), QSUILocalizedWorkoutTypeName(workout->workoutActivityType()));
            KZWorkoutDurationNumberFormatter formatter;
            formatter.setAllowMillisecondPrecision(true);
            rows.emplace_back(KZLocalizedString("DURATION"),
                formatter.stringFromNumber(workout->duration(), nullptr, nullptr).value_or(std::string()));
        }
        auto base = KZDataMetadataSampleHooks::kz_defaultDetailValuesWithControllerManager(sample, controllerManager);
        rows.insert(rows.end(), base.begin(), base.end());
        return rows;
    }

    // Activity types without a distance type of their own get the base answer, walking and running
    // distance. The key and the text of the distance total both follow from this choice.
    QSQuantityTypeRef kz_defaultDistanceQuantityType(const QSSampleRef& sample) const override
    {
        if (const auto* workout = dynamic_cast<const QSWorkout*>(sample.get())) {
            if (auto type = _QSWorkoutDistanceTypeForActivityType(workout->workoutActivityType())) return type;
        }
        return KZDataMetadataSampleHooks::kz_defaultDistanceQuantityType(sample);
    }

    // The block gets one of three answers: neither types nor error when there is nothing to ask,
    // an error when the query failed, or a list, possibly empty, when it succeeded. The first is
    // given before this method returns.
    void fetchSubSampleTypesWithControllerManager(const QSSampleRef& sample,
        const std::shared_ptr<KZControllerManager>& controllerManager, SampleTypesBlock sampleTypesBlock) const override
    {
        auto workout = std::dynamic_pointer_cast<const QSWorkout>(sample);
        if (!workout || !controllerManager) {
            sampleTypesBlock(std::nullopt, nullptr);
            return;
        }
        // The block is copied into the handler because the query may answer after this method has
        // returned. The predicate is the one subSamplePredicate hands out.
        auto query = std::make_shared<_QSSampleTypeQuery>(QSQuery::predicateForObjectsFromWorkout(workout),
            [sampleTypesBlock](const std::shared_ptr<_QSSampleTypeQuery>&, const std::vector<QSSampleTypeRef>& types,
                const BSErrorRef& error) {
                if (error) {
                    sampleTypesBlock(std::nullopt, error);
                } else {
                    sampleTypesBlock(types, nullptr);
                }
            });
        controllerManager->healthStore()->executeQuery(query);
    }

    QSPredicateRef subSamplePredicate(const QSSampleRef& sample) const override
    {
        auto workout = std::dynamic_pointer_cast<const QSWorkout>(sample);
        return workout ? QSQuery::predicateForObjectsFromWorkout(workout) : nullptr;
    }

    // Gives up to two entries, active energy and then distance, each a sample type with its
    // finished text. A workout without totals gives an empty list, whereas the base class gives
    // none.
    std::optional<KZFixedAggregateValues> fixedAggregateValuesWithControllerManager(
        const QSSampleRef& sample, const std::shared_ptr<KZControllerManager>& controllerManager) const override
    {
        const auto* workout = dynamic_cast<const QSWorkout*>(sample.get());
        if (!workout || !controllerManager) return KZFixedAggregateValues{};
        KZFixedAggregateValues values;
        const auto& unitController = controllerManager->unitController();
        // The threshold is tested in kilocalories, whatever unit is shown later, so a total of 0
        // is skipped and 0.5 kcal is kept.
        if (const auto& energy = workout->totalEnergyBurned();
            energy && energy->doubleValueForUnit(QSUnit::kilocalorieUnit()) > KZFixedTotalEpsilon) {
            const auto energyType
                = std::dynamic_pointer_cast<const QSSampleType>(QSObjectType::dataTypeWithCode(KZActiveEnergyTypeCode));
            const auto energyUnit
                = dataUnitControllerOf(controllerManager)->dataUnitWithIdentifier(KZActiveEnergyDataUnitIdentifier);
            const auto unit = energyUnit && unitController ? unitController->unitForDataUnit(energyUnit) : std::nullopt;
            if (energyType && unit) {
                const std::string number
                    = KZNumberFormatterWithTwoDecimals()
                          ->stringFromNumber(energy->doubleValueForUnit(*unit), energyUnit, unitController)
                          .value_or(std::string());
                values.emplace_back(energyType,
                    KZStringForValueAndUnit(number, unitController->localizedDisplayNameForDataUnit(energyUnit)));
            }
        }
        if (const auto& distance = workout->totalDistance();
            distance && distance->doubleValueForUnit(QSUnit::meterUnit()) > KZFixedTotalEpsilon) {
            // The formatting method makes this same virtual call itself, so the entry's type and
            // the unit of its text come from one choice.
            if (auto distanceType = kz_defaultDistanceQuantityType(sample)) {
                values.emplace_back(distanceType,
                    kz_localizedStringForAssociatedDistanceQuantity(sample, *distance, controllerManager));
            }
        }
        return values;
    }
};

// Adds value rows for blood pressure alone. The numbers are held by the correlation's member
// samples, not by the correlation itself, so they are looked up by type.
class KZCorrelationHooks final : public KZDataMetadataSampleHooks {
public:
    std::vector<KZDetailRowData> kz_defaultDetailValuesWithControllerManager(
        const QSSampleRef& sample, const std::shared_ptr<KZControllerManager>& controllerManager) const override
    {
        std::vector<KZDetailRowData> rows;
        const auto* correlation = dynamic_cast<const QSCorrelation*>(sample.get());
        if (correlation && controllerManager && correlation->sampleType()->code() == KZBloodPressureTypeCode) {
            const auto dataUnit
                = dataUnitControllerOf(controllerManager)->dataUnitWithIdentifier(KZBloodPressureDataUnitIdentifier);
            const std::pair<const char*, const char*> components[]
                = {{"SYSTOLIC", QSQuantityTypeIdentifierBloodPressureSystolic},
                    {"DIASTOLIC", QSQuantityTypeIdentifierBloodPressureDiastolic}};
            // Array order is row order, systolic first. The first member of a type is used, and a
            // missing one is skipped by itself, so the other component still gets its row.
            for (const auto& [key, identifier] : components) {
                const auto members = correlation->objectsForType(QSObjectType::quantityTypeForIdentifier(identifier));
                const auto* member
                    = members.empty() ? nullptr : dynamic_cast<const QSQuantitySample*>(members.front().get());
                if (!member) continue;
                if (auto text = valueText(member->quantity(), dataUnit, controllerManager->unitController())) {
                    rows.emplace_back(KZLocalizedString(key), *text);
                }
            }
        }
        auto base = KZDataMetadataSampleHooks::kz_defaultDetailValuesWithControllerManager(sample, controllerManager);
        rows.insert(rows.end(), base.begin(), base.end());
        return rows;
    }
};

// Pairs a test for a sample with the hooks to use when it passes. One hooks object serves
// whichever samples match, and an empty test is passed over.
struct KZHooksRegistration {
    std::function<bool(const QSSample&)> matches;
    KZDataMetadataSampleHooksRef hooks;
};

// Created on first use, so registering from another file's static initialiser works whatever order
// those initialisers run in.
std::mutex& registrationsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Hold registrationsMutex while reading or changing this list, since a push_back can move the
// elements under a running loop.
std::vector<KZHooksRegistration>& registrations()
{
    static std::vector<KZHooksRegistration> list;
    return list;
}

} // namespace

std::vector<KZDetailRowData> KZDataMetadataSampleHooks::kz_defaultDetailValuesWithControllerManager(
    const QSSampleRef& sample, const std::shared_ptr<KZControllerManager>&) const
{
    std::vector<KZDetailRowData> rows;
    if (!sample) return rows;
    const auto formatter = QSDateFormatterFromTemplate(15);
    // A sample whose start equals its end gets one DATE row; one from 10:00 to 10:30 gets separate
    // start and end rows.
    if (sample->startDate() == sample->endDate()) {
        rows.emplace_back(KZLocalizedString("DATE"), formatter->stringFromDate(sample->startDate()));
    } else {
        rows.emplace_back(KZLocalizedString("START_TIME"), formatter->stringFromDate(sample->startDate()));
        rows.emplace_back(KZLocalizedString("END_TIME"), formatter->stringFromDate(sample->endDate()));
    }
    // The source row stays even without a source, with an empty value, unlike the creation date
    // below, whose row is dropped when unknown.
    rows.emplace_back(KZLocalizedString("SOURCE"), sample->source() ? sample->source()->name() : std::string());
    if (const auto& created = sample->_creationDate()) {
        rows.emplace_back(KZLocalizedString("DATE_ADDED_TO_HEALTH"), formatter->stringFromDate(*created));
    }
    return rows;
}

QSQuantityTypeRef KZDataMetadataSampleHooks::kz_defaultDistanceQuantityType(const QSSampleRef&) const
{
    return QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierDistanceWalkingRunning);
}

// Shows a distance in the unit for this sample's distance type, found through a virtual call, so a
// workout's own type decides. Without a unit, or when the quantity gives no number in it, the
// quantity's own description is returned.
std::string KZDataMetadataSampleHooks::kz_localizedStringForAssociatedDistanceQuantity(const QSSampleRef& sample,
    const QSQuantity& quantity, const std::shared_ptr<KZControllerManager>& controllerManager) const
{
    const auto dataUnit
        = dataUnitControllerOf(controllerManager)->dataUnitForType(kz_defaultDistanceQuantityType(sample));
    const auto unitController = controllerManager ? controllerManager->unitController() : nullptr;
    const auto unit = dataUnit && unitController ? unitController->unitForDataUnit(dataUnit) : std::nullopt;
    if (!unit) return quantity.description();
    const auto value = quantity.tryDoubleValueForUnit(*unit);
    if (!value) return quantity.description();
    // Dereferencing dataUnit is valid because unit is set only when dataUnit was not null.
    return kz_numberFormatterForUnit(*dataUnit, unit, KZValueFormattingContextList)
        ->stringFromNumber(*value, dataUnit, unitController)
        .value_or(std::string());
}

// Answers before returning, with neither types nor error, which the details screen takes as
// nothing to update.
void KZDataMetadataSampleHooks::fetchSubSampleTypesWithControllerManager(
    const QSSampleRef&, const std::shared_ptr<KZControllerManager>&, SampleTypesBlock sampleTypesBlock) const
{
    sampleTypesBlock(std::nullopt, nullptr);
}

QSPredicateRef KZDataMetadataSampleHooks::subSamplePredicate(const QSSampleRef&) const { return nullptr; }

std::optional<KZFixedAggregateValues> KZDataMetadataSampleHooks::fixedAggregateValuesWithControllerManager(
    const QSSampleRef&, const std::shared_ptr<KZControllerManager>&) const
{
    return std::nullopt;
}

// None means there is nothing to share, and the details screen then adds no action button. The
// screen asks on each rebuild and again on the tap, so expect repeated calls to an override.
std::optional<TKActivityItemOrSource> KZDataMetadataSampleHooks::dataForSharingWithHealthStore(
    const QSSampleRef&, const std::shared_ptr<QSHealthStore>&) const
{
    return std::nullopt;
}

std::optional<std::vector<TKActivityType>> KZDataMetadataSampleHooks::excludedShareActivityNames(
    const QSSampleRef&) const
{
    return std::nullopt;
}

std::optional<std::string> KZDataMetadataSampleHooks::detailedReportName(const QSSampleRef&) const
{
    return std::nullopt;
}

void KZDataMetadataSampleHooks::fetchDetailedReportWithHealthStore(
    const QSSampleRef&, const std::shared_ptr<QSHealthStore>&, ReportDataBlock reportDataBlock) const
{
    reportDataBlock(std::nullopt, nullptr);
}

// Appends without checking for duplicates; if two entries match the same sample, the one
// registered later is used.
void KZRegisterDataMetadataSampleHooks(
    std::function<bool(const QSSample& sample)> matches, KZDataMetadataSampleHooksRef hooks)
{
    std::lock_guard lock(registrationsMutex());
    registrations().push_back({std::move(matches), std::move(hooks)});
}

KZDataMetadataSampleHooksRef KZDataMetadataSampleHooksForSample(const QSSample& sample)
{
    {
        // The matchers run while the lock is held and the mutex is not recursive, so a matcher
        // must not register hooks or call this lookup itself.
        std::lock_guard lock(registrationsMutex());
        const auto& list = registrations();
        // Walks from the newest entry to the oldest: with A and then B registered and both
        // matching, B's hooks are returned. A match also overrides the built-in kinds below.
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (it->matches && it->matches(sample)) return it->hooks;
        }
    }
    // One instance of each built-in kind is created on the first call that gets this far, then
    // shared by later callers.
    static const auto base = std::make_shared<const KZDataMetadataSampleHooks>();
    static const auto quantity = std::make_shared<const KZQuantitySampleHooks>();
    static const auto category = std::make_shared<const KZCategorySampleHooks>();
    static const auto workout = std::make_shared<const KZWorkoutHooks>();
    static const auto correlation = std::make_shared<const KZCorrelationHooks>();
    if (dynamic_cast<const QSQuantitySample*>(&sample)) return quantity;
    if (dynamic_cast<const QSCategorySample*>(&sample)) return category;
    if (dynamic_cast<const QSWorkout*>(&sample)) return workout;
    if (dynamic_cast<const QSCorrelation*>(&sample)) return correlation;
    return base;
}

// Chooses how several samples of a type become one figure. Discrete quantities are averaged, so
// heart rates of 60 and 80 give 70; other quantities are summed, so step counts of 60 and 80 give
// 140. Types that are not quantities get no aggregation.
KZAssociatedSampleAggregationStyle _associatedSampleAggregationStyle(const QSObjectType& objectType)
{
    if (const auto* quantityType = dynamic_cast<const QSQuantityType*>(&objectType)) {
        return quantityType->aggregationStyle() == QSQuantityAggregationStyleDiscrete
            ? KZAssociatedSampleAggregationStyleAverage
            : KZAssociatedSampleAggregationStyleSum;
    }
    return KZAssociatedSampleAggregationStyleNone;
}
