/*
 * Turns a quantity into display text, either styled with an optional unit icon or as a plain
 * string. Both routes take their number and unit name from the same two helpers, so they agree on
 * wording. The helpers answer with an empty string, not a failure, when there is nothing to show.
 */
#include "KZQuantityDataUnitValueFormatter.h"

#include "BSStringWithFormat.h"
#include "KZFormatting.h"
#include "KZShellBundle.h"
#include "QSAdditions.h"
#include "QSFormatting.h"
#include "QSUnitController.h"
#include "TKImage.h"

TKAttributedString KZQuantityDataUnitValueFormatter::attributedStringFromValue(double value,
    const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController,
    const TKFontRef& valueFont, const TKFontRef& unitFont) const
{
    auto parts = KZAttributedValueAndUnitParts(_valueText(value, dataUnit, unitController),
        _unitText(value, dataUnit, unitController), valueFont, unitFont, 2);
    const auto icon = dataUnit ? dataUnit->unitIcon() : nullptr;
    if (icon) {
        // The offset places the icon by the font's metrics: an ascender of 15, a descender of -4
        // and an icon 9 high give 15 - 4 - 9 = 2. Without a value font both metrics count as 0.
        const double ascender = valueFont ? valueFont->ascender() : 0;
        const double descender = valueFont ? valueFont->descender() : 0;
        parts.push_back(qs_attributedStringForSpacing(1));
        parts.push_back(qs_attributedStringPrefixedWithImage(
            TKAttributedString(), icon, ascender + descender - icon->size().height, 0));
    } else {
        // Two empty parts stand in for the spacing and the icon, so the format string gets the
        // same number of arguments either way.
        parts.emplace_back();
        parts.emplace_back();
    }
    return QSUIJoinAttributedStringsWithFormat(KZLocalizedString("QUANTITY_VALUE_FORMAT_STRING"), parts);
}

std::string KZQuantityDataUnitValueFormatter::stringFromValue(
    double value, const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController) const
{
    const std::string valueText = _valueText(value, dataUnit, unitController);
    const std::string unitText = _unitText(value, dataUnit, unitController);
    // A missing unit skips the two-place format, so the number stands alone.
    if (unitText.empty()) return valueText;
    return BSStringWithFormatArguments(KZLocalizedString("QUANTITY_TYPE_DISPLAY_FORMAT %@ %@"), {valueText, unitText});
}

std::string KZQuantityDataUnitValueFormatter::_valueText(
    double value, const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController) const
{
    return KZStringForValue(value, dataUnit, unitController, true, numberFormatter().get()).value_or(std::string());
}

std::string KZQuantityDataUnitValueFormatter::_unitText(
    double value, const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController)
{
    return unitController && dataUnit ? unitController->localizedDisplayNameForDataUnit(dataUnit, value)
                                      : std::string();
}
