#pragma once

#include "QSDataUnit.h"
#include "QSNumberFormatter.h"
#include "TKAttributedString.h"
#include "TKFont.h"

#include <memory>
#include <string>
#include <vector>

class QSUnitController;

// Writes one value of a data unit in the user's preferred unit: plain, or with the number and
// the unit in two fonts. The value is in the unit the unit controller prefers for the data unit
// (a time period in seconds, a category value as is).
class KZDataUnitValueFormatter {
public:
    explicit KZDataUnitValueFormatter(std::shared_ptr<const QSNumberFormatter> numberFormatter);
    virtual ~KZDataUnitValueFormatter();
    KZDataUnitValueFormatter(const KZDataUnitValueFormatter&) = delete;
    KZDataUnitValueFormatter& operator=(const KZDataUnitValueFormatter&) = delete;

    [[nodiscard]] virtual TKAttributedString attributedStringFromValue(double value, const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController, const TKFontRef& valueFont,
        const TKFontRef& unitFont) const = 0;
    // The characters of the attributed form (system font of size 0 for both parts).
    [[nodiscard]] virtual std::string stringFromValue(double value, const QSDataUnitRef& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController) const;

    [[nodiscard]] const std::shared_ptr<const QSNumberFormatter>& numberFormatter() const { return _numberFormatter; }

private:
    std::shared_ptr<const QSNumberFormatter> _numberFormatter;
};

// Attributes holding only the font (none for a null font).
[[nodiscard]] TKTextAttributes KZFontAttributes(const TKFontRef& font);
// Three parts: the value text in the value font; a gap of `spacing` points when there is a unit
// text and the spacing is positive, else empty; the unit text in the unit font, or empty.
[[nodiscard]] std::vector<TKAttributedString> KZAttributedValueAndUnitParts(const std::string& valueText,
    const std::optional<std::string>& unitText, const TKFontRef& valueFont, const TKFontRef& unitFont, double spacing);
