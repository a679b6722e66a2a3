/*
 * Picks the value formatter for a data unit and its preferred unit, and lets it render the number.
 */
#include "KZValueFormatting.h"

#include "KZDataUnitValueFormatter.h"
#include "KZFormatters.h"
#include "QSUnitController.h"

TKAttributedString KZAttributedStringWithValueFormatter(double value, const QSDataUnitRef& dataUnit,
    const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
    const TKFontRef& unitFont)
{
    // This check protects the dereference below. A missing unit controller is allowed and merely
    // leaves the unit empty.
    if (!dataUnit) return TKAttributedString();
    const auto unit = unitController ? unitController->unitForDataUnit(dataUnit) : std::nullopt;
    return kz_valueFormatterForUnit(*dataUnit, unit)
        ->attributedStringFromValue(value, dataUnit, unitController, valueFont, unitFont);
}
