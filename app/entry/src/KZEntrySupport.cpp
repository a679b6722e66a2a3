/*
 * Gives the entry screens a common latest time for their date rows and one way to rate a typed
 * quantity, with or without ranges for its type.
 */
#include "KZEntrySupport.h"

#include "QSDateCache.h"
#include "QSManualEntryValidationController.h"

#include <cmath>

BSDate oneMinuteBeforeEndOfDayMidnight(const QSDateCache& dateCache) { return dateCache.endOfDayMidnight() - 60; }

int64_t KZRateEnteredQuantity(const QSManualEntryValidationController& validationController, const QSQuantity& quantity,
    const QSObjectTypeRef& type)
{
    auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(type);
    if (quantityType && validationController.supportedQuantityTypes().contains(quantityType->identifier())) {
        return validationController.validateQuantity(quantity, quantityType);
    }
    // Reading the value in the quantity's own unit needs no conversion. This fallback never
    // answers implausible: 0, negative numbers, NaN and infinity are invalid, the rest valid.
    const double value = quantity.doubleValueForUnit(quantity.unit());
    return std::isfinite(value) && value > 0 ? QSManualEntryValidationResultValid
                                             : QSManualEntryValidationResultInvalid;
}
