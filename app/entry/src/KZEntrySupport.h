#pragma once

// What the add-data screens share beyond their base class.

#include "BSDate.h"
#include "QSObjectType.h"
#include "QSQuantity.h"

#include <cstdint>
#include <optional>

class QSDateCache;
class QSManualEntryValidationController;

// The latest instant the pickers of a screen allow besides the end of today.
[[nodiscard]] BSDate oneMinuteBeforeEndOfDayMidnight(const QSDateCache& dateCache);

// How a hand-entered quantity of the type rates (0 valid, 1 implausible, 2 invalid). A type the
// validation controller has no ranges for is still checked: only a positive finite number passes.
[[nodiscard]] int64_t KZRateEnteredQuantity(const QSManualEntryValidationController& validationController,
    const QSQuantity& quantity, const QSObjectTypeRef& type);
