/*
 * Shows its date as a time of day, with a fixed localized caption as the description. The data
 * unit, unit controller and unit font have no effect on the text.
 */
#include "KZLastUpdatedTimeDataProviderCurrentValue.h"

#include "KZShellBundle.h"
#include "QSFormatting.h"

TKAttributedString KZLastUpdatedTimeDataProviderCurrentValue::attributedStringWithDataUnit(const QSDataUnitRef&,
    const std::shared_ptr<const QSUnitController>&, const TKFontRef& valueFont, const TKFontRef&) const
{
    // Without a date the text is empty, not the no-data string.
    const std::string text = _date ? QSLocalizedStringForDateAndTemplate(*_date, QSDateTemplateTime) : std::string();
    return TKAttributedString(text, valueFont ? TKTextAttributes(valueFont) : TKTextAttributes());
}

std::optional<std::string> KZLastUpdatedTimeDataProviderCurrentValue::contextualDescriptionWithDateCache(
    const std::shared_ptr<const QSDateCache>&) const
{
    return KZLocalizedString("TODAY_LAST_UPDATED");
}
