/*
 * Keeps a quantity in its original form and converts it to the unit controller's unit only when
 * text is requested, so a changed unit shows up without a new fetch. Both value texts go through
 * _displayedValue. If that yields nothing, the attributed form is empty and the plain form is
 * nullopt.
 */
#include "KZGenericQuantityDataProviderCurrentValue.h"

#include "KZDataUnitValueFormatter.h"
#include "KZFormatters.h"
#include "KZValueFormatting.h"
#include "QSFormatting.h"
#include "QSUnitController.h"

KZGenericQuantityDataProviderCurrentValue::KZGenericQuantityDataProviderCurrentValue(const QSQuantity& quantity)
    : _quantity(quantity)
{
}

// Callers must rule out a null data unit first, as both text methods do, because it is
// dereferenced below.
std::optional<double> KZGenericQuantityDataProviderCurrentValue::_displayedValue(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController) const
{
    const auto unit = unitController ? unitController->unitForDataUnit(dataUnit) : std::nullopt;
    // A quantity of another dimension than the preferred unit cannot be shown in it.
    if (!unit || !_quantity.isCompatibleWithUnit(*unit)) return std::nullopt;
    // The adjustment applies to the number in the display unit, so it has to follow the
    // conversion.
    return dataUnit->adjustedValueForDaemonValue(_quantity.doubleValueForUnit(*unit));
}

TKAttributedString KZGenericQuantityDataProviderCurrentValue::attributedStringWithDataUnit(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController,
    const TKFontRef& valueFont, const TKFontRef& unitFont) const
{
    if (!dataUnit) return TKAttributedString();
    const auto value = _displayedValue(dataUnit, unitController);
    // A failed conversion gives blank text here, not the no-data string.
    if (!value) return TKAttributedString();
    return KZAttributedStringWithValueFormatter(*value, dataUnit, unitController, valueFont, unitFont);
}

std::optional<std::string> KZGenericQuantityDataProviderCurrentValue::stringWithDataUnit(
    const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController) const
{
    if (!dataUnit) return std::nullopt;
    const auto value = _displayedValue(dataUnit, unitController);
    if (!value) return std::nullopt;
    // The controller can't be null at this point: without one _displayedValue gives no value, and
    // the method has already returned.
    const auto unit = unitController->unitForDataUnit(dataUnit);
    return kz_valueFormatterForUnit(*dataUnit, unit)->stringFromValue(*value, dataUnit, unitController);
}

std::optional<std::string> KZGenericQuantityDataProviderCurrentValue::contextualDescriptionWithDateCache(
    const std::shared_ptr<const QSDateCache>& dateCache) const
{
    return QSLastUpdatedText(_date, dateCache);
}
