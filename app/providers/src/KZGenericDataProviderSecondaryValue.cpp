/*
 * Renders an average as a caption with the number filled in. A format string set on the object
 * takes precedence over the localized default. Without an average the caption still appears, with
 * the no-data text in place of the number.
 */
#include "KZGenericDataProviderSecondaryValue.h"

#include "BSStringWithFormat.h"
#include "KZFormatting.h"
#include "KZShellBundle.h"
#include "QSFormatting.h"

KZGenericDataProviderSecondaryValue::KZGenericDataProviderSecondaryValue(std::optional<double> average)
    : _average(average)
{
}

std::string KZGenericDataProviderSecondaryValue::formatString() const
{
    return _formatString ? *_formatString : KZLocalizedString("AVERAGE %@");
}

TKAttributedString KZGenericDataProviderSecondaryValue::attributedStringWithDataUnit(const QSDataUnitRef& dataUnit,
    const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef&, const TKFontRef&) const
{
    // The no-data text covers two cases: there is no average, or the formatter returns nothing for
    // it.
    const std::string number = _average
        ? KZStringForValue(*_average, dataUnit, unitController, false, nullptr).value_or(KZNoDataString())
        : KZNoDataString();
    // The format needs a %@ where the number goes: an untranslated "AVERAGE %@" with 72 reads
    // "AVERAGE 72".
    return KZAttributedStringForString(BSStringWithFormat(formatString(), number));
}

std::optional<std::string> KZGenericDataProviderSecondaryValue::contextualDescriptionWithDateCache(
    const std::shared_ptr<const QSDateCache>& dateCache) const
{
    return QSLastUpdatedText(_date, dateCache);
}
