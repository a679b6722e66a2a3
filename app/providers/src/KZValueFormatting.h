#pragma once

#include "QSDataUnit.h"
#include "TKAttributedString.h"
#include "TKFont.h"

#include <memory>

class QSUnitController;

// A number of the data unit rendered by its value formatter for the preferred unit: what the
// value objects of numbers, seconds and quantities share.
[[nodiscard]] TKAttributedString KZAttributedStringWithValueFormatter(double value, const QSDataUnitRef& dataUnit,
    const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
    const TKFontRef& unitFont);
