/*
 * Stands in for a value when there is no data: its text is the no-data string whatever the unit or
 * fonts, and its last-updated text is requested without a date.
 */
#include "KZDataProviderNoDataCurrentValue.h"

#include "KZFormatting.h"
#include "QSFormatting.h"

TKAttributedString KZDataProviderNoDataCurrentValue::attributedStringWithDataUnit(
    const QSDataUnitRef&, const std::shared_ptr<const QSUnitController>&, const TKFontRef&, const TKFontRef&) const
{
    return KZAttributedStringForString(KZNoDataString());
}

std::optional<std::string> KZDataProviderNoDataCurrentValue::contextualDescriptionWithDateCache(
    const std::shared_ptr<const QSDateCache>& dateCache) const
{
    return QSLastUpdatedText(std::nullopt, dateCache);
}
