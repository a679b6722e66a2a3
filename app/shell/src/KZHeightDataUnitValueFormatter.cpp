/*
 * Shows heights as feet and inches when the preferred unit is the foot, and leaves any other unit
 * to the quantity formatter it derives from. Both text methods ask _unitsAreFeetWithDataUnit
 * first, so the attributed and the plain text switch together.
 */
#include "KZHeightDataUnitValueFormatter.h"

#include "KZNumberFormatters.h"
#include "KZShellBundle.h"
#include "QSFormatting.h"
#include "QSUnitController.h"

TKAttributedString KZHeightDataUnitValueFormatter::attributedStringFromValue(double value,
    const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController,
    const TKFontRef& valueFont, const TKFontRef& unitFont) const
{
    if (!_unitsAreFeetWithDataUnit(dataUnit, unitController)) {
        return KZQuantityDataUnitValueFormatter::attributedStringFromValue(
            value, dataUnit, unitController, valueFont, unitFont);
    }
    // The value is taken as feet without conversion, so 5.75 becomes 5 feet 9 inches. No separate
    // unit text is passed.
    auto parts
        = KZAttributedValueAndUnitParts(KZFeetAndInchesStringForFeet(value), std::nullopt, valueFont, unitFont, 0);
    // Empty parts fill the remaining places of the format that is shared with other quantities.
    parts.emplace_back();
    parts.emplace_back();
    return QSUIJoinAttributedStringsWithFormat(KZLocalizedString("QUANTITY_VALUE_FORMAT_STRING"), parts);
}

std::string KZHeightDataUnitValueFormatter::stringFromValue(
    double value, const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController) const
{
    if (!_unitsAreFeetWithDataUnit(dataUnit, unitController)) {
        return KZQuantityDataUnitValueFormatter::stringFromValue(value, dataUnit, unitController);
    }
    // Feet and inches: the plain text of the attributed one, which the base forms, not the
    // quantity formatter's value-and-unit text.
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    return KZDataUnitValueFormatter::stringFromValue(value, dataUnit, unitController);
}

// A missing data unit, controller or preferred unit counts as not feet, which sends the caller
// down the quantity path.
bool KZHeightDataUnitValueFormatter::_unitsAreFeetWithDataUnit(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController)
{
    if (!dataUnit || !unitController) return false;
    const auto unit = unitController->unitForDataUnit(dataUnit);
    return unit && *unit == QSUnit::footUnit();
}
