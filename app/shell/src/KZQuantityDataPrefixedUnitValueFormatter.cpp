/*
 * Builds the styled text for a quantity whose unit is laid out by the prefixed-unit format: value
 * and unit parts first, then a separator, all joined through a localized format string.
 */
#include "KZQuantityDataPrefixedUnitValueFormatter.h"

#include "KZFormatting.h"
#include "KZShellBundle.h"
#include "QSFormatting.h"
#include "QSUnitController.h"

TKAttributedString KZQuantityDataPrefixedUnitValueFormatter::attributedStringFromValue(double value,
    const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController,
    const TKFontRef& valueFont, const TKFontRef& unitFont) const
{
    const std::string valueText
        = KZStringForValue(value, dataUnit, unitController, true, numberFormatter().get()).value_or(std::string());
    const std::string unitText
        = unitController && dataUnit ? unitController->localizedDisplayNameForDataUnit(dataUnit, value) : std::string();
    auto parts = KZAttributedValueAndUnitParts(valueText, unitText, valueFont, unitFont, 2);
    // Appended after the value and unit parts, and styled with the unit font, so the format string
    // must count it last.
    parts.emplace_back(KZLocalizedString("PREFIXED_UNIT_SEPARATOR"), KZFontAttributes(unitFont));
    return QSUIJoinAttributedStringsWithFormat(KZLocalizedString("QUANTITY_VALUE_PREFIXED_UNIT_FORMAT_STRING"), parts);
}
