/*
 * Supplies the parts that value formatters share: a plain-text form of the attributed value, font
 * attributes that tolerate a null font, and the split into value, spacing and unit.
 */
#include "KZDataUnitValueFormatter.h"

#include "QSAdditions.h"

KZDataUnitValueFormatter::KZDataUnitValueFormatter(std::shared_ptr<const QSNumberFormatter> numberFormatter)
    : _numberFormatter(std::move(numberFormatter))
{
}

KZDataUnitValueFormatter::~KZDataUnitValueFormatter() = default;

std::string KZDataUnitValueFormatter::stringFromValue(
    double value, const QSDataUnitRef& dataUnit, const std::shared_ptr<const QSUnitController>& unitController) const
{
    const auto font = TKFont::systemFontOfSize(0);
    // Plain text comes from the attributed version with its attributes dropped, so both forms read
    // the same. The font is just a placeholder.
    return attributedStringFromValue(value, dataUnit, unitController, font, font).string();
}

TKTextAttributes KZFontAttributes(const TKFontRef& font) { return font ? TKTextAttributes(font) : TKTextAttributes(); }

// The result has three parts in fixed positions, with empty strings for what is absent, so callers
// can index it. "70" with "kg" and spacing 2 gives value, gap, unit; with an empty unit the last
// two are empty, whatever the spacing.
std::vector<TKAttributedString> KZAttributedValueAndUnitParts(const std::string& valueText,
    const std::optional<std::string>& unitText, const TKFontRef& valueFont, const TKFontRef& unitFont, double spacing)
{
    const bool hasUnit = unitText && !unitText->empty();
    std::vector<TKAttributedString> parts;
    parts.reserve(3);
    parts.emplace_back(valueText, KZFontAttributes(valueFont));
    parts.push_back(hasUnit && spacing > 0 ? qs_attributedStringForSpacing(spacing) : TKAttributedString());
    parts.push_back(hasUnit ? TKAttributedString(*unitText, KZFontAttributes(unitFont)) : TKAttributedString());
    return parts;
}
