/*
 * Holds a plain number with an optional date and turns it into text on demand. No unit conversion
 * takes place here, so the number must already be in the scale that the data unit's formatter
 * expects, such as a total in seconds or a raw category value.
 */
#include "KZGenericDataProviderCurrentValue.h"

#include "KZValueFormatting.h"
#include "QSFormatting.h"
#include "QSUnitController.h"

KZGenericDataProviderCurrentValue::KZGenericDataProviderCurrentValue(double value)
    : _value(value)
{
}

TKAttributedString KZGenericDataProviderCurrentValue::attributedStringWithDataUnit(const QSDataUnitRef& dataUnit,
    const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
    const TKFontRef& unitFont) const
{
    return KZAttributedStringWithValueFormatter(_value, dataUnit, unitController, valueFont, unitFont);
}

std::optional<std::string> KZGenericDataProviderCurrentValue::contextualDescriptionWithDateCache(
    const std::shared_ptr<const QSDateCache>& dateCache) const
{
    return QSLastUpdatedText(_date, dateCache);
}
