#pragma once

#include "QSDataUnit.h"
#include "QSObjectType.h"
#include "QSQuantity.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QSDataUnitCatalogue;

// Ratings of a hand-entered value.
enum QSManualEntryValidationResult : int64_t {
    QSManualEntryValidationResultValid = 0,
    QSManualEntryValidationResultImplausible = 1, // outside the plausible range: the user may still save
    QSManualEntryValidationResultInvalid = 2, // cannot be saved (wrong unit, not a number, outside the valid range)
};

// Rates hand-entered quantities against the catalogue's plausible and valid ranges.
class QSManualEntryValidationController final {
public:
    QSManualEntryValidationController();
    explicit QSManualEntryValidationController(const std::shared_ptr<const QSDataUnitCatalogue>& catalogue);

    // Identifiers of the quantity types it rates.
    [[nodiscard]] const std::set<std::string>& supportedQuantityTypes() const { return _supportedQuantityTypes; }
    // A type it does not support is rated valid.
    [[nodiscard]] int64_t validateQuantity(const QSQuantity& quantity, const QSQuantityTypeRef& type) const;
    [[nodiscard]] int64_t validateWorkoutDistance(const QSQuantity& distance) const;
    [[nodiscard]] int64_t validateWorkoutEnergyBurned(const QSQuantity& energyBurned) const;

private:
    std::map<std::string, QSValidationRanges> _rangesByType;
    std::set<std::string> _supportedQuantityTypes;
    std::optional<QSValidationRanges> _workoutDistance;
    std::optional<QSValidationRanges> _workoutEnergyBurned;
};

// The rating of a quantity against ranges: 2 when it is not a finite number in a compatible
// unit or outside the valid range, 1 outside the plausible range, else 0.
[[nodiscard]] int64_t QSValidateQuantityWithRanges(const QSQuantity& quantity, const QSValidationRanges& ranges);
