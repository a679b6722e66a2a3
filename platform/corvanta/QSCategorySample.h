/*
 * Pairs a sample with one integer whose meaning depends on its category type. The enumerations are
 * unscoped with int64_t underneath, so an enumerator passes straight into the factories as
 * `value`, and the compiler does not check that it belongs to the type given. Readers take value()
 * together with categoryType() to know which enumeration applies.
 */
#pragma once

#include "QSSample.h"

#include <cstdint>

// Values of the category types (see data/QSObjectTypes.def for each type's range).
enum QSCategoryValue : int64_t { QSCategoryValueNotApplicable = 0 };
enum QSCategoryValueSleepAnalysis : int64_t {
    QSCategoryValueSleepAnalysisInBed = 0,
    QSCategoryValueSleepAnalysisAsleep = 1,
    QSCategoryValueSleepAnalysisAwake = 2,
};
// Zero is the hour stood, so testing the value as a boolean reads backwards: true would mean idle.
enum QSCategoryValueVornikStandHour : int64_t {
    QSCategoryValueVornikStandHourStood = 0,
    QSCategoryValueVornikStandHourIdle = 1,
};
// Counts up from 1, so Sticky is 2 and EggWhite 5; inserting an enumerator in the middle would
// renumber those after it.
enum QSCategoryValueCervicalMucusQuality : int64_t {
    QSCategoryValueCervicalMucusQualityDry = 1,
    QSCategoryValueCervicalMucusQualitySticky,
    QSCategoryValueCervicalMucusQualityCreamy,
    QSCategoryValueCervicalMucusQualityWatery,
    QSCategoryValueCervicalMucusQualityEggWhite,
};
enum QSCategoryValueOvulationTestResult : int64_t {
    QSCategoryValueOvulationTestResultNegative = 1,
    QSCategoryValueOvulationTestResultPositive,
    QSCategoryValueOvulationTestResultIndeterminate,
};
enum QSCategoryValueMenstrualFlow : int64_t {
    QSCategoryValueMenstrualFlowUnspecified = 1,
    QSCategoryValueMenstrualFlowLight,
    QSCategoryValueMenstrualFlowMedium,
    QSCategoryValueMenstrualFlowHeavy,
};

class QSCategorySample final : public QSSample {
public:
    [[nodiscard]] static std::shared_ptr<QSCategorySample> categorySampleWithType(
        const QSCategoryTypeRef& type, int64_t value, BSDate startDate, BSDate endDate);
    [[nodiscard]] static std::shared_ptr<QSCategorySample> categorySampleWithType(
        const QSCategoryTypeRef& type, int64_t value, BSDate startDate, BSDate endDate, BSValue metadata);
    [[nodiscard]] static std::shared_ptr<QSCategorySample> categorySampleWithType(const QSCategoryTypeRef& type,
        int64_t value, BSDate startDate, BSDate endDate, std::optional<QSDevice> device, BSValue metadata);

    [[nodiscard]] QSCategoryTypeRef categoryType() const
    {
        // The cast is unchecked and relies on the constructor accepting only a QSCategoryTypeRef.
        return std::static_pointer_cast<const QSCategoryType>(sampleType());
    }
    [[nodiscard]] int64_t value() const { return _value; }
    [[nodiscard]] std::string description() const override;

    QSCategorySample(QSCategoryTypeRef type, int64_t value, BSDate startDate, BSDate endDate,
        std::optional<QSDevice> device, BSValue metadata);

private:
    // Kept as a bare integer: 1 is asleep for sleep analysis but idle for a stand hour.
    int64_t _value;
};
