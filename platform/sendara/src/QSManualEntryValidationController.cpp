/*
 * Judges manually entered quantities against two ranges from the unit catalogue: outside the valid
 * range is invalid, outside the plausible one is merely implausible. The controller collects the
 * ranges by quantity type once, when it is built, and its validate methods check the unit before
 * passing the quantity to the shared range check. Where no ranges are known, a compatible unit is
 * enough.
 */
#include "QSManualEntryValidationController.h"

#include "QSDataUnitCatalogue.h"

#include <cmath>

int64_t QSValidateQuantityWithRanges(const QSQuantity& quantity, const QSValidationRanges& ranges)
{
    // Each end that is set must share the quantity's dimension before any comparison is made; a
    // mismatch counts as invalid.
    for (const auto& end : {ranges.validRange.minValue(), ranges.validRange.maxValue(),
             ranges.plausibleRange.minValue(), ranges.plausibleRange.maxValue()}) {
        if (end && !quantity.isCompatibleWithUnit(end->unit())) {
            return QSManualEntryValidationResultInvalid;
        }
    }
    // NaN compares false with everything, so it is turned away before the ranges are asked.
    if (!std::isfinite(quantity._rawValue())) {
        return QSManualEntryValidationResultInvalid;
    }
    // The valid range goes first because its verdict is the stronger one. With a valid range of 0
    // to 500 and a plausible one of 30 to 250, 600 is invalid and 300 is implausible.
    if (!ranges.validRange.containsValue(quantity)) {
        return QSManualEntryValidationResultInvalid;
    }
    if (!ranges.plausibleRange.containsValue(quantity)) {
        return QSManualEntryValidationResultImplausible;
    }
    return QSManualEntryValidationResultValid;
}

QSManualEntryValidationController::QSManualEntryValidationController()
    : QSManualEntryValidationController(QSDataUnitCatalogue::sharedCatalogue())
{
}

QSManualEntryValidationController::QSManualEntryValidationController(
    const std::shared_ptr<const QSDataUnitCatalogue>& catalogue)
{
    for (const auto& dataUnit : catalogue->dataUnits()) {
        if (!dataUnit->validationRanges()) {
            continue;
        }
        // A correlation's ranges hold for its quantity types (blood pressure: both halves).
        for (const auto& type : dataUnit->unitPreferenceTypes()) {
            if (type->kind() == QSObjectTypeKindQuantity) {
                // emplace keeps an existing entry, so if two data units share a type, the ranges
                // of the first one apply.
                _rangesByType.emplace(type->identifier(), *dataUnit->validationRanges());
                _supportedQuantityTypes.insert(type->identifier());
            }
        }
    }
    _workoutDistance = catalogue->workoutDistanceValidation();
    _workoutEnergyBurned = catalogue->workoutEnergyBurnedValidation();
}

int64_t QSManualEntryValidationController::validateQuantity(
    const QSQuantity& quantity, const QSQuantityTypeRef& type) const
{
    if (!type) {
        return QSManualEntryValidationResultInvalid;
    }
    if (!type->isCompatibleWithUnit(quantity.unit())) {
        return QSManualEntryValidationResultInvalid;
    }
    const auto found = _rangesByType.find(type->identifier());
    // A type without ranges has nothing to be measured against, so it passes.
    if (found == _rangesByType.end()) {
        return QSManualEntryValidationResultValid;
    }
    return QSValidateQuantityWithRanges(quantity, found->second);
}

int64_t QSManualEntryValidationController::validateWorkoutDistance(const QSQuantity& distance) const
{
    // Checked here as well because without ranges no other check would reject a wrong unit.
    if (!distance.isCompatibleWithUnit(QSUnit::meterUnit())) {
        return QSManualEntryValidationResultInvalid;
    }
    return _workoutDistance ? QSValidateQuantityWithRanges(distance, *_workoutDistance)
                            : QSManualEntryValidationResultValid;
}

int64_t QSManualEntryValidationController::validateWorkoutEnergyBurned(const QSQuantity& energyBurned) const
{
    if (!energyBurned.isCompatibleWithUnit(QSUnit::kilocalorieUnit())) {
        return QSManualEntryValidationResultInvalid;
    }
    return _workoutEnergyBurned ? QSValidateQuantityWithRanges(energyBurned, *_workoutEnergyBurned)
                                : QSManualEntryValidationResultValid;
}
